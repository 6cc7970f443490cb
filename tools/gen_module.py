#!/usr/bin/env python3
"""Builds assets/module.mod, the intro's music, from tools/module_score.txt.

The score is tracker text (one row per line); the instruments are synthesised
here as 8-bit signed samples. Output is a 4-channel "M.K." module, byte for byte
the same on every run: no clock, no global random state, fixed noise seeds.

Usage: gen_module.py [--score FILE] [--out FILE]
"""
import argparse
import math
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
DEFAULT_SCORE = HERE / "module_score.txt"
DEFAULT_OUT = HERE.parent / "assets" / "module.mod"

CHANNELS = 4
ROWS = 64
SLOTS = 31

# Amiga periods, finetune 0, C-1 .. B-3. Nothing outside this table is written:
# players disagree about notes above B-3.
NOTE_NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]
PERIODS = [
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
]
NOTE_INDEX = {f"{n}{o}": (o - 1) * 12 + i for o in (1, 2, 3) for i, n in enumerate(NOTE_NAMES)}

# Only these commands appear: arpeggio, tone portamento, vibrato, sample offset, volume
# slide, set volume and, of the extended ones, retrigger, note cut and note delay. Speed,
# break, pattern loop and pattern delay would change the pass length. One position jump may
# end the pass (check_loop): where the tune goes on after it.
ALLOWED_EFFECTS = set("03469ABCE")
ALLOWED_EXTENDED = {0x9: "retrigger", 0xC: "note cut", 0xD: "note delay"}

# Kick and snare are drawn for playback at C-3 (period 214); hats and crash for A-3
# (period 127), so they reach up to 14 kHz.
DRUM_RATE = 3546894.6 / 214
METAL_RATE = 3546894.6 / 127


# --- Sample synthesis -------------------------------------------------------------------

class Noise:
    """Small LCG, so the noise never depends on the Python version."""

    def __init__(self, seed):
        self.state = seed & 0x7FFFFFFF

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) / float(1 << 22) - 1.0  # -1 .. 1


def to_int8(values, peak):
    """Scale so the loudest point is `peak` (of 127) and round."""
    top = max(abs(v) for v in values) or 1.0
    k = peak / top
    return [max(-127, min(127, int(round(v * k)))) for v in values]


def saw_bl(x, harmonics, weight=lambda k: 1.0):
    return sum(weight(k) * math.sin(k * x) / k for k in range(1, harmonics + 1))


def pulse_bl(x, width, harmonics):
    # A pulse is the difference of two saws shifted by the pulse width.
    return saw_bl(x, harmonics) - saw_bl(x - 2 * math.pi * width, harmonics)


def fade_in(values, n):
    for i in range(min(n, len(values))):
        values[i] *= i / n
    return values


def fade_out(values, n):
    L = len(values)
    for i in range(min(n, L)):
        values[L - 1 - i] *= i / n
    return values


def bass_harmonic(k, bright):
    """Harmonics 2 to 8 close under the fundamental (7 to 8 dB), the next ones falling
    slowly to about 2 kHz at A-2: most of the line's energy lies where small speakers and
    the ear are keen. `bright` lifts the top further for the pluck's attack."""
    if k == 1:
        return 1.0
    if k <= 8:
        return 0.45 - 0.006 * (k - 2)
    top = 14.0 + 10.0 * bright
    return 0.41 * (8 / k) ** 0.7 / (1.0 + (k / top) ** 4)


def make_bass():
    """Plucked bright buzz, an octave above where a sub bass would sit so that laptops play
    its fundamental, over a soft sine an octave below it for the speakers that reach that
    low: the top falls back over 12 cycles, then one cycle loops. Spread phases keep the
    buzz's peaks low, so it plays loud within the sample's headroom."""
    cycle, attack, harmonics, sub = 128, 12, 30, 0.3
    out = []
    for c in range(attack + 1):
        for i in range(cycle):
            t = min(1.0, (c * cycle + i) / (attack * cycle))
            amp = 0.8 + 0.2 * (1.0 - t) ** 2
            x = 2 * math.pi * i / cycle
            buzz = sum(bass_harmonic(k, (1.0 - t) ** 2) *
                       math.sin(2 * k * x + math.pi * k * (k - 1) / harmonics)
                       for k in range(1, harmonics + 1))
            out.append(amp * (buzz + sub * math.sin(x)))
    fade_in(out, 12)
    return to_int8(out, 100), attack * cycle, cycle


