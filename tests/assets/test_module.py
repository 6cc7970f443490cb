"""The intro's music as committed in assets/module.mod, and its generator.

The module is read here with a reader of its own, not the generator's code, so a
fault in the generator cannot hide itself.
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

from common import ROOT, read_bytes

GENERATOR = os.path.join(ROOT, "tools", "gen_module.py")
SCORE = os.path.join(ROOT, "tools", "module_score.txt")

HEADER = 1084
PATTERN = 1024
SPEED, BPM = 6, 125  # the defaults: nothing in the module changes them
ROW_SECONDS = SPEED * 2.5 / BPM

# Amiga periods, finetune 0, C-1 .. B-3.
PERIODS = [
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
]
NOTE_OF_PERIOD = {p: i for i, p in enumerate(PERIODS)}
# Commands that would change the length of a pass or the playback speed. A position jump
# is allowed only where a pass ends (Score.test_the_pass_ends_in_one_jump_back).
FORBIDDEN = {0xD: "pattern break", 0xF: "speed/tempo"}
FORBIDDEN_EXTENDED = {0x6: "pattern loop", 0xE: "pattern delay"}


class Sample:
    def __init__(self, header, data):
        self.name = header[:22].rstrip(b"\0").decode("ascii", "replace")
        self.length = int.from_bytes(header[22:24], "big") * 2
        self.finetune = header[24]
        self.volume = header[25]
        self.loop_start = int.from_bytes(header[26:28], "big") * 2
        self.loop_length = int.from_bytes(header[28:30], "big") * 2
        self.data = [b - 256 if b > 127 else b for b in data]

    @property
    def looped(self):
        return self.loop_length > 2


class Module:
    def __init__(self, data):
        self.data = data
        self.song_length = data[950]
        self.order_table = list(data[952:1080])
        self.order = self.order_table[:self.song_length]
        self.pattern_count = max(self.order_table) + 1
        headers = [data[20 + 30 * i:50 + 30 * i] for i in range(31)]
        offset = HEADER + PATTERN * self.pattern_count
        self.samples = {}
        for slot, h in enumerate(headers, 1):
            length = int.from_bytes(h[22:24], "big") * 2
            self.samples[slot] = Sample(h, data[offset:offset + length])
            offset += length
        self.end_of_samples = offset

    def rows(self, pattern):
        """64 rows of 4 cells (sample, period, command, parameter)."""
        base = HEADER + PATTERN * pattern
        out = []
        for r in range(64):
            cells = []
            for c in range(4):
                b = self.data[base + 16 * r + 4 * c:base + 16 * r + 4 * c + 4]
                cells.append(((b[0] & 0xF0) | (b[2] >> 4), ((b[0] & 0x0F) << 8) | b[1],
                              b[2] & 0x0F, b[3]))
            out.append(cells)
        return out

    def played_rows(self, passes=1):
        """(position, row number, cells) in playing order."""
        for _ in range(passes):
            for pos, pattern in enumerate(self.order):
                for r, cells in enumerate(self.rows(pattern)):
                    yield pos, r, cells


MODULE = Module(read_bytes("module.mod"))


class Layout(unittest.TestCase):
    def test_header_patterns_and_samples_add_up_to_the_file(self):
        m = MODULE
        self.assertEqual(m.data[1080:1084], b"M.K.")
        self.assertEqual(len(m.samples), 31)
        expected = HEADER + PATTERN * m.pattern_count + sum(s.length for s in m.samples.values())
        self.assertEqual(len(m.data), expected)
        self.assertEqual(m.end_of_samples, len(m.data))

    def test_order_list(self):
        m = MODULE
        self.assertTrue(1 <= m.song_length <= 128)
        self.assertEqual(m.order_table[m.song_length:], [0] * (128 - m.song_length),
                         "entries past the song length still count for the pattern total")
        self.assertEqual(set(m.order), set(range(m.pattern_count)),
                         "every stored pattern is played")

    def test_a_pass_lasts_one_to_two_minutes(self):
        seconds = MODULE.song_length * 64 * ROW_SECONDS
        self.assertGreaterEqual(seconds, 60.0)
        self.assertLessEqual(seconds, 120.0)

    def test_sample_headers(self):
        for slot, s in MODULE.samples.items():
            with self.subTest(slot=slot, name=s.name):
                self.assertLessEqual(s.volume, 64)
                self.assertLess(s.finetune, 16)
                self.assertLessEqual(s.loop_start + s.loop_length, max(s.length, 2))
                if not s.looped:
                    self.assertEqual((s.loop_start, s.loop_length), (0, 2))

    def test_sample_data_budget(self):
        total = sum(s.length for s in MODULE.samples.values())
        self.assertTrue(20_000 <= total <= 70_000, total)


class Samples(unittest.TestCase):
    def used(self):
        return [(slot, s) for slot, s in MODULE.samples.items() if s.length]

    def test_peaks_leave_headroom(self):
        for slot, s in self.used():
            with self.subTest(slot=slot, name=s.name):
                self.assertLessEqual(max(abs(v) for v in s.data), 100)

    def test_loops_join_without_a_step(self):
        # A seamless loop is periodic: the step from its last byte back to its first
        # is no bigger than the steps inside it.
        for slot, s in self.used():
            if not s.looped:
                continue
            with self.subTest(slot=slot, name=s.name):
                body = s.data[s.loop_start:s.loop_start + s.loop_length]
                inner = max(abs(b - a) for a, b in zip(body, body[1:]))
                self.assertLessEqual(abs(body[0] - body[-1]), inner)

    def test_one_shots_start_and_end_silent(self):
        # Unlooped samples replay their first word after the end, and a sample that
        # stops away from zero clicks.
        for slot, s in self.used():
            if s.looped:
                continue
            with self.subTest(slot=slot, name=s.name):
                self.assertEqual(s.data[:2], [0, 0])
                self.assertLessEqual(max(abs(v) for v in s.data[-8:]), 2)


class Score(unittest.TestCase):
    def test_cells_use_table_periods_present_samples_and_safe_commands(self):
        m = MODULE
        for pos, r, cells in m.played_rows():
            for c, (smp, period, cmd, param) in enumerate(cells):
                where = f"position {pos} row {r} channel {c + 1}"
                if period:
                    self.assertIn(period, NOTE_OF_PERIOD, where)
                if smp:
                    self.assertTrue(smp <= 31 and m.samples[smp].length,
                                    f"{where}: empty sample {smp}")
                self.assertNotIn(cmd, FORBIDDEN, f"{where}: {FORBIDDEN.get(cmd)}")
                if cmd == 0xB:
                    self.assertEqual((pos, r), (len(m.order) - 1, 63),
                                     f"{where}: a position jump before the end of the pass")
                if cmd == 0xE:
                    self.assertNotIn(param >> 4, FORBIDDEN_EXTENDED,
                                     f"{where}: {FORBIDDEN_EXTENDED.get(param >> 4)}")
                if cmd == 0xC:
                    self.assertLessEqual(param, 64, where)
                if cmd in (1, 2):
                    self.fail(f"{where}: free portamento can leave the period table")

    def test_arpeggios_stay_within_b3(self):
        # Two passes: the notes held at the end carry over into the first rows.
        held = [None] * 4
        for pos, r, cells in MODULE.played_rows(passes=2):
            for c, (_smp, period, cmd, param) in enumerate(cells):
                if period:
                    held[c] = NOTE_OF_PERIOD[period]
                if cmd == 0 and param:
                    self.assertIsNotNone(held[c], f"position {pos} row {r}: arpeggio on no note")
                    top = held[c] + max(param >> 4, param & 15)
                    self.assertLess(top, len(PERIODS), f"position {pos} row {r} channel {c + 1}")

    def test_the_pass_ends_in_one_jump_back(self):
        # After the first pass the tune goes on from a later position than the first (the
        # intro plays once), through one jump on the pass's last row: the restart byte stays
        # unused, since players that read it also read the module as an older tracker's.
        m = MODULE
        self.assertEqual(m.data[951], 127)
        last = m.rows(m.order[-1])[63]
        jumps = [param for _smp, _period, cmd, param in last if cmd == 0xB]
        self.assertEqual(len(jumps), 1, "the last row holds no single position jump")
        self.assertTrue(0 < jumps[0] < m.song_length - 1, jumps[0])
        self.assertEqual(m.order.count(m.order[-1]), 1, "the last pattern plays elsewhere too")

    def loop_target(self):
        last = MODULE.rows(MODULE.order[-1])[63]
        return next((param for _smp, _period, cmd, param in last if cmd == 0xB), 0)

    def channel_volumes_at_end(self):
        """Volume and sample of each channel after the last row of a pass."""
        volume, sample = [0] * 4, [0] * 4
        for _pos, _r, cells in MODULE.played_rows():
            for c, (smp, _period, cmd, param) in enumerate(cells):
                if smp:
                    sample[c], volume[c] = smp, MODULE.samples[smp].volume
                if cmd == 0xC:
                    volume[c] = min(param, 64)
                elif cmd == 0xE and param >> 4 == 0xC:  # note cut
                    volume[c] = 0
                elif cmd == 0xA:
                    up, down = param >> 4, param & 15
                    step = up if up else -down
                    volume[c] = max(0, min(64, volume[c] + step * (SPEED - 1)))
        return volume, sample

    def test_loop_seam_leaves_no_note_hanging_and_no_gap(self):
        volume, sample = self.channel_volumes_at_end()
        first = MODULE.rows(MODULE.order[self.loop_target()])[0]
        sustaining = [c for c in range(4) if volume[c] and MODULE.samples[sample[c]].looped]
        self.assertTrue(sustaining, "the pass ends in silence")
        for c in sustaining:
            self.assertTrue(first[c][1], f"channel {c + 1} holds a note across the loop")
        self.assertTrue(any(cell[1] for cell in first), "the first row starts no note")


class Generator(unittest.TestCase):
    def run_generator(self, *args):
        return subprocess.run([sys.executable, GENERATOR, *args], capture_output=True, text=True)

    def test_regenerating_gives_the_committed_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "module.mod")
            result = self.run_generator("--out", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(pathlib.Path(out).read_bytes() == MODULE.data,
                            "assets/module.mod is stale: run tools/gen_module.py")

    def test_score_faults_are_refused(self):
        score = pathlib.Path(SCORE).read_text()
        # Row 00 of pattern 0, chord channel, as the score has it.
        target = "   00 | A-1 01 C28 | A-3 08 ... | A-2 03 037 |"
        self.assertIn(target, score)
        cases = [
            ("speed command", "A-2 03 F06", "not allowed"),
            ("position jump before the end", "A-2 03 B00", "may only end the last position"),
            ("pattern break", "A-2 03 D00", "not allowed"),
            ("pattern loop", "A-2 03 E62", "not allowed"),
            ("pattern delay", "A-2 03 EE1", "not allowed"),
            ("note above B-3", "C-4 03 037", "bad cell"),
            ("arpeggio above B-3", "A-3 03 037", "beyond B-3"),
            ("undefined instrument", "A-2 30 037", "not defined"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for label, cell, message in cases:
                with self.subTest(label):
                    bad = score.replace(target, target.replace("A-2 03 037", cell), 1)
                    path = os.path.join(tmp, "score.txt")
                    pathlib.Path(path).write_text(bad)
                    out = os.path.join(tmp, "module.mod")
                    result = self.run_generator("--score", path, "--out", out)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(message, result.stderr)
                    self.assertFalse(os.path.exists(out))

    def test_a_jump_that_does_not_go_back_is_refused(self):
        score = pathlib.Path(SCORE).read_text()
        jump = "--- .. B02 |"
        self.assertEqual(score.count(jump), 1)
        with tempfile.TemporaryDirectory() as tmp:
            for target in ("B0C", "B0D", "B20"):
                with self.subTest(target):
                    path = os.path.join(tmp, "score.txt")
                    pathlib.Path(path).write_text(score.replace(jump, f"--- .. {target} |"))
                    out = os.path.join(tmp, "module.mod")
                    result = self.run_generator("--score", path, "--out", out)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn("must go back", result.stderr)
                    self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
