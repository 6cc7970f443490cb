"""The scroller's path as committed in assets/scroll_path.csv."""

import math
import re
import sys
import unittest

from common import TOOLS, read_bytes

# The ellipse and the anchor points are the generator's own: the path must hold them.
sys.path.insert(0, TOOLS)
import gen_path  # noqa: E402

CX, CY, AX, AY = gen_path.CX, gen_path.CY, gen_path.AX, gen_path.AY
ANCHORS = gen_path.ANCHORS


def distance_to_ellipse(x, y):
    """Nearest-point distance by a fine scan around the polar guess, then refinement."""
    def d2(t):
        return (CX + AX * math.cos(t) - x) ** 2 + (CY + AY * math.sin(t) - y) ** 2

    guess = math.atan2((y - CY) / AY, (x - CX) / AX)
    best = min((guess + k * 0.002 for k in range(-400, 401)), key=d2)
    lo, hi = best - 0.002, best + 0.002
    for _ in range(40):  # ternary search: d2 is unimodal this close to the minimum
        m1, m2 = lo + (hi - lo) / 3, hi - (hi - lo) / 3
        if d2(m1) < d2(m2):
            hi = m2
        else:
            lo = m1
    return math.sqrt(d2((lo + hi) / 2))


class ScrollPath(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = read_bytes("scroll_path.csv").decode("ascii")
        cls.points = [tuple(map(int, line.split(","))) for line in cls.text.splitlines()]

    def test_file_is_767_plain_x_y_lines(self):
        lines = self.text.split("\n")
        self.assertEqual(lines[-1], "", "the last line ends with a newline")
        self.assertEqual(len(lines[:-1]), 767)
        for n, line in enumerate(lines[:-1]):
            self.assertRegex(line, re.compile(r"^\d{1,3},\d{1,3}$"), f"line {n}")

    def test_anchor_points(self):
        for i, want in ANCHORS.items():
            with self.subTest(point=i):
                self.assertEqual(self.points[i], want)

    def test_steps_go_to_a_neighbouring_pixel(self):
        skips = []
        for i, (a, b) in enumerate(zip(self.points, self.points[1:])):
            dx, dy = b[0] - a[0], b[1] - a[1]
            with self.subTest(step=i):
                self.assertNotEqual((dx, dy), (0, 0))
                self.assertLessEqual(abs(dy), 1)
                self.assertLessEqual(abs(dx), 2)
            if abs(dx) == 2:
                skips.append(i)
        self.assertLessEqual(len(skips), 3, f"steps that skip a pixel: {skips}")

    def test_no_point_repeats(self):
        self.assertEqual(len(set(self.points)), len(self.points))

    def test_runs_counter_clockwise_once_around_from_the_bottom(self):
        # Every step turns the same way about the centre (counter-clockwise on a
        # y-down screen), and the whole path sweeps just under one full turn.
        sweep = 0.0
        for i, (a, b) in enumerate(zip(self.points, self.points[1:])):
            ax, ay = a[0] - CX, CY - a[1]  # y up
            bx, by = b[0] - CX, CY - b[1]
            with self.subTest(step=i):
                self.assertGreater(ax * by - ay * bx, 0)
            sweep += math.atan2(ax * by - ay * bx, ax * bx + ay * by)
        self.assertGreater(sweep, 1.97 * math.pi)
        self.assertLess(sweep, 2 * math.pi)
        # Right along the bottom first: a quarter of the way round is the right side.
        self.assertGreater(self.points[190][0], 300)
        self.assertLess(self.points[400][1], 60)
        self.assertLess(self.points[580][0], 20)

    def test_stays_inside_the_box_and_reaches_its_edges(self):
        xs = [x for x, _ in self.points]
        ys = [y for _, y in self.points]
        self.assertEqual((min(xs), max(xs)), (13, 307))
        self.assertEqual((min(ys), max(ys)), (55, 226))

    def test_extremes_fall_where_the_choreography_expects(self):
        cases = [  # (axis, value, points that should be near the middle of the run)
            (0, 307, range(202, 207)),
            (1, 55, range(388, 408)),
            (0, 13, range(581, 595)),
        ]
        for axis, value, expected in cases:
            with self.subTest(axis="xy"[axis], value=value):
                run = [i for i, p in enumerate(self.points) if p[axis] == value]
                self.assertTrue(run)
                self.assertLessEqual(abs(min(run) - expected.start), 4)
                self.assertLessEqual(abs(max(run) - (expected.stop - 1)), 6)

    def test_every_point_is_within_3_pixels_of_the_ellipse(self):
        for i, (x, y) in enumerate(self.points):
            with self.subTest(point=i, x=x, y=y):
                self.assertLessEqual(distance_to_ellipse(x, y), 3.0)


if __name__ == "__main__":
    unittest.main()