def make_lead():
    """Two pulses, the second one cycle faster over the loop: a slow chorus beat."""
    cycle, attack, loop_cycles = 32, 8, 256
    loop_start = attack * cycle
    out = []
    for n in range((attack + loop_cycles) * cycle):
        x1 = 2 * math.pi * n / cycle
        # Second oscillator makes loop_cycles + 1 turns per loop, so the loop is seamless.
        x2 = 2 * math.pi * (n - loop_start) * (loop_cycles + 1) / (loop_cycles * cycle)
        t = min(1.0, n / loop_start)
        amp = 0.82 + 0.18 * (1.0 - t) ** 2
        v = 0.6 * pulse_bl(x1, 0.30, 11) + 0.4 * pulse_bl(x2 + 1.0, 0.30, 11)
        out.append(amp * v)
    fade_in(out, 16)
    return to_int8(out, 86), loop_start, loop_cycles * cycle


def make_chord():
    """Thin pulse pluck for arpeggios, a quarter wide; the held part loops with a slight
    pulse-width sweep so the stabs do not sound frozen."""
    cycle, attack, loop_cycles = 64, 16, 32
    loop_start = attack * cycle
    out = []
    for n in range((attack + loop_cycles) * cycle):
        if n < loop_start:
            amp = 0.5 + 0.5 * math.exp(-4.0 * n / loop_start)
            width = 0.25
        else:
            amp = 0.5 + 0.5 * math.exp(-4.0)
            phase = 2 * math.pi * (n - loop_start) / (loop_cycles * cycle)
            width = 0.25 - 0.03 * math.sin(phase)  # 0.22 .. 0.28 and back
        out.append(amp * pulse_bl(2 * math.pi * n / cycle, width, 15))
    fade_in(out, 16)
    return to_int8(out, 96), loop_start, loop_cycles * cycle


def make_counter():
    """Soft voice for the counter-line under the lead: a rounded square with few harmonics,
    drawn like the lead (32 bytes a cycle) so the two share the score's pitches."""
    cycle, attack, loop_cycles = 32, 8, 64
    loop_start = attack * cycle
    out = []
    for n in range((attack + loop_cycles) * cycle):
        x = 2 * math.pi * n / cycle
        t = min(1.0, n / loop_start)
        amp = 0.85 + 0.15 * (1.0 - t) ** 2
        out.append(amp * (math.sin(x) + math.sin(3 * x) / 5 + math.sin(5 * x) / 14))
    fade_in(out, 16)
    return to_int8(out, 96), loop_start, loop_cycles * cycle


def kick_wave(seconds, rate, seed=0x4B1C):
    """A 4 ms click of noise, then a near-square sine that sweeps down from 330 Hz, holds
    for 45 ms and falls 20 dB within the next 55 ms: the click carries on small speakers and
    the body punches without booming under the bass."""
    noise = Noise(seed)
    out, phase, last = [], 0.0, 0.0
    for n in range(int(seconds * rate)):
        t = n / rate
        freq = 48.0 + 282.0 * math.exp(-t / 0.012)
        phase += 2 * math.pi * freq / rate
        env = 1.0 if t < 0.045 else math.exp(-(t - 0.045) / 0.024)
        body = math.tanh(4.0 * math.sin(phase)) * env
        # Differenced noise puts the click's energy above 1 kHz; it gives way to the body.
        grain = noise.next()
        click = max(-1.0, min(1.0, 0.7 * (grain - last)))
        last = grain
        w = 1.0 if t < 0.002 else max(0.0, 1.0 - (t - 0.002) / 0.002)
        out.append(w * click + (1.0 - 0.6 * w) * body)
    return out


def make_kick():
    out = kick_wave(0.16, DRUM_RATE)
    fade_out(out, int(0.03 * DRUM_RATE))
    return to_int8([0.0, 0.0] + out, 100), 0, 2


def highpass(values, a=0.7):
    out, prev_x, prev_y = [], 0.0, 0.0
    for x in values:
        y = a * (prev_y + x - prev_x)
        out.append(y)
        prev_x, prev_y = x, y
    return out


def make_snare():
    """Tone and noise, pushed into a soft clip so it stands as tall as the kick."""
    noise = Noise(0x5EED)
    n = int(0.2 * DRUM_RATE)
    raw = [noise.next() for _ in range(n)]
    hp = highpass(raw, 0.6)
    out, phase = [], 0.0
    for i in range(n):
        t = i / DRUM_RATE
        phase += 2 * math.pi * (185.0 + 70.0 * math.exp(-t / 0.01)) / DRUM_RATE
        tone = 0.8 * math.sin(phase) * math.exp(-t / 0.05)
        out.append(math.tanh(2.2 * (tone + 0.9 * hp[i] * math.exp(-t / 0.07))))
    fade_in(out, 4)
    fade_out(out, int(0.03 * DRUM_RATE))
    return to_int8([0.0, 0.0] + out, 100), 0, 2


