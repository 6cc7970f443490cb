#!/usr/bin/env python3
"""The coarse sound checks tell the module from what it is not, with dropouts allowed.

    test_sound_check.py MODWAV MODULE

Recordings are made from modwav's render of the module, as a recorder would write them: raw
16-bit stereo at 44.1 kHz, after 1.3 s of silence.
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100
HERE = os.path.dirname(os.path.abspath(__file__))
LEAD = int(1.3 * RATE)


def dropouts(x):
    x = x.copy()
    for k in range(1, len(x) // RATE):
        x[k * RATE : k * RATE + int(0.06 * RATE)] = 0
    return x


def starved(x):
    """A stream starved often: a 20 ms gap every 100 ms."""
    x = x.copy()
    for k in range(0, len(x) - RATE // 50, RATE // 10):
        x[k : k + RATE // 50] = 0
    return x


def off_pitch(x):
    return x[(np.arange(int(len(x) / 1.06)) * 1.06).astype(int)]


def noise(x):
    return (np.random.default_rng(1).normal(0, 3000, x.shape)).astype("<i2")


# name, how the recording is made from the render, when sound is heard, spectrum verdict
CASES = [
    ("the module", lambda x: x, "1.30", 0),
    ("the module with a 60 ms dropout every second", dropouts, "1.30", 0),
    ("the module starved, a 20 ms gap every 100 ms", starved, "1.32", 0),
    ("the module 6 % off pitch", off_pitch, "1.30", 1),
    ("the module 6 % off pitch, starved", lambda x: starved(off_pitch(x)), "1.32", 1),
    ("noise", noise, "1.30", 1),
    ("silence", np.zeros_like, "none", None),
]


def run(*args):
    p = subprocess.run([sys.executable, os.path.join(HERE, "sound_check.py"), *args],
                       capture_output=True, text=True)
    return p.returncode, p.stdout.strip()


def main():
    modwav, module = sys.argv[1:3]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        ref = os.path.join(tmp, "reference.wav")
        subprocess.run([modwav, module, ref, "0.15"], check=True, stdout=subprocess.DEVNULL)
        with wave.open(ref) as w:
            render = np.frombuffer(w.readframes(w.getnframes()), "<i2").reshape(-1, 2)
        for name, make, heard, verdict in CASES:
            rec = os.path.join(tmp, "rec.raw")
            body = make(render[: 16 * RATE])
            np.concatenate([np.zeros((LEAD, 2), "<i2"), body]).astype("<i2").tofile(rec)
            status, got = run("heard", rec)
            ok = status == 0 and got == heard
            result = ""
            status = None
            if verdict is not None:
                status, result = run("spectrum", rec, ref, "--from", got, "--seconds", "10")
                ok = ok and status == verdict
            print(f"{'ok' if ok else 'FAIL'}: {name}: heard {got}, spectrum {status} ({result})")
            failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
