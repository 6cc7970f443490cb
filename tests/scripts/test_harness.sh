#!/usr/bin/env bash
# shellcheck disable=SC2016  # the cases are scripts, expanded by the shell that runs them
# The test harness itself: its verdicts and waits, that it ends what a run started, and that a
# server run as another user gets directories that user can reach, whatever TMPDIR is.
harness=$(cd "$(dirname "$0")/../lib" && pwd)/harness.sh
# shellcheck source=tests/lib/harness.sh
. "$harness"

# run_case SCRIPT: runs SCRIPT in a fresh shell that has sourced the harness; its output goes
# to $work/out, its status to $status.
run_case() {
    status=0
    bash -c ". '$harness'; $1" >"$work/out" 2>&1 || status=$?
}

# name ~ script ~ status ~ what the output must hold
cases=(
    "pass~pass done~0~ok: done"
    "fail~fail broken; echo after~1~FAIL: broken"
    "fail prints its logs~echo why >\$work/x.log; fail_logs+=(\$work/x.log); fail no~1~x.log: why"
    "a row's failure goes on~check_fail row; echo next; pass all~1~next"
    "skip~skip later~77~SKIP: later"
    "need names the package~need no-such-tool-here:some-package~1~package some-package"
    "want skips~want no-such-tool-here:some-package~77~SKIP: missing"
    "wait_until: met~wait_until 5 true && echo met~0~met"
    "wait_until: bounded~wait_until 1 false || echo bounded~0~bounded"
    "wait_until: stopped by fail~stop() { fail stopped; }; wait_until 5 stop; echo after~1~FAIL: stopped"
    "wait_exit: status~sh -c 'exit 3' & wait_exit \$!; echo status \$status~0~status 3"
    "at_exit runs last first~at_exit echo one; at_exit echo two~0~two"
)
for row in "${cases[@]}"; do
    IFS='~' read -r name script want text <<<"$row"
    run_case "$script"
    [ "$status" = "$want" ] || check_fail "$name: status $status, not $want: $(cat "$work/out")"
    grep -qF -- "$text" "$work/out" || check_fail "$name: no \"$text\" in: $(cat "$work/out")"
done
[ "$(bash -c ". '$harness'; at_exit echo one; at_exit echo two" 2>&1 | paste -sd' ')" = "two one" ] ||
    check_fail "at_exit does not run newest first"
run_case 'echo "$work"; fail x'
grep -qF "after" "$work/out" && check_fail "fail did not stop the run"
made=$(head -n 1 "$work/out")
[ ! -e "$made" ] || check_fail "the work directory $made was left behind"

# A tracked process ends with the run, even one that ignores TERM.
run_case 'sleep 300 & track $!; trap "" TERM; sh -c "trap \"\" TERM; sleep 300" & track $!; echo $!'
left=$(tail -n 1 "$work/out")
alive "$left" && { kill -9 "$left"; check_fail "a tracked process outlived the run"; }

# A server run as nobody gets directories nobody can use, from a private TMPDIR too (as
# libpam-tmpdir gives every login).
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    for mode in 0700 0755; do
        mkdir -p "$work/tmp-$mode"
        chmod "$mode" "$work/tmp-$mode"
        status=0
        TMPDIR=$work/tmp-$mode bash -c ". '$harness'; private server 65534:65534
            setpriv --reuid=65534 --regid=65534 --clear-groups \
                sh -c 'touch \"\$XDG_RUNTIME_DIR/s\" \"\$HOME/h\" \"\$TMPDIR/t\"' ||
                fail 'nobody cannot use its directories'
            echo \"\$private_dir\"" >"$work/out" 2>&1 || status=$?
        [ "$status" = 0 ] || check_fail "TMPDIR mode $mode: $(cat "$work/out")"
        dir=$(tail -n 1 "$work/out")
        [ -z "$dir" ] || [ ! -e "$dir" ] || check_fail "TMPDIR mode $mode: $dir left behind"
    done
else
    echo "not root: the other user's directories are not checked"
fi
pass "harness"
