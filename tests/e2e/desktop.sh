# shellcheck shell=bash disable=SC2034,SC2154  # shares variables with the scripts that source it
# Shared by the end-to-end runs of the intro on real desktop parts (sourced, not run), on top
# of the harness, which starts and ends the servers.
#
# Each run gets its own work directory and tears down, in reverse order, everything it started.
# Servers get private XDG_RUNTIME_DIR, HOME and TMPDIR below the work directory, so runs in
# parallel and the machine's other users never meet.

# shellcheck source=tests/lib/harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/harness.sh"
here=$root/tests/e2e
fail_logs+=("$work/intro.log")

# Starts the intro with the environment as it stands; sets $pid.
start_intro() {
    # Sanitizer builds: leaks inside the system's window and sound libraries are not ours.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
    "$vortane" >"$work/intro.log" 2>&1 &
    pid=$!
    track "$pid"
}

# wait_intro: waits for the intro to end and checks that its status is 0; sets $exited_at
# (wall clock, as $EPOCHREALTIME) to when the end was seen.
wait_intro() {
    wait_step=0.02 wait_until "$patience" intro_ended ||
        fail "the intro is still running $patience s after the key"
    exited_at=$EPOCHREALTIME
    local status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || fail "exit status $status"
}
intro_ended() { ! alive "$pid"; }

# Pictures of the scene: the renderer's frames of the first 900 drawn ticks, made before the
# intro starts (a busy machine renders slowly, and only ever shows earlier ticks). Until the
# glyphs come out from behind the bottom frame (tick $glyphs_out), screenshots cannot tell
# the ticks apart: only the flapping differs.
last_rendered=1000
glyphs_out=""
render_frames() {
    mkdir -p "$work/render-tmp" "$work/flaps"
    TMPDIR=$work/render-tmp "$render" --ticks "101-$last_rendered" --raw --out "$work/frames" \
        >/dev/null || fail "the renderer failed"
    cp "$work/frames/tick-000101.rgb565" "$work/frames/tick-000110.rgb565" "$work/flaps/"
    local f
    for f in "$work"/frames/tick-*.rgb565; do
        cmp -s "$f" "$work/flaps/tick-000101.rgb565" || cmp -s "$f" "$work/flaps/tick-000110.rgb565" ||
            { f=${f##*/tick-}; glyphs_out=$((10#${f%.rgb565})); break; }
    done
    [ -n "$glyphs_out" ] || fail "no glyphs in the renderer's frames"
    local t
    for ((t = 101; t < glyphs_out; t++)); do rm "$work/frames/tick-$(printf %06d $t).rgb565"; done
}

# wait_glyphs LEVELS SHOOT...: takes screenshots with SHOOT (a command given a file name) until
# one shows the glyphs, that is until it is no longer a flap frame within LEVELS: the tolerance
# of the match that follows, or a picture a little off would pass for "glyphs out" at once.
wait_glyphs() {
    wait_until "$patience" glyphs_shown "$@" || fail "the glyphs never came out"
}
glyphs_shown() {
    local levels=$1
    shift
    "$@" "$work/early.ppm"
    ! "$py" "$here/picture_check.py" --levels "$levels" "$work/early.ppm" "$work/flaps" \
        >/dev/null 2>&1
}

# tick_of SHOT [picture_check options]: the tick a screenshot shows, checked against the
# scaled render (only ticks from $glyphs_out on can be told apart).
tick_of() {
    local status=0
    "$py" "$here/picture_check.py" "$@" "$work/frames" >"$work/check.out" || status=$?
    sed '$d' "$work/check.out" >&2
    [ "$status" = 0 ] && tail -n 1 "$work/check.out"
    return "$status"
}

# Where the payload files may go: the temporary directory, or where a file system mounted
# without execute permission sends them.
payload_dirs=()
payload_places() {
    payload_dirs=("$TMPDIR/vortane-$(id -u)" "${XDG_RUNTIME_DIR:-/nonexistent}/vortane" "$HOME/.cache/vortane")
}

payload_present() {
    payload_places
    local d
    for d in "${payload_dirs[@]}"; do
        [ -f "$d/BassMod.DLL" ] && [ -f "$d/Module.MOD" ] && return 0
    done
    fail "payload files missing while the intro runs"
}

payload_gone() {
    payload_places
    local d
    for d in "${payload_dirs[@]}"; do
        [ ! -e "$d/BassMod.DLL" ] || fail "library file left behind in $d"
        [ ! -e "$d/Module.MOD" ] || fail "module file left behind in $d"
    done
}
