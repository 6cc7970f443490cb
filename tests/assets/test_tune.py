"""The tune's shape, measured by tools/tune_figures.py from renders of the committed module.

These hold the figures that make the tune build, break and vary: a later edit that
flattens the levels, repeats patterns or lets a channel swamp the lead fails here.
Needs modwav (VORTANE_MODWAV, set by CTest) and sox.
"""

import math
import os
import shutil
import sys
import tempfile
import unittest

from common import TOOLS, asset, read_bytes

sys.path.insert(0, TOOLS)
import tune_figures  # noqa: E402

MODWAV = os.environ.get("VORTANE_MODWAV")
SCORE = os.path.join(TOOLS, "module_score.txt")
T = tune_figures.TARGETS


def measure(path):
    return tune_figures.measure(path, SCORE, MODWAV)


@unittest.skipUnless(MODWAV, "VORTANE_MODWAV names no modwav program (CTest sets it)")
class Tune(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("sox"):
            raise AssertionError("sox is needed to weigh the renders (scripts/deps.sh --test)")
        cls.f = measure(asset("module.mod"))

    def test_levels_build_and_break(self):
        f = self.f
        self.assertGreaterEqual(f["level_span_db"], T["level_span_db"], f["pattern_levels_db"])
        self.assertTrue(f["breakdown_positions"], "no quiet pattern with drums or bass thinned")
        self.assertGreaterEqual(f["breakdown_under_loudest_db"], T["breakdown_under_loudest_db"])
        self.assertIsNotNone(f["climax_over_a_db"], "no climax or no A theme in the score")
        self.assertGreaterEqual(f["climax_over_a_db"], T["climax_over_a_db"])
        self.assertGreaterEqual(f["bar_spread_db"], T["bar_spread_db"])
        self.assertTrue(f["rising_snare_rolls"], "no bar-long snare roll rising in volume")

    def test_patterns_do_not_repeat(self):
        f = self.f
        self.assertGreaterEqual(f["distinct_patterns"], T["distinct_patterns"])
        self.assertLessEqual(f["max_positions_per_pattern"], T["max_positions_per_pattern"])
        self.assertLess(f["max_pattern_likeness"], T["max_pattern_likeness"],
                        f["most_alike_patterns"])
        self.assertLessEqual(f["repeated_bar_share"], T["max_repeated_bar_share"])
        self.assertLessEqual(f["max_exact_repeat_bars"], T["max_exact_repeat_bars"])

    def test_the_lead_leads_and_the_drums_keep_up(self):
        f = self.f
        levels = f["channel_levels_db"]
        self.assertLessEqual(abs(f["drums_vs_lead_db"]), T["drums_vs_lead_db"], levels)
        self.assertGreaterEqual(f["lead_over_bass_db"], T["lead_over_accomp_db"], levels)
        self.assertGreaterEqual(f["lead_over_chords_db"], T["lead_over_accomp_db"], levels)
        self.assertLessEqual(abs(f["snare_vs_kick_db"]), T["snare_vs_kick_db"], f["drum_hit_db"])
        lo, hi = T["hat_under_snare_db"]
        self.assertTrue(lo <= f["hat_under_snare_db"] <= hi, f["drum_hit_db"])

    def test_the_bass_speaks_on_small_speakers(self):
        f = self.f
        lo, hi = T["bass_harmonics_db"]
        for k, level in enumerate(f["bass_harmonics_db"], 2):
            with self.subTest(harmonic=k):
                self.assertTrue(lo <= level <= hi, level)
        self.assertLessEqual(abs(f["bass_vs_lead_a_db"]), T["bass_vs_lead_a_db"])

    def test_the_kick_clicks_and_gets_out_of_the_way(self):
        self.assertGreaterEqual(self.f["kick_click_share"], T["kick_click_share"])
        self.assertLessEqual(self.f["kick_decay_ms"], T["kick_decay_ms"])

    def test_the_chords_are_a_thin_pulse(self):
        lo, hi = T["chord_pulse_width"]
        self.assertTrue(lo <= self.f["chord_pulse_width"] <= hi, self.f["chord_pulse_width"])

    def test_a_hook_and_a_lead_that_sings(self):
        f = self.f
        self.assertGreaterEqual(f["hook_leap"], T["hook_leap"])
        self.assertGreaterEqual(f["hook_syncopated_repeats"], T["hook_syncopated_repeats"])
        for key in ("trills", "slides", "note_delays"):
            with self.subTest(key):
                self.assertGreaterEqual(f[key], T[key], f["ornaments_per_position"])
        self.assertGreaterEqual(f["climax_second_voice_share"], T["climax_second_voice_share"])

    def test_bars_vary_inside_each_section(self):
        for role, spread in self.f["section_bar_spread_db"].items():
            with self.subTest(section=role):
                self.assertIsNotNone(spread, "the score names no such section")
                self.assertGreaterEqual(spread, T["section_bar_spread_db"],
                                        self.f["bar_levels_db"])

    def test_the_loop_skips_the_intro_and_a_pass_is_the_whole_tune(self):
        f = self.f
        self.assertEqual(f["loop_role"], "a", f["loop_position"])
        self.assertTrue(f["loop_crash"], "no crash on the first row after the loop")
        self.assertEqual(f["played_loop_position"], f["loop_position"],
                         "modwav went on from another position")
        self.assertAlmostEqual(f["pass_seconds"], f["positions"] * 7.68)
        self.assertLessEqual(f["seam_step"], f["step_p99"], "a click at the loop seam")
        self.assertLess(f["peak_dbfs"], -0.1)

    def test_each_pattern_sits_in_the_middle(self):
        for pos, diff in enumerate(self.f["left_minus_right_db"]):
            with self.subTest(position=pos):
                self.assertLessEqual(abs(diff), T["left_right_db"])


class Figures(unittest.TestCase):
    """The measures themselves, on fixtures whose answers are known."""

    def test_harmonics_of_a_cycle(self):
        n = 64
        cases = [
            ("saw", lambda x: sum(math.sin(k * x) / k for k in range(1, 20)),
             [-20 * math.log10(k) for k in range(2, 9)]),
            ("square", lambda x: sum(math.sin(k * x) / k for k in range(1, 20, 2)),
             [None, -20 * math.log10(3), None, -20 * math.log10(5), None,
              -20 * math.log10(7), None]),
        ]
        for label, wave, want in cases:
            with self.subTest(label):
                got = tune_figures.cycle_harmonics([wave(2 * math.pi * i / n) for i in range(n)], 8)
                for k, (g, w) in enumerate(zip(got, want), 2):
                    if w is None:
                        self.assertLess(g, -60, f"harmonic {k}")
                    else:
                        self.assertAlmostEqual(g, w, delta=0.1, msg=f"harmonic {k}")

    def test_pulse_width(self):
        for width in (0.125, 0.25, 0.5):
            with self.subTest(width=width):
                cycle = [100 if i < width * 64 else -30 for i in range(64)]
                self.assertAlmostEqual(tune_figures.pulse_width(cycle), width)

    def test_decay_and_click(self):
        rate = 16000
        cases = [
            # (label, tau s, click, decay ms roughly, click share at least, at most)
            ("slow boom", 0.11, False, 253, 0.0, 0.05),
            ("short thud", 0.04, False, 92, 0.0, 0.05),
            ("clicked thud", 0.04, True, 92, 0.3, 1.0),
        ]
        for label, tau, click, decay, lo, hi in cases:
            with self.subTest(label):
                wave = []
                for n in range(int(0.4 * rate)):
                    t = n / rate
                    v = math.sin(2 * math.pi * 60 * t) * math.exp(-t / tau)
                    if click and t < 0.004:
                        v += (-1) ** n * 0.8
                    wave.append(v)
                self.assertAlmostEqual(tune_figures.decay_ms(wave, rate, 20), decay, delta=12)
                share = tune_figures.onset_share_above(wave, rate, 0.005, 1000)
                self.assertTrue(lo <= share <= hi, share)

    def test_where_a_pass_goes_on(self):
        base = bytearray(read_bytes("module.mod"))
        m = tune_figures.Module(bytes(base))
        last = 1084 + 1024 * m.order[-1] + 16 * 63
        jump_cells = [c for c in range(4) if base[last + 4 * c + 2] & 15 == 0xB]
        cases = []
        plain = bytearray(base)
        for c in jump_cells:
            plain[last + 4 * c + 2] &= 0xF0
            plain[last + 4 * c + 3] = 0
        cases.append(("no jump, restart byte unused", bytes(plain), 0))
        restart = bytearray(plain)
        restart[951] = 3
        cases.append(("restart byte", bytes(restart), 3))
        jump = bytearray(plain)
        jump[last + 2] = (jump[last + 2] & 0xF0) | 0xB
        jump[last + 3] = 5
        cases.append(("jump", bytes(jump), 5))
        for label, data, want in cases:
            with self.subTest(label):
                self.assertEqual(tune_figures.loop_target(tune_figures.Module(data)), want)


@unittest.skipUnless(MODWAV, "VORTANE_MODWAV names no modwav program (CTest sets it)")
class FlatTune(unittest.TestCase):
    """The same module played as the A theme over and over: the figures must see it."""

    def test_a_looped_theme_fails_the_shape_and_repetition_figures(self):
        data = bytearray(read_bytes("module.mod"))
        order = [0, 1] + [2, 3] * 5 + [12]
        data[950] = len(order)
        data[952:952 + len(order)] = bytes(order)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "flat.mod")
            with open(path, "wb") as out:
                out.write(data)
            f = measure(path)
        self.assertLess(f["level_span_db"], T["level_span_db"])
        self.assertEqual(f["breakdown_positions"], [])
        self.assertIsNone(f["climax_over_a_db"])
        self.assertLess(f["distinct_patterns"], T["distinct_patterns"])
        self.assertGreater(f["max_positions_per_pattern"], T["max_positions_per_pattern"])
        self.assertGreater(f["max_exact_repeat_bars"], T["max_exact_repeat_bars"])


if __name__ == "__main__":
    unittest.main()
