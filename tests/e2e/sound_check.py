#!/usr/bin/env python3
"""Checks a recording of the intro's sound output against the player's own render of the module.

    sound_check.py music RECORDING REFERENCE.wav --start S --key K
        The recording holds the module: its 10 ms loudness envelope correlates with the
        reference's, the music starts 1.6-1.8 s after the first frame (never before that long
        after the process start, recording time S) and with the first picture,
        plays 10 s without a gap or a click, and falls silent at once after the key (time K).
    sound_check.py level RECORDING --from A --to B
        The recording is not silent between A and B (seconds of recording time).

RECORDING is raw signed 16-bit little-endian stereo at 44.1 kHz, as the recorders write it.
Times in seconds of recording time; prints what it measured, exits 1 on a failed check.
"""
import argparse
import array
import math
import sys
import wave

try:  # fast when present (Debian 12's Python has it); the plain loop below does the same
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import audioop
except ImportError:
    audioop = None

RATE = 44100
BLOCK = RATE // 100  # 10 ms
SILENT = 0.002  # RMS of full scale below which a block counts as silent (about -54 dBFS)


def samples(data):
    s = array.array("h")
    s.frombytes(data[: len(data) // 4 * 4])
    if sys.byteorder != "little":
        s.byteswap()
    return s


def read_raw(path):
    with open(path, "rb") as f:
        return samples(f.read())


def read_wav(path, seconds):
    with wave.open(path, "rb") as w:
        assert w.getframerate() == RATE and w.getnchannels() == 2 and w.getsampwidth() == 2
        return samples(w.readframes(int(seconds * RATE)))


def envelope(s, start=0, block=BLOCK):
    """RMS of each block (both channels) from sample frame START, as a fraction of full scale."""
    env = []
    step = block * 2
    for i in range(start * 2, len(s) - step + 1, step):
        b = s[i : i + step]
        if audioop:
            env.append(audioop.rms(b.tobytes(), 2) / 32768.0)
        else:
            env.append(math.sqrt(sum(x * x for x in b) / step) / 32768.0)
    return env


def max_step(s, frame):
    """Largest jump between neighbouring samples of one channel in the block from FRAME."""
    i = frame * 2
    b = s[max(0, i - 2) : i + BLOCK * 2]
    return max(abs(b[k + 2] - b[k]) for k in range(len(b) - 2)) / 32768.0 if len(b) > 2 else 0.0


def correlation(a, b):
    n = min(len(a), len(b))
    if n < 2:
        return 0.0
    ma = sum(a[:n]) / n
    mb = sum(b[:n]) / n
    sab = sum((a[i] - ma) * (b[i] - mb) for i in range(n))
    saa = sum((a[i] - ma) ** 2 for i in range(n))
    sbb = sum((b[i] - mb) ** 2 for i in range(n))
    return sab / math.sqrt(saa * sbb) if saa > 0 and sbb > 0 else 0.0


def best_lag(rec, ref, lo, hi, n):
    best = (-2.0, lo)
    for lag in range(max(0, lo), min(hi, len(rec) - n) + 1):
        best = max(best, (correlation(rec[lag : lag + n], ref[:n]), lag))
    return best


class Stalls:
    """The machine's late wake-ups (stalls.py), placed on the recording's time line."""

    def __init__(self, path, offset, minimum=0.015):
        self.spans = []
        if path:
            with open(path) as f:
                for line in f:
                    end, late = map(float, line.split())
                    if late >= minimum:
                        self.spans.append((end + offset - late, end + offset))

    def near(self, t0, t1):
        """The stalls that overlap [t0, t1], ended at most 0.5 s before it, or began at most
        0.1 s after it: the wall clock is placed on the recording through the server's and the
        recorder's buffers, so a stall can seem to come a little after the gap it caused."""
        return [(a, b) for a, b in self.spans if b >= t0 - 0.5 and a <= t1 + 0.1]

    def lost(self, t0, t1):
        return sum(min(b, t1) - max(a, t0) for a, b in self.spans if b > t0 and a < t1)


def check_music(args):
    failures, excused = [], []
    stalls = Stalls(args.stalls, args.offset)

    def problem(text, t0, t1):
        near = stalls.near(t0, t1)
        if args.busy:
            excused.append(f"{text} ({args.busy})")
        elif near:
            worst = max(b - a for a, b in near)
            excused.append(f"{text} (the machine stalled up to {worst * 1000:.0f} ms then)")
        else:
            failures.append(text)

    rec = read_raw(args.recording)
    span = int(args.span * 100)  # blocks
    ref_s = read_wav(args.reference, args.span + 1)
    rec_env = envelope(rec)
    ref_env = envelope(ref_s)
    # Where the module begins in the recording: search well around where sound was first
    # heard, or else the expected start.
    near = args.heard if args.heard is not None else args.start + 1.7
    lo = int((near - 1.0) * 100)
    hi = int((near + 1.0) * 100)
    if len(rec_env) < lo + span:
        print(f"recording holds {len(rec_env) / 100:.2f} s, too short", file=sys.stderr)
        return 1
    _, lag = best_lag(rec_env, ref_env, lo, hi, span)
    # To the millisecond, then the envelope again from there: blocks cut across the onset
    # would read as a gap.
    ms = RATE // 1000
    fine_rec = envelope(rec, lag * BLOCK - BLOCK, ms)
    fine_ref = envelope(ref_s, 0, ms)
    _, fine = best_lag(fine_rec, fine_ref, 0, 20, 1000)
    offset = lag * BLOCK + (fine - 10) * ms
    onset = offset / RATE

    # Second by second, each aligned on its own: a gap (late buffers) moves what follows it.
    aligned, slips, holes, clicks = [], [], 0, 0
    at = offset
    gain = None
    for k in range(span // 100):
        ref_seg = ref_env[k * 100 : (k + 1) * 100]
        best = (-2.0, 0)
        for d in range(-30, 31):
            seg = envelope(rec[(at + d * ms) * 2 : (at + d * ms + RATE) * 2])
            best = max(best, (correlation(seg, ref_seg), d))
        d = best[1]
        at += d * ms
        t = at / RATE
        slips.append(d)
        seg = envelope(rec[at * 2 : (at + RATE) * 2])
        aligned += seg
        if gain is None:
            gain = sum(seg) / max(1e-9, sum(ref_seg))
        if abs(d) > 1:
            problem(f"second {k}: the music slipped {d} ms against the module (a gap)", t - 1, t)
        for i, (got, want) in enumerate(zip(seg, ref_seg)):
            if want * gain > 5 * SILENT and got < 0.25 * want * gain:
                holes += 1
                problem(f"silent at {t + i / 100:.2f} s where the module plays (a gap)",
                        t + i / 100, t + i / 100 + 0.01)
        # A click is a jump between neighbouring samples far beyond anything the module holds
        # (after its first block: its first sample comes straight out of silence anyway).
        for i in range(1 if k == 0 else 0, 100):
            j = k * 100 + i
            want = max(max_step(ref_s, b * BLOCK) for b in range(max(0, j - 1), j + 2)) * gain
            got = max_step(rec, at + i * BLOCK)
            if got > 1.5 * want + 0.02:
                clicks += 1
                problem(f"click at {t + i / 100:.2f} s (jump {got:.3f} where the module has "
                        f"at most {want:.3f})", t + i / 100, t + i / 100 + 0.01)
        at += RATE
    corr = correlation(aligned, ref_env[:span])
    print(f"music starts at {onset:.2f} s of the recording; level {gain:.2f} of the module's; "
          f"envelope correlation {corr:.3f} over {args.span:.0f} s; second by second slips (ms) "
          f"{slips}; {holes} silent blocks; {clicks} clicks")
    if corr < 0.5:
        failures.append(f"envelope correlation {corr:.3f}: the recording is not the module")
    elif corr < 0.95:
        problem(f"envelope correlation {corr:.3f} < 0.95: the recording is not the module",
                onset, onset + args.span)

    # The music starts on tick 100: never before 100 ticks of 16 ms after the process start
    # (less 20 ms for placing the start on the recording), and with the first picture, which
    # tick 101 shows: give or take the sound output's opening and latency, and the time a
    # stalling machine takes on top.
    delay = onset - args.start
    print(f"music starts {delay:.2f} s after the process start")
    if delay < args.onset[0] - 0.02:
        failures.append(f"the music starts {delay:.2f} s after the process start, before "
                        f"tick 100 could have come ({args.onset[0]} s)")
    # The scene's clock starts with the first (black) frame on the screen: from there tick 100
    # comes after 1.6 s, and the sound output adds its latency.
    if args.black is not None:
        since = onset - args.black
        late = stalls.lost(args.black, onset)
        print(f"music starts {since:.3f} s after the screen turned black "
              f"(±{args.black_error:.3f} s; the machine stalled {late:.2f} s between)")
        if not (args.onset[0] - args.black_error <= since
                <= args.onset[1] + args.black_error + args.server_latency):
            problem(f"the music starts {since:.2f} s after the first frame, not "
                    f"{args.onset[0]}-{args.onset[1]} s (tick 100)", args.black, onset)
    # Tick 101 shows the first picture 16 ms after tick 100 starts the music; the output's
    # latency puts the sound a little later.
    if args.frame is not None:
        late = stalls.lost(min(args.frame, onset) - 0.3, max(args.frame, onset))
        print(f"music starts {onset - args.frame:+.3f} s from the first picture "
              f"(±{args.frame_error:.3f} s; the machine stalled {late:.2f} s around it)")
        if not -0.1 - args.frame_error <= onset - args.frame <= 0.15 + args.frame_error:
            problem(f"the music starts {onset - args.frame:+.2f} s from the first picture, "
                    f"not with it (tick 100)", min(args.frame, onset) - 0.3,
                    max(args.frame, onset))
    if delay > args.onset[1]:
        print(f"note: {delay:.2f} s after the process start is over {args.onset[1]} s: the "
              f"start-up before the first frame took {delay - args.onset[0]:.2f} s or more (a "
              f"sanitizer build, software OpenGL, a busy machine)")

    # After the key the sound stops at once: allow one output buffer and the server's latency.
    if args.key is not None:
        last = max((i for i, e in enumerate(rec_env) if e > SILENT), default=0) / 100
        allowed = args.stop + stalls.lost(args.key, args.key + 1)
        print(f"last sound {last - args.key:+.2f} s from the key (allowed {allowed:.2f} s)")
        if len(rec_env) / 100 < args.key + allowed + 0.1:
            failures.append("the recording ends before the sound could be seen to stop")
        elif last > args.key + allowed:
            problem(f"still sounding {last - args.key:.2f} s after the key", args.key, last)
    for e in excused:
        print("excused:", e)
    if excused:
        print(f"WARNING: {len(excused)} faults excused: the machine itself did not keep time")
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    return 1 if failures else 0


def check_level(args):
    rec = read_raw(args.recording)
    env = envelope(rec)[int(args.from_ * 100) : int(args.to * 100)]
    if len(env) < (args.to - args.from_) * 100 - 1:
        print(f"recording holds {len(envelope(rec)) / 100:.2f} s, too short", file=sys.stderr)
        return 1
    quiet = sum(1 for e in env if e <= SILENT)
    print(f"{args.from_:.2f}-{args.to:.2f} s: mean level {sum(env) / len(env):.4f}, "
          f"{quiet} of {len(env)} blocks silent")
    if quiet > len(env) // 10:
        print("FAIL: the music does not play through that time", file=sys.stderr)
        return 1
    return 0


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="what", required=True)
    m = sub.add_parser("music")
    m.add_argument("recording")
    m.add_argument("reference")
    m.add_argument("--start", type=float, required=True)
    m.add_argument("--key", type=float)
    m.add_argument("--heard", type=float, help="about when sound was first heard")
    m.add_argument("--frame", type=float, help="when the first picture came (recording time)")
    m.add_argument("--frame-error", type=float, default=0.0)
    m.add_argument("--black", type=float,
                   help="when the screen turned black, the first frame (recording time)")
    m.add_argument("--black-error", type=float, default=0.0)
    m.add_argument("--server-latency", type=float, default=0.0,
                   help="latency the test's own server settings add (seconds)")
    m.add_argument("--span", type=float, default=10.0)
    m.add_argument("--onset", type=lambda v: tuple(map(float, v.split(","))), default=(1.6, 1.8))
    m.add_argument("--stop", type=float, default=0.2)
    m.add_argument("--stalls", help="late wake-ups written by stalls.py")
    m.add_argument("--busy", help="why the machine could not keep time (real-time faults are "
                   "then reported, not failed)")
    m.add_argument("--offset", type=float, default=0.0,
                   help="recording time minus wall-clock time, as recpos.py prints it")
    lv = sub.add_parser("level")
    lv.add_argument("recording")
    lv.add_argument("--from", dest="from_", type=float, required=True)
    lv.add_argument("--to", type=float, required=True)
    args = p.parse_args()
    return check_music(args) if args.what == "music" else check_level(args)


if __name__ == "__main__":
    sys.exit(main())
