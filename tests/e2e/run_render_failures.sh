#!/usr/bin/env bash
# Runs vortane-render at unlucky moments, as a user would meet them, one row of a table each,
# and checks how every run ends: its exit status, and that the old target is unchanged or the
# new one complete (byte for byte what a plain run of the same request writes), with no hidden
# ".partial-" file beside it and no private folder left in the temporary directory.
#
#   run_render_failures.sh VORTANE_RENDER
render=$1
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"

# A row's failure: noted with what the renderer said, and the table goes on.
row_fail() {
    check_fail "$row: $*"
    [ -f "$work/err.log" ] && sed 's/^/  render: /' "$work/err.log" >&2
    return 0
}

export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
# Sanitizer builds: what the codec libraries keep until exit is not the tool's.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

# The complete files, written by plain runs of the same requests.
mkdir "$work/ref"
for request in "short.mp4 --ticks 1-30 --scale 1" "short.mkv --ticks 1-30 --scale 1" \
    "long.mp4 --ticks 1-120 --scale 1"; do
    read -ra args <<<"$request"
    "$render" --video "$work/ref/${args[0]}" "${args[@]:1}" 2>"$work/err.log" ||
        { row="reference ${args[0]}"; row_fail "a plain run failed"; exit 1; }
done

# Runs the command with stderr a pipe whose reader is gone.
broken_stderr() {
    python3 -c 'import os, sys
r, w = os.pipe()
os.close(r)
os.dup2(w, 2)
os.execvp(sys.argv[1], sys.argv[1:])' "$@"
}

# Checks a finished row: status, the target, and nothing left behind.
#   check WANT_STATUS TARGET OLD|REF [REFERENCE]
check() {
    local want=$1 target=$2 expect=$3 reference=${4:-}
    [ "$status" = "$want" ] || row_fail "exit status $status, not $want"
    case "$expect" in
    old) [ "$(cat "$target" 2>/dev/null)" = old ] || row_fail "the old $target was not kept" ;;
    ref) cmp -s "$target" "$reference" || row_fail "$target is not the complete video" ;;
    esac
    local left
    left=$(find "$(dirname "$target")" -maxdepth 1 -name '.partial-*')
    [ -z "$left" ] || row_fail "left behind: $left"
    left=$(find "$TMPDIR" -mindepth 1 -maxdepth 1)
    [ -z "$left" ] || row_fail "left in the temporary directory: $left"
}

# A fresh folder for the row with an old target in it; prints the target's path.
old_target() {
    local dir=$work/rows/$1
    mkdir -p "$dir"
    echo old >"$dir/$2"
    echo "$dir/$2"
}

# Whether the run wrote its hidden partial file beside TARGET, or ended.
file_appeared() {
    ! alive "$pid" || [ -n "$(find "$(dirname "$1")" -maxdepth 1 -name '.partial-*')" ]
}

# --- The table: row, then what runs and what must hold ----------------------------------------

row="stderr a broken pipe, the file-size limit reached"
target=$(old_target broken-pipe out.mkv)
status=0
(ulimit -f 2500; broken_stderr "$render" --video "$target" --ticks 101-1000) || status=$?
check 1 "$target" old

# The limit is above the payload files the intro's start-up writes (the music library of a
# sanitizer build is 1.5 MB) and below the video.
row="ulimit -f, a video"
target=$(old_target fsize-video out.mkv)
status=0
(ulimit -f 2500; "$render" --video "$target" --ticks 101-1000) 2>"$work/err.log" || status=$?
check 1 "$target" old
grep -q "cannot write $target: File too large" "$work/err.log" || row_fail "the reason was not given"

row="a folder named pipe:, stdin full of other bytes"
mkdir -p "$work/rows/pipe/pipe:"
echo old >"$work/rows/pipe/pipe:/x.mp4"
head -c 100000 /dev/urandom >"$work/stdin.bin"
status=0
(cd "$work/rows/pipe" && "$render" --video pipe:/x.mp4 --ticks 1-30 --scale 1 \
    <"$work/stdin.bin" 2>"$work/err.log") || status=$?
check 0 "$work/rows/pipe/pipe:/x.mp4" ref "$work/ref/short.mp4"

row="a folder named a:b"
mkdir -p "$work/rows/colon/take2:final"
echo old >"$work/rows/colon/take2:final/clip.mp4"
status=0
(cd "$work/rows/colon" && "$render" --video take2:final/clip.mp4 --ticks 1-30 --scale 1 \
    2>"$work/err.log") || status=$?
check 0 "$work/rows/colon/take2:final/clip.mp4" ref "$work/ref/short.mp4"

row="--seconds 1e-12, shorter than one frame"
target=$(old_target empty out.mkv)
status=0
"$render" --video "$target" --seconds 1e-12 2>"$work/err.log" || status=$?
check 2 "$target" old
grep -q "shorter than one frame" "$work/err.log" || row_fail "the reason was not given"

row="a 250-character name"
name=$(printf 'n%.0s' $(seq 1 246)).mkv
target=$(old_target long-name "$name")
status=0
"$render" --video "$target" --ticks 1-30 --scale 1 2>"$work/err.log" || status=$?
check 0 "$target" ref "$work/ref/short.mkv"

# SIGINT at moments spread over the end of the run, finishing included: before the commit the
# old file stays and the status is the signal's; after it the new file is complete and the
# status 0. Either is right; anything else (the file replaced and a failure reported) is not.
for delay in 0 0.5 1 1.5 2 3 4 6; do
    row="SIGINT ${delay} s after the file appeared"
    target=$(old_target "sigint-$delay" out.mp4)
    "$render" --video "$target" --ticks 1-120 --scale 1 2>"$work/err.log" &
    pid=$!
    track "$pid"
    wait_step=0.01 wait_until "$patience" file_appeared "$target" || true
    sleep "$delay"
    kill -INT "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    if [ "$status" = 0 ]; then
        check 0 "$target" ref "$work/ref/long.mp4"
        echo "figure: $row: finished first"
    else
        check 130 "$target" old
        echo "figure: $row: stopped"
    fi
done

pass "every row"
