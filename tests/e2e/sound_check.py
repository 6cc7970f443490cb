#!/usr/bin/env python3
"""Checks a recording of the intro's sound output against the player's own render of the module.

    sound_check.py music RECORDING REFERENCE.wav --start S --key K [--figures FILE]
        The recording holds the module: its 10 ms loudness envelope, aligned second by second,
        correlates with the reference's where the recording sounds (dropouts allowed); the
        music never starts before tick 100 could have come after the process start (recording
        time S); and the recording falls silent after the key (time K) for good. Timing that
        depends on the machine's load (gaps, clicks, when the music starts against the first
        frame and the first picture, the last sound after the key) is printed as figures, and
        appended to FILE as "NAME VALUE" lines for the benchmark; it never fails the check.
    sound_check.py level RECORDING --from A --to B
        The recording is not silent between A and B (seconds of recording time).
    sound_check.py heard RECORDING
        Prints when the recording first sounds (seconds), or "none"; a coarse start for the two
        checks below when nothing else says where the music began.
    sound_check.py spectrum RECORDING REFERENCE.wav --from A [--seconds N]
        Coarsely, the recording is the module, whatever the timing: its spectrum over N seconds
        of sound from A, its dropouts taken out (log power in third-octave bands, 150 Hz-8 kHz),
        is the reference's over as many seconds from its start; at least half of N must be
        heard. For streams whose timing a test cannot hold (a program under Wine, a browser):
        dropouts and slips leave the spectrum as it is.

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

    def lost(self, t0, t1):
        return sum(min(b, t1) - max(a, t0) for a, b in self.spans if b > t0 and a < t1)


# Recognising the module: the aligned envelopes correlate at least this well where the
# recording sounds (any other music, noise or silence stays far below), over at least this
# share of the blocks where the module sounds.
RECOGNISED = 0.8
PRESENT = 0.5
# How far one second's alignment may move against the one before: a dropout delays all that
# follows by its length.
SLIP_MS = 150


def check_music(args):
    failures, figures = [], {}
    stalls = Stalls(args.stalls, args.offset)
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
    got_env, want_env, slips, holes, clicks, sounding = [], [], [], 0, 0, 0
    at = offset
    gain = None
    for k in range(span // 100):
        ref_seg = ref_env[k * 100 : (k + 1) * 100]
        best = (-2.0, 0)
        for d in range(-SLIP_MS, SLIP_MS + 1):
            seg = envelope(rec[(at + d * ms) * 2 : (at + d * ms + RATE) * 2])
            best = max(best, (correlation(seg, ref_seg), d))
        d = best[1]
        at += d * ms
        slips.append(d)
        seg = envelope(rec[at * 2 : (at + RATE) * 2])
        if gain is None:
            gain = sum(seg) / max(1e-9, sum(ref_seg))
        for got, want in zip(seg, ref_seg):
            if want * gain <= 5 * SILENT:
                continue
            sounding += 1
            if got < 0.25 * want * gain:
                holes += 1  # a dropout: left out of the likeness
            else:
                got_env.append(got)
                want_env.append(want)
        # A click is a jump between neighbouring samples far beyond anything the module holds
        # (after its first block: its first sample comes straight out of silence anyway).
        for i in range(1 if k == 0 else 0, 100):
            j = k * 100 + i
            want = max(max_step(ref_s, b * BLOCK) for b in range(max(0, j - 1), j + 2)) * gain
            if max_step(rec, at + i * BLOCK) > 1.5 * want + 0.02:
                clicks += 1
        at += RATE
    corr = correlation(got_env, want_env)
    present = len(got_env) / max(1, sounding)
    minutes = args.span / 60
    gaps = holes + sum(1 for d in slips if abs(d) > 1)
    print(f"music starts at {onset:.2f} s of the recording; level {gain:.2f} of the module's; "
          f"envelope correlation {corr:.3f} over the {present:.0%} of {args.span:.0f} s that "
          f"sounds; second by second slips (ms) {slips}; {holes} silent blocks; {clicks} clicks")
    figures["gaps_per_min"] = gaps / minutes
    figures["clicks_per_min"] = clicks / minutes
    figures["stalled_s_per_min"] = stalls.lost(onset, onset + args.span) / minutes
    if corr < RECOGNISED or present < PRESENT:
        failures.append(f"envelope correlation {corr:.3f} over {present:.0%} of the music: "
                        f"the recording is not the module")

    # The music starts on tick 100: never before 100 ticks of 16 ms after the process start
    # (less 20 ms for placing the start on the recording). A slow machine only starts it later.
    delay = onset - args.start
    print(f"music starts {delay:.2f} s after the process start")
    figures["start_after_exec_s"] = delay
    if delay < args.onset - 0.02:
        failures.append(f"the music starts {delay:.2f} s after the process start, before "
                        f"tick 100 could have come ({args.onset} s)")
    # The scene's clock starts with the first (black) frame on the screen: from there tick 100
    # comes after 1.6 s, and the sound output adds its latency (the server's own settings
    # included). Tick 101 shows the first picture 16 ms after tick 100 starts the music.
    if args.black is not None:
        since = onset - args.black - args.server_latency
        print(f"music starts {since:.3f} s after the screen turned black, less the server's "
              f"latency (±{args.black_error:.3f} s)")
        figures["start_after_black_s"] = since
    if args.frame is not None:
        print(f"music starts {onset - args.frame:+.3f} s from the first picture "
              f"(±{args.frame_error:.3f} s)")
        figures["start_from_picture_s"] = onset - args.frame

    # After the key the sound stops, for good: the recording's last second is silent.
    if args.key is not None:
        sounding_blocks = [i for i, e in enumerate(rec_env) if e > SILENT]
        last = max(sounding_blocks, default=0) / 100
        end = len(rec_env) / 100
        print(f"last sound {last - args.key:+.2f} s from the key; the recording ends "
              f"{end - args.key:.2f} s after it")
        figures["last_sound_after_key_s"] = last - args.key
        if end < args.key + 1.0:
            failures.append("the recording ends before the sound could be seen to stop")
        elif last > end - 1.0:
            failures.append(f"still sounding {last - args.key:.2f} s after the key, at the "
                            f"recording's end")
    for name, value in figures.items():
        print(f"figure: {name} {value:.3f}")
    if args.figures:
        with open(args.figures, "a") as f:
            for name, value in figures.items():
                f.write(f"{name} {value:.4f}\n")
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
    # Dropouts on a busy machine are allowed: the music must sound through most of it.
    if quiet > len(env) // 2:
        print("FAIL: the music does not play through that time", file=sys.stderr)
        return 1
    return 0


def check_heard(args):
    rec = read_raw(args.recording)
    step = BLOCK * 2
    for i in range(0, len(rec) - step + 1, step):
        b = rec[i : i + step]
        if (audioop.max(b.tobytes(), 2) if audioop else max(map(abs, b))) > 300:
            print(f"{i / (2 * RATE):.2f}")
            return 0
    print("none")
    return 0


# Tells the module from noise (0.02) and from the module 6 % off pitch (0.992, starved 0.991): a
# player's recording of it measured 0.9997-0.9998, also one that ran dry 44 times in ten seconds.
SPECTRUM_LIKENESS = 0.997


def check_spectrum(args):
    import numpy as np

    def bands(x, n=8192):
        window = np.hanning(n)
        parts = [x[i : i + n] * window for i in range(0, len(x) - n, n // 2)]
        parts = [p for p in parts if np.sqrt((p**2).mean()) > 0.003]
        if not parts:
            return None
        power = np.mean([np.abs(np.fft.rfft(p)) ** 2 for p in parts], 0)
        f = np.fft.rfftfreq(n, 1 / RATE)
        edges = np.geomspace(150, 8000, 37)
        return np.log10([power[(f >= lo) & (f < hi)].mean() + 1e-12
                         for lo, hi in zip(edges[:-1], edges[1:])])

    def mono(s):
        return np.asarray(s, dtype=float).reshape(-1, 2).mean(1) / 32768

    # The recording from A with its dropouts (silent 10 ms blocks) taken out: a starved stream
    # leaves many short gaps, whose edges would add clicks to the spectrum that are not the
    # music's. What remains is the music in its order, as much of it as was heard.
    def sound_of(x):
        blocks = x[: len(x) // BLOCK * BLOCK].reshape(-1, BLOCK)
        sounding = np.sqrt((blocks**2).mean(1)) > SILENT
        return blocks[sounding].reshape(-1), int((~sounding).sum()), len(blocks) / 100

    heard, gaps, span = sound_of(mono(read_raw(args.recording))[int(args.from_ * RATE) :])
    heard = heard[: int(args.seconds * RATE)]
    print(f"{len(heard) / RATE:.2f} s of sound from {args.from_:.2f} s "
          f"({gaps} silent blocks in {span:.2f} s left out)")
    if len(heard) < args.seconds * RATE / 2:
        print(f"FAIL: the recording holds {len(heard) / RATE:.2f} s of sound "
              f"from {args.from_:.2f} s, less than half of {args.seconds:g}", file=sys.stderr)
        return 1
    # The module's own rests are left out of it alike.
    ref = sound_of(mono(read_wav(args.reference, 2 * args.seconds)))[0][: len(heard)]
    a, b = bands(heard), bands(ref)
    if a is None:
        print("FAIL: the recording is silent there", file=sys.stderr)
        return 1
    likeness = np.corrcoef(a, b)[0, 1]
    print(f"spectrum likeness to the module: {likeness:.4f}")
    if likeness < SPECTRUM_LIKENESS:
        print(f"FAIL: the recording is not the module ({likeness:.4f} < {SPECTRUM_LIKENESS})",
              file=sys.stderr)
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
    m.add_argument("--onset", type=float, default=1.6,
                   help="earliest start after the process start (tick 100's time)")
    m.add_argument("--stalls", help="late wake-ups written by stalls.py")
    m.add_argument("--figures", help="file to append the measured timing figures to")
    m.add_argument("--offset", type=float, default=0.0,
                   help="recording time minus wall-clock time, as recpos.py prints it")
    lv = sub.add_parser("level")
    lv.add_argument("recording")
    lv.add_argument("--from", dest="from_", type=float, required=True)
    lv.add_argument("--to", type=float, required=True)
    hd = sub.add_parser("heard")
    hd.add_argument("recording")
    sp = sub.add_parser("spectrum")
    sp.add_argument("recording")
    sp.add_argument("reference")
    sp.add_argument("--from", dest="from_", type=float, required=True)
    sp.add_argument("--seconds", type=float, default=10.0)
    args = p.parse_args()
    checks = {"music": check_music, "level": check_level, "heard": check_heard,
              "spectrum": check_spectrum}
    return checks[args.what](args)


if __name__ == "__main__":
    sys.exit(main())
