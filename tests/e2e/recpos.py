#!/usr/bin/env python3
"""Places the present moment on the time line of a recording that is being written.

    recpos.py FILE [--sound SECONDS]

FILE is raw 44.1 kHz 16-bit stereo that a recorder writes as it records. Prints the recording
time now and the offset from this machine's wall clock to recording time ("POS OFFSET",
seconds), so that events seen outside can be placed in the recording. The file grows in bursts
as the recorder flushes; over a few polls the earliest burst shows where real time stands best
(later bursts only add latency). Waits up to 5 s for the recording to flow; with --sound, first
waits up to SECONDS for the recording to carry sound.
"""
import array
import os
import sys
import time


def clock():
    """The wall clock, as shell scripts read it from $EPOCHREALTIME."""
    return time.time()


BYTES_PER_SECOND = 44100 * 4
SILENT = 0.002 * 32768  # as the checks count silence


def size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def sounding(path):
    n = size(path) // 4 * 4
    if n < 1764:
        return False
    with open(path, "rb") as f:
        f.seek(n - 1764)  # the last 10 ms
        s = array.array("h")
        s.frombytes(f.read(1764))
    return (sum(x * x for x in s) / len(s)) ** 0.5 > SILENT


def wait_for(what, seconds):
    deadline = clock() + seconds
    while not what():
        if clock() > deadline:
            return False
        time.sleep(0.01)
    return True


def main():
    path = sys.argv[1]
    if not wait_for(lambda: size(path) >= BYTES_PER_SECOND // 10, 5):
        print("the recording does not flow", file=sys.stderr)
        return 1
    if len(sys.argv) > 3 and sys.argv[2] == "--sound":
        if not wait_for(lambda: sounding(path), float(sys.argv[3])):
            print("the recording stays silent", file=sys.stderr)
            return 1
    ahead = None
    t0 = clock()
    while clock() - t0 < 0.25:
        now = clock()
        lead = size(path) / BYTES_PER_SECOND - now
        ahead = lead if ahead is None else max(ahead, lead)
        time.sleep(0.01)
    print(f"{clock() + ahead:.3f} {ahead:.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