def metal(seconds, decay, seed):
    """Noise over a cluster of detuned squares: a cymbal's metallic ring."""
    noise = Noise(seed)
    n = int(seconds * METAL_RATE)
    freqs = [2050.0, 2780.0, 3310.0, 4160.0, 5270.0, 6010.0, 7350.0, 8870.0]
    raw = []
    for i in range(n):
        t = i / METAL_RATE
        sq = sum(1.0 if math.sin(2 * math.pi * f * t) >= 0 else -1.0 for f in freqs) / len(freqs)
        raw.append(0.5 * sq + noise.next())
    hp = highpass(highpass(raw, 0.7), 0.7)
    return [v * math.exp(-(i / METAL_RATE) / decay) for i, v in enumerate(hp)]


def make_hat():
    out = metal(0.08, 0.028, 0x4A7)
    fade_in(out, 3)
    fade_out(out, int(0.015 * METAL_RATE))
    return to_int8([0.0, 0.0] + out, 90), 0, 2


def make_open_hat():
    out = metal(0.22, 0.07, 0x0FE7)
    fade_in(out, 3)
    fade_out(out, int(0.05 * METAL_RATE))
    return to_int8([0.0, 0.0] + out, 90), 0, 2


def make_crash():
    """Crash over a kick in one sample, so a section can open on both from one channel."""
    cym = metal(0.85, 0.3, 0xC0A5)
    kick = kick_wave(0.16, METAL_RATE)
    out = [0.55 * c for c in cym]
    for i, k in enumerate(kick):
        out[i] += k * (1.0 - i / len(kick)) ** 0.5
    fade_in(out, 4)
    fade_out(out, int(0.2 * METAL_RATE))
    return to_int8([0.0, 0.0] + out, 100), 0, 2


# Slot number -> (name, builder, default volume). Volumes set the mix balance.
INSTRUMENTS = {
    1: ("bass", make_bass, 52),
    2: ("lead", make_lead, 50),
    3: ("chord", make_chord, 32),
    4: ("kick", make_kick, 64),
    5: ("snare", make_snare, 64),
    6: ("hihat", make_hat, 64),
    7: ("open hihat", make_open_hat, 36),
    8: ("crash", make_crash, 52),
    9: ("counter", make_counter, 40),
}


# --- Score ------------------------------------------------------------------------------

class ScoreError(Exception):
    pass


CELL_RE = re.compile(r"^(---|[A-G][-#][1-3])\s+(\.\.|\d\d)\s+(\.\.\.|[0-9A-F][0-9A-F]{2})$")


def parse_cell(text, where):
    m = CELL_RE.match(text.strip())
    if not m:
        raise ScoreError(f"{where}: bad cell '{text.strip()}'")
    note_s, inst_s, fx_s = m.groups()
    note = None
    if note_s != "---":
        if note_s not in NOTE_INDEX:
            raise ScoreError(f"{where}: unknown note {note_s}")
        note = NOTE_INDEX[note_s]
    inst = 0 if inst_s == ".." else int(inst_s)
    if inst and inst not in INSTRUMENTS:
        raise ScoreError(f"{where}: instrument {inst} is not defined")
    cmd, param = 0, 0
    if fx_s != "...":
        if fx_s[0] not in ALLOWED_EFFECTS:
            raise ScoreError(f"{where}: effect {fx_s[0]} is not allowed")
        cmd, param = int(fx_s[0], 16), int(fx_s[1:], 16)
        if cmd == 0xE and param >> 4 not in ALLOWED_EXTENDED:
            raise ScoreError(f"{where}: effect E{param >> 4:X} is not allowed")
    return note, inst, cmd, param


