#!/usr/bin/env bash
# Runs the built intro at unlucky moments, as a user would meet them, and checks how it ends.
#
#   run_failures.sh VORTANE SCENARIO
#
# Scenarios:
#   no-display    neither DISPLAY nor WAYLAND_DISPLAY: the message says that no display was
#                 found, in the display's message format, and the exit status is 1
#   hangup        SIGHUP once the music plays: a normal close, both payload files deleted,
#                 status 0
#   box-term      the error box is up (a payload file cannot be written): SIGTERM ends the box's
#                 process and the program, which reports the error with status 1
#   hung-display  an X server that takes the connection but never answers: SIGTERM still ends
#                 the program
#   closed-stderr no sound server and stderr closed (2>&-): the sound libraries' complaints at
#                 tick 100 go nowhere, and Escape ends it with status 0
#   fsize-zero    ulimit -f 0: no payload file can be written; the error box (answered with
#                 Return) and stderr say why, Escape closes the empty window, status 1, and no
#                 hidden temporary file is left
#   fsize-pipe    the same with stdout and stderr a pipe whose reader is gone (| head -c0):
#                 status 1, no hidden temporary file
#   early-bare    25 runs closed with Escape before tick 100 on an X server with no window
#                 manager, slowed (renice 19): every one ends with status 0 and no X error
#   no-sound-driver SDL_AUDIODRIVER names no driver: the library is loaded on tick 100 but the
#                 music cannot start; Escape still ends it with status 0 and both payload
#                 files deleted
#   display-lost  the intro's X server killed while the music plays: the intro ends as a close
#                 does, status 0, both payload files deleted
#   outputs-off   an X server with every output turned off: one error box (answered with
#                 Return), the line once on stderr, status 1
set -euo pipefail

vortane=$1
scenario=$2
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"
fail_logs+=("$work/out.log")
pid=""

# Starts a virtual X server on a free display and sets DISPLAY to it; its pid is $server.
start_server() {
    start_xvfb 1024x768
    server=$xvfb_pid
}

# Starts the intro in the background, its output to out.log (or as redirected); sets $pid.
intro_bg() {
    "$vortane" &
    pid=$!
    track "$pid"
}

# Waits for the intro to end; its exit status goes to $status.
wait_end() { wait_exit "$pid"; }

unset XAUTHORITY WAYLAND_DISPLAY SDL_VIDEODRIVER
# shellcheck source=tests/e2e/intro_env.sh
. "$(dirname "$0")/intro_env.sh"

# Waits for the intro's visible window, gives it the focus and sets $window.
find_window() {
    window=""
    wait_until "$patience" window_shown || fail "no Vortane window appeared"
    xdotool windowfocus --sync "$window" 2>/dev/null || true
}
window_shown() {
    window=$(xdotool search --onlyvisible --name '^Vortane$' 2>/dev/null | tail -n 1 || true)
    [ -n "$window" ] && return 0
    alive "$pid" || fail "the intro ended early"
    return 1
}

# No sound server to be found: SDL's own drivers only, none of them answering.
no_sound_server() {
    unset SDL_AUDIODRIVER SDL_DISKAUDIOFILE
    export XDG_RUNTIME_DIR=$work/run PULSE_SERVER=unix:$work/no-pulse
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 0700 "$XDG_RUNTIME_DIR"
}

# Whether either payload file is still there.
payload_left() { [ -e "$payload/BassMod.DLL" ] || [ -e "$payload/Module.MOD" ]; }

# The hidden names the payload files are written under before they are renamed into place.
hidden_payload_files() {
    find "$TMPDIR" -name '.*' -type f 2>/dev/null
}

# The error box's window, once its process (a child of the intro) shows it.
box_shown() {
    if [ -n "$(pgrep -P "$pid" || true)" ]; then
        box=$(xwininfo -root -tree 2>/dev/null | awk '/"Vortane"/ {print $1; exit}')
        [ -n "$box" ] && return 0
    fi
    alive "$pid" || fail "the intro ended before its error box"
    return 1
}
no_child() { [ -z "$(pgrep -P "$pid" || true)" ]; }

