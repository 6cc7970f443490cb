# A private Windows desktop under Wine for the Windows runs (sourced, not run).
#
#   . tests/windows/wine_env.sh
#   trap wine_env_stop EXIT
#   wine_env_start WORKDIR [SIZE]      # X server, sound server, a new Wine prefix
#   wine_env_record FILE               # records the sound server's output, raw s16le stereo 44.1 kHz
#   wine "$exe" ...                    # run Windows programs
#   wine_env_stop                      # ends what it started, in reverse order; removes WORKDIR's
#                                      # prefix (WINE_ENV_KEEP=1 keeps it)
#
# Everything lives under WORKDIR: HOME, XDG_RUNTIME_DIR and TMPDIR of its own, the prefix
# (about 700 MB, made anew each run so no run sees another's files), the servers' logs. The X
# server takes a free display itself; PulseAudio plays into a null sink only, so Wine's
# PulseAudio driver finds a device and nothing reaches the machine's speakers. After start:
#   DISPLAY, PULSE_SERVER, WINEPREFIX and the WINE* settings are exported;
#   wine_env_temp is the Unix path of the Windows user's %TEMP%, wine_env_temp_win its
#   Windows path;
#   wine_env_seconds holds how long making the prefix took.
# Needs: wine, Xvfb (xvfb), pulseaudio, parec (pulseaudio-utils), bc.

wine_env_pids=()
wine_env_dir=""
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/xvfb.sh"

wine_env_fail() {
    echo "wine_env: $*" >&2
    return 1
}

wine_env_start() {
    local dir=$1 size=${2:-1280x1024} tool
    for tool in wine wineserver Xvfb pulseaudio parec bc; do
        command -v "$tool" >/dev/null || { wine_env_fail "$tool missing"; return 1; }
    done
    mkdir -p "$dir"
    wine_env_dir=$(cd "$dir" && pwd)
    local base=$wine_env_dir
    rm -rf "$base/prefix"
    mkdir -p "$base/home" "$base/run" "$base/tmp"
    chmod 0700 "$base/home" "$base/run" "$base/tmp"
    export HOME=$base/home XDG_RUNTIME_DIR=$base/run TMPDIR=$base/tmp
    unset DBUS_SESSION_BUS_ADDRESS PULSE_SERVER PULSE_SINK WAYLAND_DISPLAY DISPLAY XAUTHORITY
    unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME

    local status=0 i
    xvfb_start "$base" "$size" || status=$?
    wine_env_pids+=("$xvfb_pid")
    [ $status = 0 ] || { wine_env_fail "Xvfb did not start"; return 1; }

    # norewinds=1: a null sink that rewinds drops what a recorder has not read yet (up to the
    # first 2 s of a capture).
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "module-null-sink sink_name=wine_out rate=44100 channels=2 norewinds=1" \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pa.sock" \
        >"$base/pulseaudio.log" 2>&1 &
    wine_env_pids+=($!)
    for i in $(seq 1 100); do
        [ -S "$XDG_RUNTIME_DIR/pa.sock" ] && break
        sleep 0.1
    done
    [ -S "$XDG_RUNTIME_DIR/pa.sock" ] ||
        { cat "$base/pulseaudio.log" >&2; wine_env_fail "PulseAudio did not start"; return 1; }
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pa.sock

    # A 64-bit prefix without the .NET and HTML engines (Wine would offer to download them).
    export WINEPREFIX=$base/prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
    export WINEDLLOVERRIDES="mscoree,mshtml="
    local t0 t1
    t0=$(date +%s.%N)
    wine wineboot --init >"$base/wineboot.log" 2>&1 ||
        { cat "$base/wineboot.log" >&2; wine_env_fail "wineboot failed"; return 1; }
    wineserver -w
    t1=$(date +%s.%N)
    wine_env_seconds=$(echo "$t1 - $t0" | bc)
    # The profile wineboot made for the Unix user (beside the shared "Public").
    local profile
    profile=$(cd "$WINEPREFIX/drive_c/users" && ls -d */Temp 2>/dev/null | grep -v '^Public/' | head -n 1)
    [ -n "$profile" ] || { wine_env_fail "wineboot made no user profile"; return 1; }
    wine_env_temp=$WINEPREFIX/drive_c/users/$profile
    wine_env_temp_win='C:\users\'"${profile%/Temp}"'\Temp'

}

# wine_env_record FILE: from now on, what the programs play goes to FILE (parec: it keeps the
# leading silence, which places the sound on the recording's time line).
wine_env_record() {
    parec --latency-msec=10 -d wine_out.monitor --format=s16le --rate=44100 --channels=2 \
        --raw >"$1" 2>"$wine_env_dir/parec.log" &
    wine_env_pids+=($!)
}

wine_env_stop() {
    [ -n "$wine_env_dir" ] || return 0
    # The prefix's own server and every Windows process in it.
    [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }
    local i pid
    for ((i = ${#wine_env_pids[@]} - 1; i >= 0; i--)); do
        pid=${wine_env_pids[i]}
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    wine_env_pids=()
    [ "${WINE_ENV_KEEP:-0}" = 1 ] || rm -rf "$wine_env_dir/prefix"
    wine_env_dir=""
    return 0
}