def parse_score(text):
    """Returns (title, order, {pattern number: [64 rows of 4 cells]})."""
    title, order, patterns, current = None, None, {}, None
    for lineno, raw in enumerate(text.splitlines(), 1):
        line = raw.rstrip()
        # Comments take whole lines only: '#' is also the sharp in note names.
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        where = f"line {lineno}"
        words = line.split()
        if words[0] == "title":
            title = line.split(None, 1)[1].strip()
        elif words[0] == "order":
            order = [int(w) for w in words[1:]]
        elif words[0] == "pattern":
            num = int(words[1].rstrip(":"))
            if num in patterns:
                raise ScoreError(f"{where}: pattern {num} given twice")
            current = patterns[num] = []
        else:
            parts = line.split("|")
            if current is None or len(parts) < CHANNELS + 1:
                raise ScoreError(f"{where}: row outside a pattern or short of channels")
            row = int(parts[0])
            if row != len(current):
                raise ScoreError(f"{where}: row {row} out of sequence")
            current.append([parse_cell(parts[1 + c], f"{where} ch{c + 1}")
                            for c in range(CHANNELS)])
    if title is None or order is None:
        raise ScoreError("score needs a title and an order line")
    for num, rows in patterns.items():
        if len(rows) != ROWS:
            raise ScoreError(f"pattern {num} has {len(rows)} rows, not {ROWS}")
    if sorted(patterns) != list(range(len(patterns))):
        raise ScoreError("patterns must be numbered 0..n-1 without gaps")
    if not 1 <= len(order) <= 128 or any(p not in patterns for p in order):
        raise ScoreError("order list refers to a missing pattern or has a bad length")
    if set(order) != set(patterns):
        raise ScoreError("a pattern is never played")
    check_loop(order, patterns)
    check_range(order, patterns)
    return title, order, patterns


def check_loop(order, patterns):
    """A position jump only on the last row of the last position, back to an earlier one,
    in a pattern played nowhere else: a pass is still the whole order list once."""
    last = order[-1]
    for num, rows in patterns.items():
        for r, row in enumerate(rows):
            for c, (_note, _inst, cmd, param) in enumerate(row):
                if cmd != 0xB:
                    continue
                where = f"pattern {num} row {r} ch{c + 1}"
                if num != last or r != ROWS - 1 or order.count(num) != 1:
                    raise ScoreError(f"{where}: a position jump may only end the last position")
                if param >= len(order) - 1:
                    raise ScoreError(f"{where}: the jump must go back to an earlier position")


def check_range(order, patterns):
    """Every note, and every arpeggio step above the note a channel holds, stays within B-3."""
    held = [None] * CHANNELS
    # Two passes: the loop carries the last held notes into the first rows.
    for pos, num in enumerate(order + order):
        for r, row in enumerate(patterns[num]):
            for c, (note, _inst, cmd, param) in enumerate(row):
                if note is not None:
                    held[c] = note
                if cmd == 0 and param:
                    top = max(param >> 4, param & 15)
                    if held[c] is None or held[c] + top >= len(PERIODS):
                        raise ScoreError(f"position {pos % len(order)} row {r} ch{c + 1}: "
                                         "arpeggio beyond B-3")


# --- Module writer ----------------------------------------------------------------------

def build_module(title, order, patterns):
    samples = {}
    for slot, (name, builder, volume) in INSTRUMENTS.items():
        data, loop_start, loop_len = builder()
        if len(data) % 2:
            data.append(0)
        samples[slot] = (name, data, volume, loop_start, loop_len)

    out = bytearray(title.encode("ascii")[:20].ljust(20, b"\0"))
    for slot in range(1, SLOTS + 1):
        if slot in samples:
            name, data, volume, loop_start, loop_len = samples[slot]
            header = name.encode("ascii")[:22].ljust(22, b"\0")
            header += (len(data) // 2).to_bytes(2, "big")
            header += bytes([0, volume])
            header += (loop_start // 2).to_bytes(2, "big") + (loop_len // 2).to_bytes(2, "big")
        else:
            header = bytes(22) + bytes([0, 0, 0, 0, 0, 0, 0, 1])
        out += header
    out += bytes([len(order), 127])
    out += bytes(order).ljust(128, b"\0")
    out += b"M.K."
    assert len(out) == 1084

    for num in range(max(order) + 1):
        for row in patterns[num]:
            for note, inst, cmd, param in row:
                period = 0 if note is None else PERIODS[note]
                out += bytes([(inst & 0xF0) | (period >> 8), period & 0xFF,
                              ((inst & 0x0F) << 4) | cmd, param])
    for slot in sorted(samples):
        out += bytes(v & 0xFF for v in samples[slot][1])
    return bytes(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--score", type=pathlib.Path, default=DEFAULT_SCORE)
    ap.add_argument("--out", type=pathlib.Path, default=DEFAULT_OUT)
    args = ap.parse_args(argv)
    try:
        title, order, patterns = parse_score(args.score.read_text())
    except ScoreError as e:
        print(f"{args.score}: {e}", file=sys.stderr)
        return 1
    data = build_module(title, order, patterns)
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_bytes(data)
    seconds = len(order) * ROWS * 6 * 2.5 / 125
    print(f"{args.out}: {len(data)} bytes, {len(order)} positions, {seconds:.2f} s per pass")
    return 0


if __name__ == "__main__":
    sys.exit(main())
