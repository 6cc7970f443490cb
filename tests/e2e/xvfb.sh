# shellcheck shell=bash disable=SC2154  # patience and wait_until come from the harness
# Sourced by tests/lib/harness.sh, whose start_xvfb runs the server for a test (not run).
#
# xvfb_start DIR [SIZE [XVFB OPTIONS...]]: starts Xvfb, exports DISPLAY and sets $xvfb_pid;
# the caller ends the server. Prints the server's log and returns 1 if it did not start.
#
# -displayfd lets the server take a free display number itself and report it once it accepts
# connections, so parallel or back-to-back runs never share one. -noreset: by default the
# server resets when its last client leaves, and a client that connects during the reset is
# dropped ("unable to open display"). A check that connects and leaves just before the program
# starts, on a busy machine, meets exactly that.
xvfb_start() {
    local dir=$1 size=${2:-1280x1024}
    shift $(($# < 2 ? $# : 2))
    : >"$dir/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset "$@" 3>"$dir/display" \
        >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    wait_until "$patience" xvfb_reported "$dir/display" "$xvfb_pid" || true
    if [ ! -s "$dir/display" ]; then
        cat "$dir/xvfb.log" >&2
        echo "Xvfb did not start" >&2
        return 1
    fi
    DISPLAY=:$(head -n 1 "$dir/display")
    export DISPLAY
    unset XAUTHORITY
}

# Whether the server reported its display, or is gone (then waiting longer is no use).
xvfb_reported() {
    [ -s "$1" ] && return 0
    kill -0 "$2" 2>/dev/null || return 0
    return 1
}
