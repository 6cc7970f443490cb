#!/usr/bin/env bash
# The intro's music through a real sound server, recorded from a null sink's monitor.
#
#   run_sound.sh VORTANE MODWAV MODULE SERVER CHECK
#
# SERVER:
#   pulseaudio      PulseAudio; SDL picks its driver by itself
#   pipewire        PipeWire with WirePlumber, through SDL's pipewire driver
#   pipewire-pulse  PipeWire with WirePlumber, through SDL's pulseaudio driver and pipewire-pulse
# CHECK:
#   play    the recording holds the module (its 10 ms loudness envelope, aligned second by
#           second, against the player's own render, dropouts allowed), never starting before
#           tick 100 could have come; Escape ends the intro with status 0 and the sound with
#           it, the payload files are gone. Its timing (gaps, clicks, when the music starts
#           against the first frame and picture, how soon Escape ends it) is printed as
#           figures, which `make bench` collects: it depends on the machine's load, so no
#           verdict here does
#   killed  the server is killed while the music plays: the intro goes on drawing and Escape
#           still ends it with status 0, payload files gone
set -euo pipefail
vortane=$1 modwav=$2 module=$3 server=$4 check=$5
# shellcheck source=tests/e2e/desktop.sh
. "$(dirname "$0")/desktop.sh"

need Xvfb:xvfb xdotool:xdotool import:imagemagick
case "$server" in
pulseaudio) need pulseaudio:pulseaudio parec:pulseaudio-utils pactl:pulseaudio-utils ;;
pipewire | pipewire-pulse)
    need dbus-daemon:dbus-daemon pipewire:pipewire pw-record:pipewire-bin \
        wireplumber:wireplumber pipewire-pulse:pipewire-pulse pactl:pulseaudio-utils
    ;;
*) fail "unknown server $server" ;;
esac

private "$server"
# The classic woven root, not a black one, so the intro's first (black) frame shows.
start_xvfb 1280x1024 -retro

unset SDL_AUDIODRIVER
# The latency the server settings below add to the intro's stream (seconds).
server_latency=0
case "$server" in
pulseaudio)
    start_pulseaudio vsink
    record_sink vsink "$work/rec.raw"
    # PulseAudio's null sink runs on a timer too, and there a plain paplay at the intro's 23 ms
    # drops a few ms now and then, at 46 ms never: the intro's stream gets the 46 ms, through
    # libpulse's own setting (the recorder above keeps its 10 ms).
    export PULSE_LATENCY_MSEC=46
    server_latency=0.023
    ;;
pipewire | pipewire-pulse)
    # PipeWire's graph here runs on a timer, not on a sound card's clock: at its default
    # smallest quantum (32 frames) a headless virtual machine's late wake-ups drop a few ms
    # for any client that asks for low latency (paplay at the intro's 23 ms and pw-play do it
    # too). A larger quantum lets those keep time, so the intro must as well: 2048 frames
    # behind pipewire-pulse, which buffers; 1024 for SDL's own driver, which hands over one
    # 1024-frame buffer per cycle and so cannot feed a larger one.
    quantum=2048
    [ "$server" = pipewire ] && quantum=1024
    # It delays every stream by up to one cycle of the 48 kHz graph.
    server_latency=$(awk -v q="$quantum" 'BEGIN { printf "%.3f", q / 48000 }')
    start_pipewire "$quantum"
    pipewire_sink vsink
    record_sink vsink "$work/rec.raw"
    if [ "$server" = pipewire ]; then
        export SDL_AUDIODRIVER=pipewire
    else
        export SDL_AUDIODRIVER=pulseaudio
    fi
    ;;
esac

# The machine's own stalls, to tell them from the intro's faults.
"$py" "$here/stalls.py" "$work/stalls" &
track $!

# recpos [--sound SECONDS]: "POS OFFSET", the recording time now and its offset from boot time.
recpos() {
    "$py" "$here/recpos.py" "$work/rec.raw" "$@" ||
        { cat "$work"/*.log >&2; fail "no recording"; }
}
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }

# The scene moves: a later screenshot differs from the first (early on only the flapping
# changes, every 9 or 10 ticks).
scene_moves() {
    import -window root rgb:"$work/a.rgb"
    sleep 0.25
    wait_step=0.25 wait_until "$patience" screen_changed
}
screen_changed() {
    import -window root rgb:"$work/b.rgb"
    ! cmp -s "$work/a.rgb" "$work/b.rgb"
}

# The size of the recording now, in bytes.
recsize() { stat -c %s "$work/rec.raw" 2>/dev/null || echo 0; }

# rec_grows SECONDS: waits until the recording holds SECONDS more than it does now (the
# recorder's own time, however slowly this machine runs the script).
rec_grows() {
    local want=$(($(recsize) + $(awk -v s="$1" 'BEGIN { printf "%d", s * 44100 }') * 4))
    wait_until "$patience" rec_holds "$want" || fail "the recording stopped"
}
rec_holds() { [ "$(recsize)" -ge "$1" ]; }

read -r start offset <<<"$(recpos)"
[ -n "$start" ] || fail "the recording does not flow"
start_intro
"$py" "$here/firstframe.py" "$patience" >"$work/frame" &
track $!

# A busy machine can take long to start the intro.
read -r music _ <<<"$(recpos --sound "$patience")"
[ -n "$music" ] || fail "no music came"
case "$check" in
play)
    "$modwav" "$module" "$work/reference.wav" 0.15 >/dev/null
    rec_grows 10.5
    alive "$pid" || fail "the intro ended by itself"
    payload_present
    read -r key _ <<<"$(recpos)"
    [ -n "$key" ] || fail "the recording stopped"
    keyed=$EPOCHREALTIME
    xdotool key Escape
    wait_intro
    payload_gone
    # The sound must be seen to stop: a second and a half more of the recording.
    rec_grows 1.5
    figure escape_to_exit_s "$(awk -v a="$keyed" -v b="$exited_at" 'BEGIN { printf "%.3f", b - a }')"
    timing=()
    if read -r frame error black black_error <"$work/frame"; then
        timing=(--frame "$(add "$frame" "$offset")" --frame-error "$error"
                --black "$(add "$black" "$offset")" --black-error "$black_error")
    fi
    figures=()
    [ -z "${VORTANE_FIGURES:-}" ] || figures=(--figures "$VORTANE_FIGURES")
    "$py" "$here/sound_check.py" music --server-latency "$server_latency" \
        "$work/rec.raw" "$work/reference.wav" --start "$start" --heard "$music" \
        "${timing[@]}" --key "$key" --stalls "$work/stalls" --offset "$offset" \
        "${figures[@]}" || fail "the sound is not the intro's music, or it did not stop"
    ;;
killed)
    rec_grows 1
    "$py" "$here/sound_check.py" level "$work/rec.raw" --from "$music" \
        --to "$(add "$music" 0.8)" || fail "no music before the server was killed"
    for s in "${sound_servers[@]}"; do kill -9 "$s"; done
    sleep 2
    alive "$pid" || fail "the intro ended with the server"
    scene_moves || fail "the scene stands still after the server was killed"
    xdotool key Escape
    wait_intro
    payload_gone
    ;;
*) fail "unknown check $check" ;;
esac
pass "$server $check"
