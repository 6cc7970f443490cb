#!/usr/bin/env bash
# The X server every run starts must take a client that connects just as the last one leaves.
# Each run checks its server with one client and then starts the intro; on a busy machine the
# server can see both at once, and a server that resets when its last client leaves drops the
# newcomer. Stopping the server across the handover makes that moment certain.
set -euo pipefail

work=$(mktemp -d)
xvfb_pid=""
spy=""
cleanup() {
    [ -n "$spy" ] && kill "$spy" 2>/dev/null
    if [ -n "$xvfb_pid" ]; then
        kill -CONT "$xvfb_pid" 2>/dev/null
        kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in Xvfb xprop xdpyinfo; do
    command -v $tool >/dev/null || fail "missing $tool (package xvfb or x11-utils): run scripts/deps.sh --test"
done

. "$(dirname "$0")/xvfb.sh"
xvfb_start "$work" 320x240 || fail "Xvfb did not start"

# The only client, connected until the handover: it prints the property's state once it is.
xprop -root -spy _VORTANE_HANDOVER >"$work/spy.log" 2>&1 &
spy=$!
for _ in $(seq 1 900); do
    [ -s "$work/spy.log" ] && break
    sleep 0.1
done
[ -s "$work/spy.log" ] || fail "the first client never connected"

# The server sleeps while the old client leaves and a new one connects, then wakes to both.
kill -STOP "$xvfb_pid"
kill "$spy"
wait "$spy" 2>/dev/null || true
spy=""
xdpyinfo >"$work/newcomer.log" 2>&1 &
newcomer=$!
sleep 0.5
kill -CONT "$xvfb_pid"
status=0
wait "$newcomer" || status=$?
[ $status = 0 ] || { cat "$work/newcomer.log" >&2; fail "the server dropped a client that connected as the last one left"; }
echo "ok: the server kept the newcomer"
