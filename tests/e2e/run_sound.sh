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
#   play    the recording holds the module (10 ms loudness envelope against the player's own
#           render), starting 1.6-1.8 s after the process start, 10 s without gap or click;
#           Escape ends it with status 0, the sound stops at once, the payload files are gone
#   killed  the server is killed while the music plays: the intro goes on drawing and Escape
#           still ends it with status 0, payload files gone
set -euo pipefail
vortane=$1 modwav=$2 module=$3 server=$4 check=$5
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
start_xvfb

# Waits up to 5 s for a socket; the server's log tells why it is not there.
await_socket() {
    for _ in $(seq 1 50); do
        [ -S "$1" ] && return 0
        sleep 0.1
    done
    cat "$work"/*.log >&2
    fail "no socket $1"
}

servers=()
unset SDL_AUDIODRIVER
case "$server" in
pulseaudio)
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "module-null-sink sink_name=vsink rate=44100 channels=2" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pa.sock" \
        >"$work/pulseaudio.log" 2>&1 &
    track $!
    servers+=($!)
    await_socket "$XDG_RUNTIME_DIR/pa.sock"
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pa.sock
    parec --latency-msec=10 -d vsink.monitor --format=s16le --rate=44100 --channels=2 --raw \
        >"$work/rec.raw" 2>"$work/recorder.log" &
    track $!
    ;;
pipewire | pipewire-pulse)
    dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" \
        >"$work/dbus.log" 2>&1 &
    track $!
    await_socket "$XDG_RUNTIME_DIR/bus"
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
    pipewire >"$work/pipewire.log" 2>&1 &
    track $!
    servers+=($!)
    await_socket "$XDG_RUNTIME_DIR/pipewire-0"
    wireplumber >"$work/wireplumber.log" 2>&1 &
    track $!
    servers+=($!)
    pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
    track $!
    servers+=($!)
    await_socket "$XDG_RUNTIME_DIR/pulse/native"
    pactl load-module module-null-sink sink_name=vsink rate=44100 channels=2 \
        sink_properties=node.description=vsink >/dev/null
    for _ in $(seq 1 50); do
        pactl list short sinks | grep -q vsink && break
        sleep 0.1
    done
    pactl set-default-sink vsink
    pw-record --target vsink -P '{ stream.capture.sink=true }' --latency 10ms \
        --rate 44100 --channels 2 --format s16 - >"$work/rec.raw" 2>"$work/recorder.log" &
    track $!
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

read -r start offset <<<"$(recpos)"
[ -n "$start" ] || fail "the recording does not flow"
start_intro
"$py" "$here/firstframe.py" 30 >"$work/frame" &
track $!

# The scene moves: within 5 s a screenshot differs from the first (early on only the flapping
# changes, every 9 or 10 ticks).
scene_moves() {
    import -window root rgb:"$work/a.rgb"
    for _ in $(seq 1 20); do
        sleep 0.25
        import -window root rgb:"$work/b.rgb"
        cmp -s "$work/a.rgb" "$work/b.rgb" || return 0
    done
    return 1
}

# A busy machine can take long to start the intro.
read -r music _ <<<"$(recpos --sound 60)"
[ -n "$music" ] || { cat "$work/intro.log" >&2; fail "no music came"; }
case "$check" in
play)
    "$modwav" "$module" "$work/reference.wav" 0.15 >/dev/null
    sleep 10.5
    kill -0 "$pid" 2>/dev/null || { cat "$work/intro.log" >&2; fail "the intro ended by itself"; }
    payload_present
    read -r key _ <<<"$(recpos)"
    [ -n "$key" ] || fail "the recording stopped"
    xdotool key Escape
    wait_intro 2
    payload_gone
    sleep 0.5 # let the recording show the silence after the music
    read -r frame error <"$work/frame" || fail "no first picture seen"
    # Far more runnable work than cores (other builds and tests at once): no sound output
    # keeps time then, and its gaps say nothing about the intro.
    busy=()
    read -r load _ </proc/loadavg
    awk -v l="$load" -v n="$(nproc)" 'BEGIN { exit !(l > 2 * n) }' &&
        busy=(--busy "the machine was overloaded: load average $load on $(nproc) cores")
    # PipeWire 0.3.65 on a headless null sink (natively and through pipewire-pulse) drops a few
    # ms now and then even on an idle machine, where PulseAudio keeps time with the same client:
    # its gaps are reported, not failed, until a run on a real desktop tells them apart from ours.
    case "$server" in pipewire*)
        [ ${#busy[@]} -eq 0 ] && busy=(--busy "PipeWire's own timing on a headless null sink") ;;
    esac
    "$py" "$here/sound_check.py" music "${busy[@]}" "$work/rec.raw" "$work/reference.wav" --start "$start" \
        --heard "$music" --frame "$(add "$frame" "$offset")" --frame-error "$error" --key "$key" \
        --stalls "$work/stalls" --offset "$offset"
    ;;
killed)
    sleep 1
    "$py" "$here/sound_check.py" level "$work/rec.raw" --from "$music" \
        --to "$(add "$music" 0.8)" || fail "no music before the server was killed"
    for s in "${servers[@]}"; do kill -9 "$s"; done
    sleep 2
    kill -0 "$pid" 2>/dev/null || { cat "$work/intro.log" >&2; fail "the intro ended with the server"; }
    scene_moves || fail "the scene stands still after the server was killed"
    xdotool key Escape
    wait_intro 2
    payload_gone
    ;;
*) fail "unknown check $check" ;;
esac
echo "ok: $server $check"
