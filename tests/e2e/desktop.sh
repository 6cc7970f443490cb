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

# An X server of our own: -displayfd lets it take a free display number itself and report it
# once it accepts connections.
start_xvfb() {
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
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

# Pictures of the scene. Until the glyphs come out from behind the bottom frame (tick
# $glyphs_out), screenshots cannot tell the ticks apart: only the flapping differs. Once a
# screenshot shows them, ticks at most one per 16 ms can have passed since the last
# screenshot that did not ($first_at, wall clock): the renderer's frames from $glyphs_out up
# to that many are all that a screenshot can show.
first_at=""
glyphs_out=""

# The renderer's early frames, before the intro starts (rendering is slow on a busy machine).
render_early() {
    mkdir -p "$work/render-tmp" "$work/flaps"
    TMPDIR=$work/render-tmp "$render" --ticks 101-400 --raw --out "$work/early" >/dev/null ||
        fail "the renderer failed"
    cp "$work/early/tick-000101.rgb565" "$work/early/tick-000110.rgb565" "$work/flaps/"
    local f
    glyphs_out=""
    for f in "$work"/early/tick-*.rgb565; do
        cmp -s "$f" "$work/flaps/tick-000101.rgb565" || cmp -s "$f" "$work/flaps/tick-000110.rgb565" ||
            { f=${f##*/tick-}; glyphs_out=$((10#${f%.rgb565})); break; }
    done
    [ -n "$glyphs_out" ] || fail "no glyphs in the renderer's first 400 ticks"
}

# wait_glyphs SHOOT...: takes screenshots with SHOOT (a command given a file name) until one
# shows the glyphs.
wait_glyphs() {
    for _ in $(seq 1 300); do
        local before=$EPOCHREALTIME
        "$@" "$work/now.ppm"
        if ! "$py" "$here/picture_check.py" "$work/now.ppm" "$work/flaps" >/dev/null 2>&1; then
            [ -n "$first_at" ] || fail "the glyphs were out at the first look: too late to tell"
            return 0
        fi
        first_at=$before
        sleep 0.1
    done
    fail "the glyphs never came out"
}

# render_upto WHEN: every frame a screenshot finished at WHEN (wall clock) can show.
render_upto() {
    local last from=$glyphs_out
    [ -s "$work/rendered" ] && from=$(($(cat "$work/rendered") + 1))
    last=$(awk -v g="$glyphs_out" -v a="$first_at" -v b="$1" \
        'BEGIN { printf "%d", g + 2 + (b - a) / 0.016 }')
    [ "$last" -lt "$from" ] && return 0
    TMPDIR=$work/render-tmp "$render" --ticks "$from-$last" --out "$work/frames" --raw \
        >/dev/null || fail "the renderer failed"
    echo "$last" >"$work/rendered"
}

# shoot COMMAND... FILE: a screenshot, and when it was finished beside it (FILE.at).
shoot() {
    "$@"
    echo "$EPOCHREALTIME" >"${*: -1}.at"
}

# tick_of SHOT [picture_check options]: the tick a screenshot (taken with shoot) shows,
# checked against the scaled render; status 2 while the tick cannot be told (the early ticks
# look alike).
tick_of() {
    local at
    at=$(cat "$1.at")
    [ -n "${3:-}" ] && [ "$2" = --same ] && at=$(cat "$3.at") # the later of the two
    render_upto "$at"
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
