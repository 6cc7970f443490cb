#!/usr/bin/env python3
"""Measures the intro's tune: its shape, repetition, voices, drums and balance.

Levels come from renders of the module through modwav (the intro's own replay settings),
filtered by sox; everything else comes from the module's pattern data. Section roles
(intro, A, B, breakdown, climax, ...) are the first word of each pattern's title in the
score. Prints a Markdown table of the figures, or JSON with --json.

Usage: tune_figures.py --modwav PATH [--module FILE] [--score FILE] [--json]
"""
import argparse
import array
import cmath
import json
import math
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
RATE = 44100
SPEED = 6
TICK_FRAMES = RATE // 50  # 125 BPM
ROW_FRAMES = SPEED * TICK_FRAMES
BAR_ROWS = 16
ROWS = 64
CHANNELS = 4

PERIODS = [
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
]
NOTE_OF_PERIOD = {p: i for i, p in enumerate(PERIODS)}
PAL_CLOCK = 3546894.6

# The thresholds the tune is held to; the test checks the shape-defining ones.
TARGETS = {
    "level_span_db": 6.0,           # A-weighted pattern levels once the lead is in, at least
    "breakdown_under_loudest_db": 6.0,
    "climax_over_a_db": 1.5,
    "bar_spread_db": 1.5,
    "distinct_patterns": 12,
    "max_positions_per_pattern": 2,
    "max_pattern_likeness": 0.90,   # below
    "max_repeated_bar_share": 0.25,
    "max_exact_repeat_bars": 4,
    "second_voice_share": 0.25,
    "arp_shapes": 3,
    "max_arp_row_share": 0.85,
    "snare_vs_kick_db": 3.0,        # within
    "hat_under_snare_db": (8.0, 14.0),
    "drums_vs_lead_db": 2.0,        # within
    "fills": 3,
    "hat_rate_hz": 27900.0,
    "energy_above_2k": 0.05,
    "lead_over_accomp_db": 2.0,
    "lead_moving_share": 0.60,
    "volume_shaping_share": 0.05,
    "left_right_db": 1.5,           # within, every pattern
    "sample_peak": 100,
    "sample_bytes": 70 * 1024,
    "bass_harmonics_db": (-18.0, -6.0),  # harmonics 2-8 of the bass's held cycle, each
    "bass_vs_lead_a_db": 6.0,       # within, A-weighted
    "kick_click_share": 0.2,        # of its first 5 ms above 1 kHz, at least
    "kick_decay_ms": 130.0,         # 20 dB down by, at most
    "chord_pulse_width": (0.2, 0.3),
    "section_bar_spread_db": 2.0,   # A-weighted, inside each of the A, B and C sections
    "hook_leap": 8,                 # semitones: a minor sixth or wider in the A theme's bar 1
    "hook_syncopated_repeats": 1,
    "trills": 4,
    "slides": 6,
    "note_delays": 3,
    "climax_second_voice_share": 0.5,  # of the climax's rows, a counter-line or echo
}


# --- Module data ---------------------------------------------------------------------------

class Cell:
    __slots__ = ("sample", "period", "cmd", "param")

    def __init__(self, sample, period, cmd, param):
        self.sample, self.period, self.cmd, self.param = sample, period, cmd, param

    @property
    def note(self):
        return NOTE_OF_PERIOD.get(self.period) if self.period else None

    def key(self):
        return (self.sample, self.period, self.cmd, self.param)

    def empty(self):
        return not (self.sample or self.period or self.cmd or self.param)


class Module:
    def __init__(self, data):
        self.data = data
        self.song_length = data[950]
        self.order = list(data[952:952 + self.song_length])
        self.pattern_count = max(data[952:1080]) + 1
        self.names, self.volumes, self.lengths, self.sample_data = {}, {}, {}, {}
        self.loop_starts, self.loop_lengths = {}, {}
        offset = 1084 + 1024 * self.pattern_count
        for slot in range(1, 32):
            h = data[20 + 30 * (slot - 1):50 + 30 * (slot - 1)]
            length = int.from_bytes(h[22:24], "big") * 2
            self.names[slot] = h[:22].rstrip(b"\0").decode("ascii", "replace")
            self.volumes[slot] = h[25]
            self.lengths[slot] = length
            self.loop_starts[slot] = int.from_bytes(h[26:28], "big") * 2
            self.loop_lengths[slot] = int.from_bytes(h[28:30], "big") * 2
            raw = data[offset:offset + length]
            self.sample_data[slot] = [b - 256 if b > 127 else b for b in raw]
            offset += length
        self.patterns = []
        for p in range(self.pattern_count):
            base = 1084 + 1024 * p
            rows = []
            for r in range(ROWS):
                cells = []
                for c in range(CHANNELS):
                    b = data[base + 16 * r + 4 * c:base + 16 * r + 4 * c + 4]
                    cells.append(Cell((b[0] & 0xF0) | (b[2] >> 4), ((b[0] & 0x0F) << 8) | b[1],
                                      b[2] & 0x0F, b[3]))
                rows.append(cells)
            self.patterns.append(rows)

    def slot(self, name):
        for s, n in self.names.items():
            if n == name:
                return s
        return None

    def played(self):
        """Rows in playing order: (position, row, cells)."""
        for pos, p in enumerate(self.order):
            for r, cells in enumerate(self.patterns[p]):
                yield pos, r, cells


