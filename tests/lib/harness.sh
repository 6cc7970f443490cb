# shellcheck shell=bash disable=SC2034  # sets variables for the scripts that source it
# The test harness every end-to-end and target run sources (not run):
#
#   # shellcheck source=tests/lib/harness.sh
#   . "$(dirname "$0")/../lib/harness.sh"
#
# Sourcing it sets -euo pipefail, makes $work (a fresh directory, removed at exit unless
# VORTANE_E2E_KEEP is set) and arms one EXIT trap that ends, newest first, everything the run
# started. It sets:
#   root      the repository's top directory
#   py        the system's Python, whose packages apt installs
#   patience  how long any wait for the program or a server may take (VORTANE_PATIENCE,
#             default 90 s): a bound against a hang, never a measure
#   work      the run's directory
#
# Verdicts
#   fail MESSAGE...        prints "FAIL: MESSAGE" and the logs named in fail_logs; exits 1
#   check_fail MESSAGE...  prints "FAIL: MESSAGE" and goes on (a table's row); the run fails
#                          at pass
#   pass [MESSAGE...]      exits 1 if any check_fail was seen, else prints "ok: MESSAGE"
#                          and exits 0
#   skip MESSAGE...        prints "SKIP: MESSAGE" and exits 77 (CTest's skip code here)
#   fail_logs+=(FILE)      files fail prints, each line prefixed by the file's name
#
# Tools
#   need COMMAND:PACKAGE...   fails, naming the Debian packages, when a command is missing
#   want COMMAND:PACKAGE...   the same, but skips the run
#   need_python MODULE:PACKAGE...  the same for Python modules of $py
#   deps_set                  which scripts/deps.sh set installs them (default --e2e),
#                             named in need's message
#
# Waits and processes
#   wait_until SECONDS COMMAND...  runs COMMAND every wait_step seconds (default 0.1) until
#                                  it succeeds (status 0) or SECONDS have passed (status 1).
#                                  COMMAND may call fail to stop early.
#   alive PID                      whether the process runs
#   wait_exit PID                  waits (patience) for PID to end; its status in $status;
#                                  fails if it keeps running
#   track PID                      ends PID at exit (TERM, then KILL after 5 s)
#   at_exit COMMAND...             runs COMMAND at exit, in order with the tracked processes
#
# Servers (each ended at exit)
#   private NAME [OWNER]      a runtime, home and temporary directory of its own under $work,
#                             exported as XDG_RUNTIME_DIR, HOME, TMPDIR; with OWNER (uid:gid)
#                             they belong to that user and sit where that user can reach them,
#                             whatever TMPDIR the run was given
#   start_xvfb [SIZE [XVFB OPTIONS...]]  an X server (tests/e2e/xvfb.sh); exports DISPLAY,
#                             sets xvfb_pid
#   start_openbox             a window manager on $DISPLAY
#   start_pulseaudio SINK [SINK OPTIONS...]  PulseAudio playing into a null sink named SINK
#                             (44.1 kHz stereo) and nowhere else; exports PULSE_SERVER, adds
#                             its pid to sound_servers
#   start_pipewire QUANTUM    a session bus, PipeWire (smallest quantum QUANTUM), WirePlumber
#                             and pipewire-pulse (at XDG_RUNTIME_DIR's pulse/native); exports
#                             DBUS_SESSION_BUS_ADDRESS; adds the sound servers to sound_servers
#   pipewire_sink SINK        a null sink named SINK on PipeWire, made the default
#   record_sink SINK FILE     records what SINK plays into FILE, raw s16le stereo 44.1 kHz, from
#                             the server started last
#   start_sway [WIDTHxHEIGHT] a headless sway, run as nobody (it refuses root) in directories
#                             of nobody's own; exports WAYLAND_DISPLAY and SWAYSOCK
#   start_wine DIR [SIZE]     an X server, PulseAudio (sink wine_out) and a Wine prefix made
#                             anew in DIR/prefix (removed at exit unless WINE_ENV_KEEP=1);
#                             sets wine_temp (%TEMP%'s Unix path), wine_temp_win (its Windows
#                             path), wine_seconds (how long making the prefix took)
#   browser_env BUILD_DIR     checks node, chromium and the browser harness installed in
#                             BUILD_DIR/web-test; exports NODE_PATH
#   run_browser SCRIPT ARGS...  runs a node SCRIPT that drives chromium, ended with its
#                             browser at exit if the run stops first; returns its status
#
# Figures
#   figure NAME VALUE         a measured figure, printed and, when VORTANE_FIGURES names a
#                             file, collected there for `make bench`

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
py=/usr/bin/python3
[ -x "$py" ] || py=python3
patience=${VORTANE_PATIENCE:-90}
deps_set=${deps_set:---e2e}
wait_step=${wait_step:-0.1}
fail_logs=()
sound_servers=()
harness_sound=""
harness_failures=0
harness_exit=()
work=$(mktemp -d)
# Servers run as another user reach their own directories below it.
chmod 0711 "$work"

fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "${fail_logs[@]}"; do
        [ -s "$log" ] && sed "s|^|  ${log##*/}: |" "$log" >&2
    done
    exit 1
}

check_fail() {
    echo "FAIL: $*" >&2
    harness_failures=$((harness_failures + 1))
}

pass() {
    [ "$harness_failures" = 0 ] || exit 1
    echo "ok: $*"
    exit 0
}

skip() {
    echo "SKIP: $*"
    exit 77
}

harness_missing() {
    local item
    for item in "$@"; do
        command -v "${item%%:*}" >/dev/null 2>&1 || echo "${item%%:*} (package ${item#*:})"
    done
}

need() {
    local missing
    missing=$(harness_missing "$@" | paste -sd, -)
    [ -z "$missing" ] || fail "missing ${missing//,/, }: run scripts/deps.sh $deps_set"
}

want() {
    local missing
    missing=$(harness_missing "$@" | paste -sd, -)
    [ -z "$missing" ] || skip "missing ${missing//,/, }: run scripts/deps.sh $deps_set"
}

need_python() {
    local item
    for item in "$@"; do
        "$py" -c "import ${item%%:*}" 2>/dev/null ||
            fail "missing ${item%%:*} for $py (package ${item#*:}): run scripts/deps.sh $deps_set"
    done
}

wait_until() {
    local end=$((SECONDS + $1))
    shift
    while :; do
        "$@" && return 0
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep "$wait_step"
    done
}

alive() { kill -0 "$1" 2>/dev/null; }
harness_gone() { ! kill -0 "$1" 2>/dev/null; }

wait_exit() {
    wait_until "$patience" harness_gone "$1" || fail "still running $patience s later"
    status=0
    wait "$1" || status=$?
}

track() { harness_exit+=("pid $1"); }

at_exit() { harness_exit+=("run $(printf '%q ' "$@")"); }

