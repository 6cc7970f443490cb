# Sourced by the runs that need an X server of their own (not run).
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
    for _ in $(seq 1 100); do
        [ -s "$dir/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$dir/display" ]; then
        cat "$dir/xvfb.log" >&2
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=:$(head -n 1 "$dir/display")
    unset XAUTHORITY
}
