"""The tune's shape, measured by tools/tune_figures.py from renders of the committed module.

These hold the figures that make the tune build, break and vary: a later edit that
flattens the levels, repeats patterns or lets a channel swamp the lead fails here.
Needs modwav (VORTANE_MODWAV, set by CTest) and sox.
"""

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

    def test_each_pattern_sits_in_the_middle(self):
        for pos, diff in enumerate(self.f["left_minus_right_db"]):
            with self.subTest(position=pos):
                self.assertLessEqual(abs(diff), T["left_right_db"])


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