# Ends one process: asked, then after a bounded wait (a dying server still holds its sockets
# and display number) forced.
harness_end() {
    kill "$1" 2>/dev/null || true
    kill -CONT "$1" 2>/dev/null || true
    wait_until 5 harness_gone "$1" || kill -9 "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

harness_teardown() {
    local i entry
    set +e
    for ((i = ${#harness_exit[@]} - 1; i >= 0; i--)); do
        entry=${harness_exit[i]}
        case "$entry" in
        pid\ *) harness_end "${entry#pid }" ;;
        run\ *) eval "${entry#run }" ;;
        esac
    done
    harness_exit=()
    if [ -n "${VORTANE_E2E_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap harness_teardown EXIT

# Whether OWNER (uid:gid) can enter DIR and every directory above it.
harness_reachable() {
    setpriv --reuid="${2%%:*}" --regid="${2#*:}" --clear-groups test -x "$1" 2>/dev/null
}

private() {
    local base=$work/$1
    if [ -n "${2:-}" ] && ! harness_reachable "$work" "$2"; then
        # A private TMPDIR (mode 0700) keeps another user out of $work: such a server's
        # directories go where everyone may pass, and are removed at exit all the same.
        base=$(mktemp -d /tmp/vortane-"$1".XXXXXX)
        at_exit rm -rf "$base"
    fi
    mkdir -p "$base/run" "$base/home" "$base/tmp"
    chmod 0700 "$base/run" "$base/home" "$base/tmp"
    chmod 0711 "$base"
    [ -z "${2:-}" ] || harness_reachable "$base" "$2" || fail "no directory user $2 can reach for $1"
    [ -z "${2:-}" ] || chown -R "$2" "$base/run" "$base/home" "$base/tmp"
    private_dir=$base
    export XDG_RUNTIME_DIR=$base/run HOME=$base/home TMPDIR=$base/tmp
    unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER PIPEWIRE_REMOTE WAYLAND_DISPLAY DISPLAY XAUTHORITY
}

# shellcheck source=tests/e2e/xvfb.sh
. "$root/tests/e2e/xvfb.sh"

start_xvfb() {
    local status=0
    xvfb_start "$work" "$@" || status=$?
    track "$xvfb_pid"
    [ $status = 0 ] || fail "Xvfb did not start"
}

harness_has_wm() { [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *'window id'* ]]; }

start_openbox() {
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    track $!
    wait_until 10 harness_has_wm || { cat "$work/openbox.log" >&2; fail "openbox did not start"; }
}

# await_socket PATH: waits for a server's socket; the servers' logs tell why it is not there.
await_socket() {
    wait_until "$patience" test -S "$1" && return 0
    cat "$work"/*.log >&2
    fail "no socket $1"
}

start_pulseaudio() {
    local sink=$1
    shift
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "module-null-sink sink_name=$sink rate=44100 channels=2 $*" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pa.sock" \
        >"$work/pulseaudio.log" 2>&1 &
    track $!
    sound_servers+=($!)
    harness_sound=pulseaudio
    await_socket "$XDG_RUNTIME_DIR/pa.sock"
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pa.sock
}

harness_has_sink() { [[ $(pactl list short sinks 2>/dev/null) == *"$1"* ]]; }

start_pipewire() {
    mkdir -p "$HOME/.config/pipewire/pipewire.conf.d"
    echo "context.properties = { default.clock.min-quantum = $1 }" \
        >"$HOME/.config/pipewire/pipewire.conf.d/quantum.conf"
    dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" \
        >"$work/dbus.log" 2>&1 &
    track $!
    await_socket "$XDG_RUNTIME_DIR/bus"
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
    harness_sound=pipewire
    pipewire >"$work/pipewire.log" 2>&1 &
    track $!
    sound_servers+=($!)
    await_socket "$XDG_RUNTIME_DIR/pipewire-0"
    wireplumber >"$work/wireplumber.log" 2>&1 &
    track $!
    sound_servers+=($!)
    pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
    track $!
    sound_servers+=($!)
    await_socket "$XDG_RUNTIME_DIR/pulse/native"
}

# pipewire_sink SINK: a null sink on pipewire-pulse, made the default. A pipewire-pulse that
# has just opened its socket may still answer "Not supported": asked again until it loads.
pipewire_sink() {
    harness_sink_loaded=""
    wait_until "$patience" harness_null_sink "$1" ||
        { cat "$work/pactl.log" >&2; fail "no null sink $1 on PipeWire"; }
    pactl set-default-sink "$1"
}
harness_null_sink() {
    harness_has_sink "$1" && return 0
    [ -z "$harness_sink_loaded" ] || return 1
    pactl load-module module-null-sink sink_name="$1" rate=44100 channels=2 \
        sink_properties=node.description="$1" >/dev/null 2>"$work/pactl.log" &&
        harness_sink_loaded=yes
    return 1
}

record_sink() {
    if [ "$harness_sound" = pipewire ]; then
        pw-record --target "$1" -P '{ stream.capture.sink=true }' --latency 10ms \
            --rate 44100 --channels 2 --format s16 - >"$2" 2>"$work/recorder.log" &
    else
        parec --latency-msec=10 -d "$1.monitor" --format=s16le --rate=44100 --channels=2 \
            --raw >"$2" 2>"$work/recorder.log" &
    fi
    track $!
}

harness_sway_up() {
    local f
    wayland_socket="" sway_ipc=""
    for f in "$XDG_RUNTIME_DIR"/wayland-[0-9]; do [ -S "$f" ] && wayland_socket=${f##*/}; done
    for f in "$XDG_RUNTIME_DIR"/sway-ipc.*.sock; do [ -S "$f" ] && sway_ipc=$f; done
    [ -n "$wayland_socket" ] && [ -n "$sway_ipc" ]
}

start_sway() {
    # sway refuses to run as root: it runs as nobody, in a runtime directory nobody owns.
    local nobody=65534 size=${1:-1920x1080}
    private wayland "$nobody:$nobody"
    printf 'xwayland disable\noutput HEADLESS-1 mode %s position 0 0\n' "$size" \
        >"$private_dir/sway.conf"
    chmod 0644 "$private_dir/sway.conf"
    setpriv --reuid=$nobody --regid=$nobody --clear-groups \
        env -i PATH="$PATH" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" HOME="$XDG_RUNTIME_DIR" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$private_dir/sway.conf" >"$work/sway.log" 2>&1 &
    track $!
    wait_until "$patience" harness_sway_up || { cat "$work/sway.log" >&2; fail "sway did not start"; }
    export WAYLAND_DISPLAY=$wayland_socket SWAYSOCK=$sway_ipc
    unset DISPLAY
}

harness_wine_stop() {
    [ -d "${WINEPREFIX:-}" ] && { wineserver -k 2>/dev/null || true; }
    [ "${WINE_ENV_KEEP:-0}" = 1 ] || rm -rf "$1/prefix"
}

start_wine() {
    need wine:wine wineserver:wine Xvfb:xvfb pulseaudio:pulseaudio parec:pulseaudio-utils bc:bc
    local dir
    mkdir -p "$1"
    dir=$(cd "$1" && pwd)
    rm -rf "$dir/prefix"
    mkdir -p "$dir/home" "$dir/run" "$dir/tmp"
    chmod 0700 "$dir/home" "$dir/run" "$dir/tmp"
    export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run TMPDIR=$dir/tmp
    unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER PULSE_SINK WAYLAND_DISPLAY DISPLAY XAUTHORITY
    unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
    start_xvfb "${2:-1280x1024}"
    # norewinds=1: a null sink that rewinds drops what a recorder has not read yet (up to the
    # first 2 s of a capture).
    start_pulseaudio wine_out norewinds=1
    # A 64-bit prefix without the .NET and HTML engines (Wine would offer to download them).
    export WINEPREFIX=$dir/prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
    export WINEDLLOVERRIDES="mscoree,mshtml="
    at_exit harness_wine_stop "$dir"
    local t0=$EPOCHREALTIME
    wine wineboot --init >"$work/wineboot.log" 2>&1 ||
        { cat "$work/wineboot.log" >&2; fail "wineboot failed"; }
    wineserver -w
    wine_seconds=$(echo "$EPOCHREALTIME - $t0" | bc)
    # The profile wineboot made for the Unix user (beside the shared "Public").
    local profile="" f
    for f in "$WINEPREFIX"/drive_c/users/*/Temp; do
        [ -d "$f" ] && [ "${f%/Temp}" != "$WINEPREFIX/drive_c/users/Public" ] &&
            profile=${f#"$WINEPREFIX"/drive_c/users/} && break
    done
    [ -n "$profile" ] || fail "wineboot made no user profile"
    wine_temp=$WINEPREFIX/drive_c/users/$profile
    wine_temp_win="C:\\users\\${profile%/Temp}\\Temp"
}

browser_env() {
    need node:nodejs chromium:chromium
    [ -e "$1/web-test/node_modules" ] ||
        fail "$1/web-test/node_modules missing (tests/web/browser_smoke.sh installs it)"
    export NODE_PATH=$1/web-test/node_modules
}

# Ends a process group, as harness_end ends one process.
harness_end_group() {
    kill -- -"$1" 2>/dev/null || return 0
    wait_until 5 harness_gone -"$1" || kill -9 -- -"$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

run_browser() {
    # A process group of its own: if the run stops first, the browser puppeteer started ends
    # with node.
    setsid node "$@" &
    local pid=$! status=0
    at_exit harness_end_group "$pid"
    wait "$pid" || status=$?
    return "$status"
}

figure() {
    echo "figure: $1 $2"
    [ -z "${VORTANE_FIGURES:-}" ] || echo "$1 $2" >>"$VORTANE_FIGURES"
}