def roles_from_score(path, count):
    roles = {}
    for line in pathlib.Path(path).read_text().splitlines():
        m = re.match(r"^pattern (\d+):\s*(\S+)", line)
        if m:
            roles[int(m.group(1))] = m.group(2).rstrip(",:").lower()
    return [roles.get(p, "?") for p in range(count)]


def likeness(cells_a, cells_b):
    """Share of equal cells among those that hold anything in either."""
    used = same = 0
    for a, b in zip(cells_a, cells_b):
        if a.empty() and b.empty():
            continue
        used += 1
        same += a.key() == b.key()
    return same / used if used else 1.0


def flat(rows):
    return [cell for cells in rows for cell in cells]


# --- Channel events ------------------------------------------------------------------------

def channel_events(m, channel):
    """For one channel over one pass: per played row, the note sounding (start row index,
    pitch, sample, volume) or None, and the row's cell."""
    out = []
    volume, current, sample = 0, None, 0
    for i, (_pos, _r, cells) in enumerate(m.played()):
        cell = cells[channel]
        if cell.sample:
            sample, volume = cell.sample, m.volumes[cell.sample]
        if cell.period:
            current = {"row": i, "note": cell.note, "sample": sample, "volume": volume}
        if cell.cmd == 0xC:
            volume = min(cell.param, 64)
            if current is not None and cell.period:
                current["volume"] = volume
            if volume == 0:
                current = None
        elif cell.cmd == 0xE and cell.param >> 4 == 0xC:
            out.append((current, cell))
            current = None
            continue
        elif cell.cmd == 0xA:
            up, down = cell.param >> 4, cell.param & 15
            volume = max(0, min(64, volume + (up if up else -down) * (SPEED - 1)))
        out.append((current, cell))
    return out


def note_spans(events):
    """Notes with their length in rows and their cells."""
    notes, last = [], None
    for i, (cur, cell) in enumerate(events):
        if cur is not None and (last is None or cur is not last["n"]):
            last = {"n": cur, "rows": [cell], "start": i}
            notes.append(last)
        elif cur is not None:
            last["rows"].append(cell)
        else:
            last = None
    return notes


def find_channels(m):
    def usage(slot):
        counts = [0] * CHANNELS
        for _pos, _r, cells in m.played():
            for c, cell in enumerate(cells):
                if cell.sample == slot:
                    counts[c] += 1
        return counts.index(max(counts))
    return {
        "lead": usage(m.slot("lead")),
        "bass": usage(m.slot("bass")),
        "drums": usage(m.slot("kick")),
        "chords": usage(m.slot("chord")),
    }


