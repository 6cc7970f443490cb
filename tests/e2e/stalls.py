#!/usr/bin/env python3
"""Watches how promptly this machine wakes a sleeping thread, until SIGTERM.

    stalls.py OUT

Sleeps 2 ms at a time and writes to OUT one line per wake-up that came more than 10 ms late:
"WALLCLOCK_END LATE_SECONDS". A sound output with a few tens of milliseconds of buffer cannot
be blamed for a gap while the machine itself stalled like that; the checks use these lines to
tell the machine's stalls from the program's faults, and say which they excused.
"""
import signal
import sys
import time


def clock():
    """The wall clock, as shell scripts read it from $EPOCHREALTIME."""
    return time.time()


TICK = 0.002
LATE = 0.010


def main():
    out = open(sys.argv[1], "w", buffering=1)
    running = True

    def stop(*_):
        nonlocal running
        running = False

    signal.signal(signal.SIGTERM, stop)
    before = clock()
    while running:
        time.sleep(TICK)
        now = clock()
        late = now - before - TICK
        if late > LATE:
            out.write(f"{now:.4f} {late:.4f}\n")
        before = now
    out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
