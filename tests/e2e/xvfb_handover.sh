#!/usr/bin/env bash
# The X server every run starts must take a client that connects just as the last one leaves.
# Each run checks its server with one client and then starts the intro; on a busy machine the
# server can see both at once, and a server that resets when its last client leaves drops the
# newcomer. Stopping the server across the handover makes that moment certain.
# shellcheck source=tests/lib/harness.sh
. "$(dirname "$0")/../lib/harness.sh"
need Xvfb:xvfb xprop:x11-utils xdpyinfo:x11-utils
start_xvfb 320x240

# The only client, connected until the handover: it prints the property's state once it is.
xprop -root -spy _VORTANE_HANDOVER >"$work/spy.log" 2>&1 &
spy=$!
track "$spy"
wait_until "$patience" test -s "$work/spy.log" || fail "the first client never connected"

# The server sleeps while the old client leaves and a new one connects, then wakes to both.
kill -STOP "$xvfb_pid"
kill "$spy"
wait "$spy" 2>/dev/null || true
xdpyinfo >"$work/newcomer.log" 2>&1 &
newcomer=$!
sleep 0.5
kill -CONT "$xvfb_pid"
status=0
wait "$newcomer" || status=$?
[ $status = 0 ] || { cat "$work/newcomer.log" >&2; fail "the server dropped a client that connected as the last one left"; }
pass "the server kept the newcomer"