# Starts the intro under ulimit -f 0, its output to $1 (a file, or "broken" for a pipe whose
# reader is gone); answers the error box with Return, closes the window with Escape.
run_fsize_zero() {
    start_server
    if [ "$1" = broken ]; then
        (ulimit -f 0; exec python3 -c 'import os, sys
r, w = os.pipe()
os.close(r)
os.dup2(w, 1)
os.dup2(w, 2)
os.execvp(sys.argv[1], sys.argv[1:])' "$vortane") &
    else
        # Through a pipe: under the limit the intro could not write a file with it either.
        mkfifo "$work/out.fifo"
        cat "$work/out.fifo" >"$1" &
        (ulimit -f 0; exec "$vortane" >"$work/out.fifo" 2>&1) &
    fi
    pid=$!
    track "$pid"
    # The box runs in a process of its own, a child of the intro; its window is the only one
    # named Vortane until the intro's own is shown (xdotool's search does not see it).
    box=""
    wait_until "$patience" box_shown || fail "no error box appeared"
    sleep 1 # drawn and waiting
    # A window manager gives a new dialog the focus; here, with none, the test does.
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key --clearmodifiers Return
    wait_until "$patience" no_child || fail "the error box did not answer Return"
    # Once answered, the empty window comes; Escape closes it.
    find_window
    sleep 1
    xdotool key --clearmodifiers Escape
    wait_end
    [ "$status" = 1 ] || fail "exit status $status after a payload file could not be written"
    local left
    left=$(hidden_payload_files)
    [ -z "$left" ] || fail "hidden temporary files left: $left"
}

case "$scenario" in
no-display)
    unset DISPLAY
    intro_bg >"$work/out.log" 2>&1
    wait_end
    [ "$status" = 1 ] || fail "exit status $status, not 1"
    grep -q '^SDL video (no display found, neither DISPLAY nor WAYLAND_DISPLAY is set[:)].* cannot be initialized\.$' "$work/out.log" ||
        fail "the message does not say that no display was found"
    ! grep -qi 'offscreen\|dummy' "$work/out.log" || fail "the message names a headless driver"
    ;;
hangup)
    start_server
    intro_bg >"$work/out.log" 2>&1
    # The scene runs while the window has the focus; the music starts on tick 100.
    find_window
    wait_until "$patience" test -s "$work/audio.raw" || fail "the music never started"
    [ -f "$payload/BassMod.DLL" ] || fail "no payload files while running"
    kill -HUP "$pid"
    wait_end
    [ "$status" = 0 ] || fail "exit status $status after SIGHUP"
    ! payload_left || fail "payload files left behind after SIGHUP"
    ;;
box-term)
    start_server
    export TMPDIR=$work/not-a-directory
    echo x >"$TMPDIR"
    intro_bg >"$work/out.log" 2>&1
    # The box runs in a process of its own, a child of the intro.
    box=""
    box_process() {
        box=$(pgrep -P "$pid" | head -n 1 || true)
        [ -n "$box" ]
    }
    wait_until "$patience" box_process || fail "no error box appeared"
    sleep 1 # the box on screen, waiting for an answer
    kill -TERM "$pid"
    wait_end
    [ "$status" = 1 ] || fail "exit status $status after an error and SIGTERM"
    box_gone() { ! alive "$box"; }
    wait_until "$patience" box_gone || fail "the error box's process outlived the program"
    grep -q 'kann nicht erstellt werden' "$work/out.log" || fail "the error was not reported"
    ;;
hung-display)
    start_server
    kill -STOP "$server" # takes connections, answers nothing
    # A session bus of its own is the desktop's case; without one, D-Bus would start a helper
    # that hangs on the display first.
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
    intro_bg >"$work/out.log" 2>&1
    sleep 1
    kill -TERM "$pid"
    wait_end
    [ "$status" != 0 ] || fail "exit status 0 without a display"
    ;;
