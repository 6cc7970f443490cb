# Shared by the end-to-end runs on real desktop parts (sourced, not run).
#
# Each run gets its own work directory and tears down, in reverse order, everything it started.
# Servers get private XDG_RUNTIME_DIR, HOME and TMPDIR below the work directory, so runs in
# parallel and the machine's other users never meet.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The system's Python, whose packages apt installs (another python3 may come first on PATH).
py=/usr/bin/python3
[ -x "$py" ] || py=python3
work=$(mktemp -d)
chmod 0711 "$work" # servers run as another user need to reach their own directories
started=()

teardown() {
    local i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2>/dev/null || true
        # A dying server still holds its sockets: wait, bounded, for it to be gone.
        for _ in $(seq 1 50); do
            kill -0 "${started[i]}" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
    if [ -n "${VORTANE_E2E_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap teardown EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Remembers a process to end at teardown.
track() { started+=("$1"); }

# need COMMAND:PACKAGE...: fails, naming the package, when a command is missing. Packages are
# installed in one place, before any test runs (scripts/deps.sh --test, as `make test` does).
need() {
    local missing=() item
    for item in "$@"; do
        command -v "${item%%:*}" >/dev/null 2>&1 || missing+=("${item%%:*} (package ${item#*:})")
    done
    [ ${#missing[@]} -eq 0 ] || fail "missing ${missing[*]}: run scripts/deps.sh --test"
}

need_numpy() {
    "$py" -c 'import numpy' 2>/dev/null ||
        fail "missing numpy for $py (package python3-numpy): run scripts/deps.sh --test"
}

# private NAME [OWNER]: a runtime, home and temporary directory of its own, exported.
private() {
    local base=$work/$1
    mkdir -p "$base/run" "$base/home" "$base/tmp"
    chmod 0700 "$base/run" "$base/home" "$base/tmp"
    chmod 0711 "$base"
    [ -n "${2:-}" ] && chown -R "$2" "$base/run" "$base/home" "$base/tmp"
    export XDG_RUNTIME_DIR=$base/run HOME=$base/home TMPDIR=$base/tmp
    unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER PIPEWIRE_REMOTE WAYLAND_DISPLAY DISPLAY
}

. "$here/xvfb.sh"

# start_xvfb [SIZE [XVFB OPTIONS...]]: an X server of our own, ended at teardown.
start_xvfb() {
    local status=0
    xvfb_start "$work" "$@" || status=$?
    track "$xvfb_pid"
    [ $status = 0 ] || fail "Xvfb did not start"
}

# Waits for a server's socket, for as long as a busy machine may take; the servers' logs tell
# why it is not there.
await_socket() {
    local deadline=$((SECONDS + patience))
    while [ $SECONDS -le $deadline ]; do
        [ -S "$1" ] && return 0
        sleep 0.1
    done
    cat "$work"/*.log >&2
    fail "no socket $1"
}

# Starts the intro with the environment as it stands; sets $pid.
start_intro() {
    # Sanitizer builds: leaks inside the system's window and sound libraries are not ours.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
    "$vortane" >"$work/intro.log" 2>&1 &
    pid=$!
    track "$pid"
}

# How long a run waits for anything the intro must do (a window, the music, the end after a
# key): a bound for a hang, never a measure. A busy machine or a sanitizer build is slow; how
# long these take is measured by `make bench` (scripts/bench_desktop.sh), not checked here.
patience=90

# wait_intro: waits for the intro to end and checks that its status is 0; sets $exited_at
# (wall clock, as $EPOCHREALTIME) to when the end was seen.
wait_intro() {
    local status=0 deadline=$((SECONDS + patience))
    while [ $SECONDS -le $deadline ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            exited_at=$EPOCHREALTIME
            wait "$pid" || status=$?
            [ "$status" = 0 ] || { cat "$work/intro.log" >&2; fail "exit status $status"; }
            return 0
        fi
        sleep 0.02
    done
    cat "$work/intro.log" >&2
    fail "the intro is still running $patience s after the key"
}

# figure NAME VALUE: one measured figure of this run, for the desktop benchmark, which sets
# VORTANE_FIGURES to a file to collect them in; printed either way.
figure() {
    echo "figure: $1 $2"
    [ -z "${VORTANE_FIGURES:-}" ] || echo "$1 $2" >>"$VORTANE_FIGURES"
}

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
    local levels=$1
    shift
    local deadline=$((SECONDS + patience))
    while [ $SECONDS -le $deadline ]; do
        "$@" "$work/early.ppm"
        "$py" "$here/picture_check.py" --levels "$levels" "$work/early.ppm" "$work/flaps" \
            >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the glyphs never came out"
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
