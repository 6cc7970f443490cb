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

# CTest reads this status as "skipped".
skip() {
    echo "SKIP: $*"
    exit 77
}

# Remembers a process to end at teardown.
track() { started+=("$1"); }

# need COMMAND:PACKAGE...: installs the packages whose commands are missing; a package that
# cannot be installed skips the run, saying which and why.
need() {
    local missing=() item
    for item in "$@"; do
        command -v "${item%%:*}" >/dev/null 2>&1 || missing+=("${item#*:}")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo -n true 2>/dev/null || skip "${missing[*]} not installed, and no root to install them"
        sudo="sudo -n"
    fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
        "${missing[@]}" >"$work/apt.log" 2>&1 ||
        { $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null 2>&1 &&
          $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
              "${missing[@]}" >"$work/apt.log" 2>&1; } ||
        { tail -n 5 "$work/apt.log"; skip "cannot install ${missing[*]}"; }
    for item in "$@"; do
        command -v "${item%%:*}" >/dev/null 2>&1 || skip "${item#*:} installed no ${item%%:*}"
    done
}

need_numpy() {
    "$py" -c 'import numpy' 2>/dev/null && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo -n"
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
        python3-numpy >"$work/apt.log" 2>&1 || true
    "$py" -c 'import numpy' 2>/dev/null || skip "cannot install python3-numpy"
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

# start_xvfb [SIZE [XVFB OPTIONS...]]: an X server of our own. -displayfd lets it take a free
# display number itself and report it once it accepts connections.
start_xvfb() {
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp "${@:2}" >"$work/xvfb.log" 2>&1 &
    track $!
    exec 3>&-
    for _ in $(seq 1 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
    export DISPLAY=:$(head -n 1 "$work/display")
    unset XAUTHORITY
}

# Starts the intro with the environment as it stands; sets $pid.
start_intro() {
    # Sanitizer builds: leaks inside the system's window and sound libraries are not ours.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
    "$vortane" >"$work/intro.log" 2>&1 &
    pid=$!
    track "$pid"
}

# wait_intro SECONDS: waits for the intro to end and checks that its status is 0.
wait_intro() {
    local tenths=$(($1 * 10)) status=0
    for _ in $(seq 1 "$tenths"); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" || status=$?
            [ "$status" = 0 ] || { cat "$work/intro.log" >&2; fail "exit status $status"; }
            return 0
        fi
        sleep 0.1
    done
    cat "$work/intro.log" >&2
    fail "the intro is still running $1 s after the key"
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

# wait_glyphs SHOOT...: takes screenshots with SHOOT (a command given a file name) until one
# shows the glyphs.
wait_glyphs() {
    for _ in $(seq 1 300); do
        "$@" "$work/early.ppm"
        "$py" "$here/picture_check.py" "$work/early.ppm" "$work/flaps" >/dev/null 2>&1 ||
            return 0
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