closed-stderr)
    start_server
    no_sound_server
    intro_bg >"$work/out.log" 2>&-
    find_window
    # Tick 100 has come once the music library is loaded (it stays loaded when no sound
    # output could be opened).
    library_loaded() { grep -q BassMod.DLL "/proc/$pid/maps" 2>/dev/null; }
    wait_until "$patience" library_loaded || fail "the music library was never loaded"
    sleep 1
    xdotool key --clearmodifiers Escape
    wait_end
    [ "$status" = 0 ] || fail "exit status $status after Escape with stderr closed"
    ;;
fsize-zero)
    run_fsize_zero "$work/out.log"
    grep -q "^Stream-Write-Fehler: .*/BassMod.DLL: File too large\.$" "$work/out.log" ||
        fail "stderr does not say which file and why"
    ;;
fsize-pipe)
    run_fsize_zero broken
    ;;
early-bare)
    start_server
    renice -n 19 -p "$server" >/dev/null
    for run in $(seq 1 25); do
        intro_bg >"$work/out.log" 2>&1
        find_window
        sleep 0.3
        xdotool key --clearmodifiers Escape
        wait_end
        [ "$status" = 0 ] || fail "run $run: exit status $status after Escape before tick 100"
        ! grep -q 'X Error' "$work/out.log" || fail "run $run: an X error at Escape"
    done
    if [ ! -f "$payload/BassMod.DLL" ] || [ ! -f "$payload/Module.MOD" ]; then
        fail "payload files deleted though the music was never tried"
    fi
    ;;
no-sound-driver)
    start_server
    export SDL_AUDIODRIVER=nosuchdriver
    intro_bg >"$work/out.log" 2>&1
    find_window
    library_mapped() { grep -q BassMod.DLL "/proc/$pid/maps" 2>/dev/null; }
    wait_until "$patience" library_mapped || fail "the music library was never loaded"
    sleep 1
    xdotool key --clearmodifiers Escape
    wait_end
    [ "$status" = 0 ] || fail "exit status $status after Escape without a sound driver"
    ! payload_left || fail "payload files left behind after a music start that failed"
    ;;
display-lost)
    start_server
    intro_bg >"$work/out.log" 2>&1
    find_window
    wait_until "$patience" test -s "$work/audio.raw" || fail "the music never started"
    [ -f "$payload/BassMod.DLL" ] || fail "no payload files while running"
    kill -KILL "$server"
    wait_end
    [ "$status" = 0 ] || fail "exit status $status once the X server was gone"
    ! payload_left || fail "payload files left behind when the X server went away"
    ;;
outputs-off)
    start_server
    python3 "$(dirname "$0")/outputs_off.py" >/dev/null || fail "the outputs could not be turned off"
    intro_bg >"$work/out.log" 2>&1
    box=""
    wait_until "$patience" box_shown || fail "no error box appeared"
    sleep 1 # drawn and waiting
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key --clearmodifiers Return
    # Answered, the intro ends: nothing could be shown. A second box would come instead.
    no_second_box() {
        alive "$pid" || return 0
        if [ -n "$(pgrep -P "$pid" || true)" ] &&
            xwininfo -root -tree 2>/dev/null | grep -q '"Vortane"'; then
            fail "a second error box for the same failure"
        fi
        return 1
    }
    wait_until "$patience" no_second_box || fail "the intro did not end after its error box"
    wait_end
    [ "$status" = 1 ] || fail "exit status $status without an active output"
    [ "$(grep -c 'cannot be initialized' "$work/out.log")" = 1 ] ||
        fail "the failure is not said exactly once on stderr"
    ;;
*)
    fail "unknown scenario $scenario"
    ;;
esac
pass "$scenario"