def cycle_harmonics(values, harmonics):
    """Levels in dB of harmonics 2.. of a looped cycle against its fundamental, where the
    fundamental is the strongest partial of the loop."""
    n = len(values)
    mean = sum(values) / n

    def mag(k):
        return abs(sum((v - mean) * cmath.exp(-2j * math.pi * k * i / n)
                       for i, v in enumerate(values)))
    mags = [mag(k) for k in range(1, n // 2)]
    f0 = mags.index(max(mags)) + 1
    top = mags[f0 - 1]
    return [20 * math.log10(max(mag(k * f0), 1e-9) / top) for k in range(2, harmonics + 1)]


def onset_share_above(values, rate, seconds, cutoff):
    """Share of the energy of the first `seconds` of a one-shot above `cutoff` Hz (a
    second-order high-pass)."""
    w0 = 2 * math.pi * cutoff / rate
    alpha = math.sin(w0) / math.sqrt(2)
    c = math.cos(w0)
    b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
    a = [1 + alpha, -2 * c, 1 - alpha]
    n = int(seconds * rate)
    x1 = x2 = y1 = y2 = 0.0
    hi = total = 0.0
    for x in values[:n]:
        y = (b[0] * x + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2) / a[0]
        x2, x1, y2, y1 = x1, x, y1, y
        hi += y * y
        total += x * x
    return hi / total if total else 0.0


def decay_ms(values, rate, drop_db):
    """Milliseconds from the start until the 5 ms RMS envelope stays `drop_db` under its
    peak."""
    win = max(1, int(0.005 * rate))
    env = [math.sqrt(sum(v * v for v in values[i:i + win]) / win)
           for i in range(0, max(1, len(values) - win + 1))]
    limit = max(env) * 10 ** (-drop_db / 20)
    last = max((i for i, e in enumerate(env) if e > limit), default=0)
    return 1000.0 * (last + win) / rate


def pulse_width(values):
    """Share of a looped cycle spent above its mean: the duty cycle of a pulse."""
    mean = sum(values) / len(values)
    return sum(1 for v in values if v > mean) / len(values)


def loop_target(m):
    """The position a pass goes on from: a position jump on the last row of the last
    position, a restart byte within the song, else the first position."""
    last = m.patterns[m.order[-1]][ROWS - 1]
    for cell in last:
        if cell.cmd == 0xB:
            return cell.param
    restart = m.data[951]
    return restart if restart < m.song_length else 0


def lead_ornaments(lead_ev, lead_slot, pos_count):
    """Per position: trills (1-2 rows of a one- or two-semitone arpeggio on the lead),
    slides into notes held 4 rows or more, and note delays."""
    per = [{"trills": 0, "slides": 0, "delays": 0} for _ in range(pos_count)]
    held_from = {n["start"] for n in note_spans(lead_ev) if len(n["rows"]) >= 4}
    run = []
    for i, (cur, cell) in enumerate(lead_ev + [(None, Cell(0, 0, 0, 0))]):
        lead = cur is not None and cur["sample"] == lead_slot
        if lead and cell.cmd == 0 and cell.param in (0x01, 0x02, 0x10, 0x20):
            run.append(i)
            continue
        if 1 <= len(run) <= 2:
            per[run[0] // ROWS]["trills"] += 1
        run = []
        if not (lead and cell.period):
            continue
        if cell.cmd in (3, 5) and i in held_from:
            per[i // ROWS]["slides"] += 1
        if cell.cmd == 0xE and cell.param >> 4 == 0xD and cell.param & 15:
            per[i // ROWS]["delays"] += 1
    return per


# --- Renders and levels --------------------------------------------------------------------

def biquad_bilinear(zeros, poles):
    """Digital biquad (b, a) from two analog zeros and two poles (rad/s, real), by the
    bilinear transform; a zero of None lies at infinity (z = -1)."""
    k = 2 * RATE

    def z(p):
        return -1.0 if p is None else (k + p) / (k - p)

    zd = [z(p) for p in zeros]
    pd = [z(p) for p in poles]
    return [1.0, -(zd[0] + zd[1]), zd[0] * zd[1]], [1.0, -(pd[0] + pd[1]), pd[0] * pd[1]]


def response(sections, f):
    w = cmath.exp(-2j * math.pi * f / RATE)
    h = 1.0
    for b, a in sections:
        h *= (b[0] + b[1] * w + b[2] * w * w) / (a[0] + a[1] * w + a[2] * w * w)
    return abs(h)


def a_weighting():
    w = [2 * math.pi * f for f in (20.598997, 107.65265, 737.86223, 12194.217)]
    sections = [
        biquad_bilinear([0.0, 0.0], [-w[0], -w[0]]),
        biquad_bilinear([0.0, 0.0], [-w[1], -w[2]]),
        biquad_bilinear([None, None], [-w[3], -w[3]]),
    ]
    g = 1.0 / response(sections, 1000.0)
    b, a = sections[2]
    sections[2] = ([x * g for x in b], a)
    return sections


def k_weighting():
    """The two stages of loudness weighting: a +4 dB shelf above 1.5 kHz, a 38 Hz high-pass."""
    def shelf(gain_db, q, fc):
        A = 10 ** (gain_db / 40)
        w0 = 2 * math.pi * fc / RATE
        alpha = math.sin(w0) / (2 * q)
        c = math.cos(w0)
        b = [A * ((A + 1) + (A - 1) * c + 2 * math.sqrt(A) * alpha),
             -2 * A * ((A - 1) + (A + 1) * c),
             A * ((A + 1) + (A - 1) * c - 2 * math.sqrt(A) * alpha)]
        a = [(A + 1) - (A - 1) * c + 2 * math.sqrt(A) * alpha,
             2 * ((A - 1) - (A + 1) * c),
             (A + 1) - (A - 1) * c - 2 * math.sqrt(A) * alpha]
        return [x / a[0] for x in b], [x / a[0] for x in a]

    def highpass(q, fc):
        w0 = 2 * math.pi * fc / RATE
        alpha = math.sin(w0) / (2 * q)
        c = math.cos(w0)
        b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
        a = [1 + alpha, -2 * c, 1 - alpha]
        return [x / a[0] for x in b], [x / a[0] for x in a]

    return [shelf(4.0, 1 / math.sqrt(2), 1500.0), highpass(0.5, 38.0)]


def sox_effects(weighting):
    if weighting == "flat":
        return []
    if weighting == "hp2k":
        return ["sinc", "2000"]
    if weighting == "lp120":
        return ["sinc", "-120"]
    sections = a_weighting() if weighting == "A" else k_weighting()
    out = []
    for b, a in sections:
        out += ["biquad"] + [repr(x) for x in b] + [repr(x) for x in a]
    return out


class Renders:
    def __init__(self, modwav, module_path, tmp):
        self.modwav, self.module, self.tmp, self.cache = modwav, module_path, tmp, {}
        self.loops_to = {}  # channel mask -> the position modwav went on from after a pass

    def wav(self, mask):
        path = pathlib.Path(self.tmp) / f"render-{mask}.wav"
        if not path.exists():
            out = subprocess.run([self.modwav, str(self.module), str(path), "1.05", mask],
                                 check=True, capture_output=True, text=True).stdout
            m = re.search(r"back at position (\d+)", out)
            self.loops_to[mask] = int(m.group(1)) if m else None
        return path

    def signal(self, mask="1111", side="mix", weighting="flat"):
        key = (mask, side, weighting)
        if key not in self.cache:
            remix = {"mix": "1v0.5,2v0.5", "L": "1", "R": "2"}[side]
            cmd = ["sox", str(self.wav(mask)), "-t", "f32", "-"] + ["remix", remix] + \
                sox_effects(weighting)
            raw = subprocess.run(cmd, check=True, capture_output=True).stdout
            self.cache[key] = array.array("f", raw)
        return self.cache[key]

    def stereo(self, mask="1111"):
        raw = subprocess.run(["sox", str(self.wav(mask)), "-t", "s16", "-"], check=True,
                             capture_output=True).stdout
        return array.array("h", raw)


def block_power(sig, start_row, rows):
    a, b = start_row * ROW_FRAMES, (start_row + rows) * ROW_FRAMES
    chunk = sig[a:b]
    return sum(x * x for x in chunk) / max(1, len(chunk))


def db(power):
    return 10 * math.log10(power) if power > 0 else -200.0


# --- The figures ---------------------------------------------------------------------------

def measure(module_path, score_path, modwav):
    m = Module(pathlib.Path(module_path).read_bytes())
    roles = roles_from_score(score_path, m.pattern_count)
    ch = find_channels(m)
    total_rows = len(m.order) * ROWS
    pos_roles = [roles[p] for p in m.order]
    f = {"positions": len(m.order), "pass_seconds": total_rows * ROW_FRAMES / RATE,
         "roles": pos_roles}

    lead_ev = channel_events(m, ch["lead"])
    lead_slot = m.slot("lead")
    lead_in = next(pos for pos in range(len(m.order))
                   if any(lead_ev[pos * ROWS + r][0] and lead_ev[pos * ROWS + r][0]["sample"]
                          == lead_slot for r in range(BAR_ROWS)))
    f["lead_in_position"] = lead_in
    intro_end = next((pos for pos, role in enumerate(pos_roles) if role != "intro"), 0)

    # Repetition, from the pattern data.
    f["distinct_patterns"] = len(set(m.order))
    f["max_positions_per_pattern"] = max(m.order.count(p) for p in set(m.order))
    worst = (0.0, None)
    for a in range(m.pattern_count):
        for b in range(a + 1, m.pattern_count):
            like = likeness(flat(m.patterns[a]), flat(m.patterns[b]))
            if like > worst[0]:
                worst = (like, (a, b))
    f["max_pattern_likeness"], f["most_alike_patterns"] = worst
    bars = []
    for p in m.order:
        for b in range(ROWS // BAR_ROWS):
            bars.append(flat(m.patterns[p][b * BAR_ROWS:(b + 1) * BAR_ROWS]))
    repeated = sum(1 for j in range(len(bars))
                   if any(likeness(bars[i], bars[j]) >= 0.9 for i in range(j)))
    f["bars"] = len(bars)
    f["repeated_bars"] = repeated
    f["repeated_bar_share"] = repeated / len(bars)
    keys = [tuple(c.key() for c in bar) for bar in bars]
    longest = 0
    for i in range(len(keys)):
        for j in range(i + 1, len(keys)):
            k = 0
            while j + k < len(keys) and keys[i + k] == keys[j + k]:
                k += 1
            longest = max(longest, k)
    f["max_exact_repeat_bars"] = longest

    # Arpeggios.
    shapes, arp_rows = set(), 0
    for _pos, _r, cells in m.played():
        arps = [c.param for c in cells if c.cmd == 0 and c.param]
        shapes.update(arps)
        arp_rows += bool(arps)
    f["arp_shapes"] = len(shapes)
    f["arp_row_share"] = arp_rows / total_rows

    # Second voice: a lead-pitched echo 2-3 rows late at least 9 dB down, or a counter-melody
    # (a melodic sample on a channel other than the lead's that is neither bass nor chord).
    lead_starts = {}
    for i, (cur, _cell) in enumerate(lead_ev):
        if cur is not None and cur["row"] == i:
            lead_starts[i] = cur
    melodic = {m.slot("lead"), m.slot("counter")} - {None}
    voice_rows = set()
    echo_notes = counter_notes = 0
    for c in range(CHANNELS):
        if c == ch["lead"]:
            continue
        for note in note_spans(channel_events(m, c)):
            n = note["n"]
            if n["sample"] not in melodic:
                continue
            is_echo = any(
                (src := lead_starts.get(n["row"] - lag)) is not None and src["note"] == n["note"]
                and n["volume"] <= src["volume"] * 10 ** (-9 / 20)
                for lag in (2, 3))
            is_counter = m.names.get(n["sample"]) == "counter"
            if is_echo or is_counter:
                echo_notes += is_echo
                counter_notes += is_counter and not is_echo
                voice_rows.update(range(note["start"], note["start"] + len(note["rows"])))
    after = [r for r in voice_rows if r >= intro_end * ROWS]
    f["second_voice_share"] = len(after) / max(1, total_rows - intro_end * ROWS)
    f["echo_notes"], f["counter_notes"] = echo_notes, counter_notes

    climax_rows = [pos * ROWS + r for pos, role in enumerate(pos_roles) if role == "climax"
                   for r in range(ROWS)]
    f["climax_second_voice_share"] = (len(voice_rows.intersection(climax_rows)) /
                                      len(climax_rows)) if climax_rows else 0.0

    # The hook: the A theme's first bar, its widest leap and its off-beat repeated notes.
    first_a = next((pos for pos, role in enumerate(pos_roles) if role == "a"), None)
    starts = [] if first_a is None else [
        (i % BAR_ROWS, cur["note"]) for i, (cur, _cell) in enumerate(lead_ev)
        if first_a * ROWS <= i < first_a * ROWS + BAR_ROWS and cur is not None and
        cur["row"] == i and cur["sample"] == lead_slot]
    pairs = list(zip(starts, starts[1:]))
    f["hook_leap"] = max((abs(b[1] - a[1]) for a, b in pairs), default=0)
    f["hook_syncopated_repeats"] = sum(1 for a, b in pairs if a[1] == b[1] and b[0] % 4)

    # Lead ornaments per position.
    orn = lead_ornaments(lead_ev, lead_slot, len(m.order))
    f["ornaments_per_position"] = [o["trills"] + o["slides"] + o["delays"] for o in orn]
    for key in ("trills", "slides", "delays"):
        f[key if key != "delays" else "note_delays"] = sum(o[key] for o in orn)

    # Lead: vibrato or portamento on notes held 4 rows or more.
    held = [n for n in note_spans(lead_ev) if len(n["rows"]) >= 4]
    moving = [n for n in held if any(c.cmd in (3, 4, 5, 6) for c in n["rows"])]
    f["lead_held_notes"] = len(held)
    f["lead_moving_share"] = len(moving) / max(1, len(held))
    shaped = counted = 0
    for _pos, _r, cells in m.played():
        for c, cell in enumerate(cells):
            if c == ch["drums"]:
                continue
            counted += 1
            shaped += (cell.cmd in (5, 6, 7, 0xA) or (cell.cmd == 0xC and not cell.period)
                       or (cell.cmd == 0xE and cell.param >> 4 in (0xA, 0xB, 0xC)))
    f["volume_shaping_share"] = shaped / counted

    # Drums: fills (the second half of a bar busier than a groove), snare rolls.
    drum_ev = channel_events(m, ch["drums"])
    hats = {m.slot("hihat"), m.slot("open hihat")}
    fills = set()
    for b in range(len(bars)):
        tail = [drum_ev[b * BAR_ROWS + r][1] for r in range(8, 16)]
        hits = [c for c in tail if c.period and c.sample not in hats]
        if len(hits) >= 4:
            fills.add(tuple(c.key() for c in tail))
    f["fills"] = len(fills)
    snare = m.slot("snare")
    rolls = []
    for start in range(total_rows - BAR_ROWS + 1):
        window = drum_ev[start:start + BAR_ROWS]
        hits = [(cur["volume"]) for cur, cell in window
                if cell.period and cell.sample == snare]
        retrig = sum(1 for _cur, cell in window
                     if cell.cmd == 0xE and cell.param >> 4 == 9 and cell.param & 15)
        if len(hits) + retrig >= 8 and hits[-1] >= hits[0] + 16 and \
                all(b >= a for a, b in zip(hits, hits[1:])):
            first = start + next(k for k, (_cur, cell) in enumerate(window)
                                 if cell.period and cell.sample == snare)
            if not rolls or first >= rolls[-1] + BAR_ROWS:
                rolls.append(first)
    f["rising_snare_rolls"] = [(r // ROWS, r % ROWS) for r in rolls]

    # The loop: where the pass goes on, and whether a crash opens that pattern.
    f["loop_position"] = loop_target(m)
    f["loop_role"] = pos_roles[f["loop_position"]] if f["loop_position"] < len(pos_roles) \
        else None
    first_row = m.patterns[m.order[f["loop_position"]]][0] \
        if f["loop_position"] < len(m.order) else []
    f["loop_crash"] = any(c.period and c.sample == m.slot("crash") for c in first_row)

    # Instruments, from their sample data.
    bass, chord, kick = m.slot("bass"), m.slot("chord"), m.slot("kick")
    bass_loop = m.sample_data[bass][m.loop_starts[bass]:
                                    m.loop_starts[bass] + m.loop_lengths[bass]]
    f["bass_harmonics_db"] = [round(x, 1) for x in cycle_harmonics(bass_loop, 8)]
    chord_loop = m.sample_data[chord][m.loop_starts[chord]:
                                      m.loop_starts[chord] + m.loop_lengths[chord]]
    f["chord_pulse_width"] = pulse_width(chord_loop)
    kick_periods = [cells[ch["drums"]].period for _pos, _r, cells in m.played()
                    if cells[ch["drums"]].period and cells[ch["drums"]].sample == kick]
    kick_rate = PAL_CLOCK / statistics.mode(kick_periods)
    f["kick_click_share"] = onset_share_above(m.sample_data[kick], kick_rate, 0.005, 1000.0)
    f["kick_decay_ms"] = decay_ms(m.sample_data[kick], kick_rate, 20.0)

    # Samples.
    used = [s for s in m.lengths if m.lengths[s]]
    f["sample_peak"] = max(max(abs(v) for v in m.sample_data[s]) for s in used)
    f["sample_bytes"] = sum(m.lengths[s] for s in used)
    hat_periods = set()
    for _pos, _r, cells in m.played():
        cell = cells[ch["drums"]]
        if cell.period and m.names.get(cell.sample) in ("hihat", "open hihat", "crash", "ride"):
            hat_periods.add(cell.period)
    f["hat_rate_hz"] = min(PAL_CLOCK / p for p in hat_periods) if hat_periods else 0.0

    if not modwav:
        return f

    with tempfile.TemporaryDirectory() as tmp:
        r = Renders(modwav, module_path, tmp)
        # Shape: A-weighted levels per position and per bar.
        amix = r.signal(weighting="A")
        pos_db = [db(block_power(amix, pos * ROWS, ROWS)) for pos in range(len(m.order))]
        f["pattern_levels_db"] = [round(x, 2) for x in pos_db]
        shown = pos_db[lead_in:]
        loudest = max(shown)
        f["level_span_db"] = loudest - min(shown)
        bar_db = [db(block_power(amix, b * BAR_ROWS, BAR_ROWS)) for b in range(len(bars))]
        f["bar_spread_db"] = statistics.pstdev(bar_db[lead_in * 4:])
        f["bar_levels_db"] = [round(x, 2) for x in bar_db]
        a_avg = [pos_db[p] for p in range(len(m.order)) if pos_roles[p] == "a"]
        climax = [pos_db[p] for p in range(len(m.order)) if pos_roles[p] == "climax"]
        f["climax_over_a_db"] = (max(climax) - statistics.mean(a_avg)) if a_avg and climax \
            else None

        # Inside the sections: the spread of bar levels within A, B and C.
        spread = {}
        for role in ("a", "b", "c"):
            levels = [bar_db[pos * 4 + b] for pos in range(len(m.order))
                      if pos_roles[pos] == role for b in range(ROWS // BAR_ROWS)]
            spread[role] = round(max(levels) - min(levels), 2) if levels else None
        f["section_bar_spread_db"] = spread

        # Breakdown: quiet and thinned (kick, snare or bass under half their usual count).
        def count(pos, channel, slots):
            p = m.order[pos]
            return sum(1 for cells in m.patterns[p]
                       if cells[channel].period and cells[channel].sample in slots)
        beat = {m.slot("kick"), m.slot("snare"), m.slot("crash")}
        basses = {m.slot("bass")}
        norm_beat = statistics.median(count(p, ch["drums"], beat)
                                      for p in range(lead_in, len(m.order)))
        norm_bass = statistics.median(count(p, ch["bass"], basses)
                                      for p in range(lead_in, len(m.order)))
        breakdowns = []
        for pos in range(lead_in, len(m.order)):
            thinned = (count(pos, ch["drums"], beat) < norm_beat / 2 or
                       count(pos, ch["bass"], basses) < norm_bass / 2)
            if thinned and loudest - pos_db[pos] >= TARGETS["breakdown_under_loudest_db"]:
                breakdowns.append(pos)
        f["breakdown_positions"] = breakdowns
        f["breakdown_under_loudest_db"] = max(
            (loudest - pos_db[p] for p in breakdowns), default=0.0)

        # Channel balance, K-weighted, once the lead is in.
        def level(c):
            mask = "".join("1" if i == c else "0" for i in range(CHANNELS))
            sig = r.signal(mask, weighting="K")
            return db(block_power(sig, lead_in * ROWS, total_rows - lead_in * ROWS))
        lev = {name: level(c) for name, c in ch.items()}
        f["channel_levels_db"] = {k: round(v, 2) for k, v in lev.items()}

        # The bass against the lead as the ear weighs them, and how much of it is below
        # what small speakers play.
        def a_level(c):
            mask = "".join("1" if i == c else "0" for i in range(CHANNELS))
            sig = r.signal(mask, weighting="A")
            return db(block_power(sig, lead_in * ROWS, total_rows - lead_in * ROWS))

        f["bass_vs_lead_a_db"] = a_level(ch["bass"]) - a_level(ch["lead"])
        bmask = "".join("1" if i == ch["bass"] else "0" for i in range(CHANNELS))
        low, whole = r.signal(bmask, weighting="lp120"), r.signal(bmask)
        f["bass_low_share"] = sum(x * x for x in low) / sum(x * x for x in whole)
        f["drums_vs_lead_db"] = lev["drums"] - lev["lead"]
        f["lead_over_bass_db"] = lev["lead"] - lev["bass"]
        f["lead_over_chords_db"] = lev["lead"] - lev["chords"]

        # Drum sounds: the first 100 ms of each hit at the sample's own volume, drums alone.
        dmask = "".join("1" if i == ch["drums"] else "0" for i in range(CHANNELS))
        dsig = r.signal(dmask)
        hit_db = {}
        for name in ("kick", "snare", "hihat"):
            slot = m.slot(name)
            levels = []
            for i, (cur, cell) in enumerate(drum_ev):
                if not (cell.period and cell.sample == slot) or cell.cmd in (0xC, 0xE):
                    continue
                hit = dsig[i * ROW_FRAMES:i * ROW_FRAMES + RATE // 10]
                levels.append(db(sum(x * x for x in hit) / len(hit)))
            hit_db[name] = statistics.median(levels) if levels else None
        f["drum_hit_db"] = {k: (round(v, 2) if v is not None else None) for k, v in hit_db.items()}
        f["snare_vs_kick_db"] = hit_db["snare"] - hit_db["kick"]
        f["hat_under_snare_db"] = hit_db["snare"] - hit_db["hihat"]

        # Brightness: the share of the mix's energy above 2 kHz.
        flat_mix = r.signal()
        hp = r.signal(weighting="hp2k")
        n = total_rows * ROW_FRAMES
        f["energy_above_2k"] = sum(x * x for x in hp[:n]) / sum(x * x for x in flat_mix[:n])

        # Balance: left against right, K-weighted, per position.
        kl, kr = r.signal(side="L", weighting="K"), r.signal(side="R", weighting="K")
        lr = [db(block_power(kl, pos * ROWS, ROWS)) - db(block_power(kr, pos * ROWS, ROWS))
              for pos in range(len(m.order))]
        f["left_minus_right_db"] = [round(x, 2) for x in lr]
        f["left_right_worst_db"] = max(lr, key=abs)

        # Peak and the loop seam: the step across the seam against the steps within the pass.
        st = r.stereo()
        f["played_loop_position"] = r.loops_to.get("1111")
        f["peak_dbfs"] = db(max(abs(x) for x in st) ** 2 / 32768 ** 2)
        seam = n
        steps = sorted(abs(st[2 * i + s] - st[2 * i - 2 + s])
                       for i in range(1, n) for s in (0, 1))
        f["step_p99"] = steps[int(0.99 * len(steps))]
        f["seam_step"] = max(abs(st[2 * i + s] - st[2 * i - 2 + s])
                             for i in range(seam - 2, seam + 3) for s in (0, 1))
    return f


# --- Report --------------------------------------------------------------------------------

def rows_of(f):
    t = TARGETS

    def ok(cond):
        return "yes" if cond else "**no**"

    def fmt(v, d=1):
        return "—" if v is None else f"{v:.{d}f}"
    out = [
        ("pass length", f"{f['positions']} positions, {f['pass_seconds']:.2f} s", "60–120 s",
         ok(60 <= f["pass_seconds"] <= 120)),
        ("distinct patterns", f"{f['distinct_patterns']}", "≥ 12",
         ok(f["distinct_patterns"] >= t["distinct_patterns"])),
        ("most positions of one pattern", f"{f['max_positions_per_pattern']}", "≤ 2",
         ok(f["max_positions_per_pattern"] <= 2)),
        ("most alike two patterns", f"{100 * f['max_pattern_likeness']:.0f} % "
         f"({f['most_alike_patterns']})", "< 90 %", ok(f["max_pattern_likeness"] < 0.9)),
        ("bars repeating an earlier one ≥ 90 %", f"{f['repeated_bars']} of {f['bars']} "
         f"({100 * f['repeated_bar_share']:.0f} %)", "≤ 25 %",
         ok(f["repeated_bar_share"] <= 0.25)),
        ("longest exact repeat", f"{f['max_exact_repeat_bars']} bars", "≤ 4",
         ok(f["max_exact_repeat_bars"] <= 4)),
        ("second voice (echo or counter-melody), rows after the intro",
         f"{100 * f['second_voice_share']:.0f} %", "≥ 25 %",
         ok(f["second_voice_share"] >= 0.25)),
        ("arpeggio shapes", f"{f['arp_shapes']}", "≥ 3", ok(f["arp_shapes"] >= 3)),
        ("rows with an arpeggio", f"{100 * f['arp_row_share']:.0f} %", "≤ 85 %",
         ok(f["arp_row_share"] <= 0.85)),
        ("different fills", f"{f['fills']}", "≥ 3", ok(f["fills"] >= 3)),
        ("rising snare rolls (position, row)", f"{f['rising_snare_rolls'] or 'none'}", "≥ 1",
         ok(len(f["rising_snare_rolls"]) >= 1)),
        ("hats and crash played at", f"{f['hat_rate_hz']:.0f} Hz", "≥ 27,900 Hz",
         ok(f["hat_rate_hz"] >= 27900)),
        ("lead notes ≥ 4 rows with vibrato or portamento",
         f"{100 * f['lead_moving_share']:.0f} % of {f['lead_held_notes']}", "≥ 60 %",
         ok(f["lead_moving_share"] >= 0.6)),
        ("volume shaping, non-drum channel-rows", f"{100 * f['volume_shaping_share']:.1f} %",
         "≥ 5 %", ok(f["volume_shaping_share"] >= 0.05)),
        ("the A theme's first bar: widest leap, off-beat repeated notes",
         f"{f['hook_leap']} semitones, {f['hook_syncopated_repeats']}", "≥ 8; ≥ 1",
         ok(f["hook_leap"] >= t["hook_leap"] and
            f["hook_syncopated_repeats"] >= t["hook_syncopated_repeats"])),
        ("lead trills, slides into long notes, note delays",
         f"{f['trills']}, {f['slides']}, {f['note_delays']}", "≥ 4, ≥ 6, ≥ 3",
         ok(f["trills"] >= t["trills"] and f["slides"] >= t["slides"] and
            f["note_delays"] >= t["note_delays"])),
        ("lead ornaments per position", " ".join(str(n) for n in f["ornaments_per_position"]),
         "—", "—"),
        ("climax rows with a counter-line or echo",
         f"{100 * f['climax_second_voice_share']:.0f} %", "≥ 50 %",
         ok(f["climax_second_voice_share"] >= t["climax_second_voice_share"])),
        ("after a pass the tune goes on from", f"position {f['loop_position']} "
         f"({f['loop_role']}), crash {'on' if f['loop_crash'] else 'not on'} its first row",
         "the first theme, crash", ok(f["loop_role"] == "a" and f["loop_crash"])),
        ("bass harmonics 2–8 against the fundamental",
         " ".join(f"{v:.0f}" for v in f["bass_harmonics_db"]) + " dB", "−18 to −6 dB",
         ok(all(t["bass_harmonics_db"][0] <= v <= t["bass_harmonics_db"][1]
                for v in f["bass_harmonics_db"]))),
        ("chord sample's pulse width", f"{100 * f['chord_pulse_width']:.0f} %", "20–30 %",
         ok(t["chord_pulse_width"][0] <= f["chord_pulse_width"] <= t["chord_pulse_width"][1])),
        ("kick: first 5 ms above 1 kHz; 20 dB down after",
         f"{100 * f['kick_click_share']:.0f} %; {f['kick_decay_ms']:.0f} ms",
         "≥ 20 %; ≤ 130 ms",
         ok(f["kick_click_share"] >= t["kick_click_share"] and
            f["kick_decay_ms"] <= t["kick_decay_ms"])),
        ("sample peak", f"{f['sample_peak']}", "≤ 100", ok(f["sample_peak"] <= 100)),
        ("sample data", f"{f['sample_bytes']:,} bytes", "≤ 71,680",
         ok(f["sample_bytes"] <= t["sample_bytes"])),
    ]
    if "level_span_db" in f:
        out[1:1] = [
            ("pattern levels once the lead is in (A-weighted), span",
             f"{f['level_span_db']:.1f} dB", "≥ 6 dB", ok(f["level_span_db"] >= 6)),
            ("breakdown under the loudest (positions)",
             f"{f['breakdown_under_loudest_db']:.1f} dB ({f['breakdown_positions'] or 'none'})",
             "≥ 6 dB, thinned", ok(bool(f["breakdown_positions"]))),
            ("climax over the A theme's average", f"{fmt(f['climax_over_a_db'])} dB", "≥ 1.5 dB",
             ok(f["climax_over_a_db"] is not None and f["climax_over_a_db"] >= 1.5)),
            ("per-bar level spread (standard deviation)", f"{f['bar_spread_db']:.2f} dB",
             "≥ 1.5 dB", ok(f["bar_spread_db"] >= 1.5)),
            ("loudest bar over the quietest inside A, B, C",
             ", ".join(f"{fmt(f['section_bar_spread_db'][k])}" for k in "abc") + " dB",
             "≥ 2 dB each", ok(all(v is not None and v >= t["section_bar_spread_db"]
                                   for v in f["section_bar_spread_db"].values()))),
        ]
        out += [
            ("snare against kick", f"{f['snare_vs_kick_db']:+.1f} dB", "within ±3 dB",
             ok(abs(f["snare_vs_kick_db"]) <= 3)),
            ("closed hat under the snare", f"{f['hat_under_snare_db']:.1f} dB", "8–14 dB",
             ok(t["hat_under_snare_db"][0] <= f["hat_under_snare_db"] <=
                t["hat_under_snare_db"][1])),
            ("drum channel against the lead (K-weighted)", f"{f['drums_vs_lead_db']:+.1f} dB",
             "within ±2 dB", ok(abs(f["drums_vs_lead_db"]) <= 2)),
            ("lead over the bass (K-weighted)", f"{f['lead_over_bass_db']:+.1f} dB", "≥ 2 dB",
             ok(f["lead_over_bass_db"] >= 2)),
            ("bass against the lead (A-weighted)", f"{f['bass_vs_lead_a_db']:+.1f} dB",
             "within ±6 dB", ok(abs(f["bass_vs_lead_a_db"]) <= t["bass_vs_lead_a_db"])),
            ("bass energy below 120 Hz", f"{100 * f['bass_low_share']:.1f} %", "—", "—"),
            ("lead over the chord channel (K-weighted)", f"{f['lead_over_chords_db']:+.1f} dB",
             "≥ 2 dB", ok(f["lead_over_chords_db"] >= 2)),
            ("mix energy above 2 kHz", f"{100 * f['energy_above_2k']:.1f} %", "≥ 5 %",
             ok(f["energy_above_2k"] >= 0.05)),
            ("left minus right, worst pattern (K-weighted)",
             f"{f['left_right_worst_db']:+.1f} dB", "within ±1.5 dB",
             ok(abs(f["left_right_worst_db"]) <= 1.5)),
            ("peak of the render", f"{f['peak_dbfs']:.1f} dBFS", "< 0 dBFS",
             ok(f["peak_dbfs"] < -0.1)),
            ("step across the loop seam", f"{f['seam_step']} (99th percentile of all steps: "
             f"{f['step_p99']})", "≤ 99th percentile", ok(f["seam_step"] <= f["step_p99"])),
            ("position the player went on from", f"{f['played_loop_position']}",
             f"{f['loop_position']}", ok(f["played_loop_position"] == f["loop_position"])),
        ]
    return out


def table(f):
    lines = ["| figure | measured | target | met |", "|---|---|---|---|"]
    lines += [f"| {a} | {b} | {c} | {d} |" for a, b, c, d in rows_of(f)]
    if "pattern_levels_db" in f:
        lines.append("")
        lines.append("| position | " + " | ".join(str(i) for i in range(f["positions"])) + " |")
        lines.append("|---" * (f["positions"] + 1) + "|")
        lines.append("| section | " + " | ".join(f["roles"]) + " |")
        lines.append("| level, dB A | " + " | ".join(f"{v:.1f}" for v in f["pattern_levels_db"])
                     + " |")
        lines.append("| left − right, dB | " +
                     " | ".join(f"{v:+.1f}" for v in f["left_minus_right_db"]) + " |")
    return "\n".join(lines)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--module", default=str(HERE.parent / "assets" / "module.mod"))
    ap.add_argument("--score", default=str(HERE / "module_score.txt"))
    ap.add_argument("--modwav", help="the modwav program; without it, pattern figures only")
    ap.add_argument("--json", action="store_true")
    args = ap.parse_args(argv)
    f = measure(args.module, args.score, args.modwav)
    if args.json:
        print(json.dumps(f, indent=1, default=str))
    else:
        print(table(f))
    return 0


if __name__ == "__main__":
    sys.exit(main())
