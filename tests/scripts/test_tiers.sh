#!/usr/bin/env bash
# Every test of the build carries exactly one tier label, the labels the Makefile's test
# targets select by: a test with none would run in no tier, one with two in two.
#
#   test_tiers.sh BUILD_DIR
build=$1
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"
tiers=(unit e2e windows web package)

names() { sed -n 's/^ *Test *#[0-9]*: //p'; }

pattern="^($(IFS='|'; echo "${tiers[*]}"))\$"
untiered=$(cd "$build" && ctest -N -LE "$pattern" | names)
[ -z "$untiered" ] || check_fail "tests in no tier: ${untiered//$'\n'/ }"

for tier in "${tiers[@]}"; do
    (cd "$build" && ctest -N -L "^$tier\$" | names)
done >"$work/all"
twice=$(sort "$work/all" | uniq -d)
[ -z "$twice" ] || check_fail "tests in two tiers: ${twice//$'\n'/ }"
[ -s "$work/all" ] || check_fail "no tests found in $build"
pass "$(wc -l <"$work/all") tests, each in one tier"
