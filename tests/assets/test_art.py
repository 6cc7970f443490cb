"""The artwork's style, measured on the committed pictures: what keeps the font, the logo,
the winged guardian and the bar looking drawn by hand rather than traced.

test_pictures.py holds what the loaders need (sizes, colours, boxes); this file holds what
the eye needs, so that a later edit of the generators cannot quietly flatten the art.
"""

import collections
import math
import sys
import unittest

from common import TOOLS, asset, load

sys.path.insert(0, TOOLS)
import gen_art  # noqa: E402

BLACK = (0, 0, 0)
CELL = 18
GLYPHS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!.\",0123456789"


def runs(seq):
    """[(start, length)] of the true stretches of seq."""
    out, i = [], 0
    while i < len(seq):
        if seq[i]:
            j = i
            while j < len(seq) and seq[j]:
                j += 1
            out.append((i, j - i))
            i = j
        else:
            i += 1
    return out


def checker_runs(row, a, b):
    """Longest stretch of row in which a and b alternate pixel by pixel."""
    best = length = 0
    for x, p in enumerate(row):
        if p in (a, b) and x and length and row[x - 1] in (a, b) and row[x - 1] != p:
            length += 1
        else:
            length = 1 if p in (a, b) else 0
        best = max(best, length)
    return best


class Font(unittest.TestCase):
    """Block capitals cut like the logo: 4-px uprights, 3-px bars, 45-degree corners, a
    see-through line where the logo's chrome has its horizon, and a see-through inline one
    pixel inside the strokes' top and left edges, so the rim reads as a lit bevel."""

    HORIZON = 9  # the logo's horizon, 22 of its letters' 42 rows, scaled to the font's 17

    @classmethod
    def setUpClass(cls):
        pixels = load("glyphs.bmp").pixels
        cls.cells = {}
        for n, ch in enumerate(GLYPHS):
            ox, oy = CELL * (n % 10), CELL * (n // 10)
            cls.cells[ch] = [[pixels[oy + y][ox + x] != BLACK for x in range(CELL)]
                             for y in range(CELL)]
        # The strokes as drawn in the font's source, before the inline is cut into them.
        cls.solid = {ch: [[c == "#" for c in row] + [False] for row in rows] + [[False] * CELL]
                     for ch, rows in gen_art.load_glyphs().items()}

    def test_horizon_row_cuts_through_every_letter_and_digit(self):
        for ch, cell in self.cells.items():
            with self.subTest(glyph=ch):
                self.assertFalse(any(cell[self.HORIZON]), "the cut row is see-through")
                if ch.isalnum():
                    # A real cut through the strokes, not a gap the glyph happens to have.
                    self.assertTrue(any(cell[self.HORIZON - 1]))
                    self.assertTrue(any(cell[self.HORIZON + 1]))
                    above = {x for x in range(CELL) if cell[self.HORIZON - 1][x]}
                    below = {x for x in range(CELL) if cell[self.HORIZON + 1][x]}
                    self.assertTrue(above & below, "a stroke runs on across the cut")

    def test_uprights_are_four_pixels_wide(self):
        cases = [  # glyph, row, (start, width) of each stroke across that row
            ("H", 4, [(0, 4), (12, 4)]), ("H", 12, [(0, 4), (12, 4)]),
            ("D", 5, [(0, 4), (12, 4)]), ("O", 12, [(0, 4), (12, 4)]),
            ("U", 5, [(0, 4), (12, 4)]), ("V", 4, [(0, 4), (12, 4)]),
            ("M", 12, [(0, 4), (13, 4)]), ("W", 4, [(0, 4), (13, 4)]),
            ("E", 4, [(0, 4)]), ("E", 11, [(0, 4)]), ("L", 5, [(0, 4)]),
            ("I", 5, [(6, 4)]), ("T", 12, [(6, 4)]), ("Y", 12, [(6, 4)]), ("1", 5, [(6, 4)]),
            ("J", 5, [(12, 4)]), ("4", 12, [(12, 4)]),
            # diagonals keep the same weight across the row
            ("K", 12, [(0, 4), (7, 4)]), ("X", 2, [(2, 4), (11, 4)]),
        ]
        for ch, row, strokes in cases:
            with self.subTest(glyph=ch, row=row):
                self.assertEqual(runs(self.solid[ch][row]), strokes)

    def test_uprights_carry_an_inline_one_pixel_inside_their_left_edge(self):
        # Across an upright: its lit left rim, the see-through inline, then the lit stroke.
        cases = [  # glyph, row, the upright's left column
            ("H", 4, 0), ("H", 12, 12), ("D", 5, 0), ("O", 12, 0), ("E", 11, 0), ("L", 5, 0),
            ("I", 5, 6), ("T", 12, 6), ("1", 5, 6), ("J", 5, 12), ("M", 12, 0), ("U", 5, 12),
        ]
        for ch, row, x in cases:
            with self.subTest(glyph=ch, row=row):
                line = self.cells[ch][row]
                self.assertEqual(line[x:x + 4], [True, False, True, True])

    def test_every_letter_and_digit_is_cut_and_stays_in_its_pieces(self):
        # The picture is the source's strokes less the inline; the inline runs as lines of
        # at least 3 pixels in every letter and digit, and never cuts a glyph apart.
        for ch, cell in self.cells.items():
            solid = {(x, y) for y in range(CELL) for x in range(CELL) if self.solid[ch][y][x]}
            lit = {(x, y) for y in range(CELL) for x in range(CELL) if cell[y][x]}
            with self.subTest(glyph=ch):
                self.assertLessEqual(lit, solid)
                self.assertEqual(len(gen_art.pieces(lit)), len(gen_art.pieces(solid)))
                if ch.isalnum():
                    self.assertTrue(any(len(piece) >= 3 for piece in gen_art.pieces(solid - lit)),
                                    "an inline line, not a speck")

    def test_crossbars_are_three_pixels_high(self):
        cases = [  # glyph, column, (start, height) of each bar down that column
            ("A", 8, [(0, 3), (6, 3)]), ("B", 7, [(0, 3), (6, 3), (14, 3)]),
            ("E", 8, [(0, 3), (6, 3), (14, 3)]), ("F", 8, [(0, 3), (6, 3)]),
            ("G", 6, [(0, 3), (14, 3)]), ("H", 8, [(6, 3)]), ("L", 10, [(14, 3)]),
            ("P", 8, [(0, 3), (6, 3)]), ("R", 8, [(0, 3), (6, 3)]),
            ("S", 8, [(0, 3), (6, 3), (14, 3)]), ("T", 2, [(0, 3)]),
            ("2", 8, [(0, 3), (6, 3), (14, 3)]), ("3", 8, [(0, 3), (6, 3), (14, 3)]),
            ("6", 8, [(0, 3), (6, 3), (14, 3)]), ("8", 8, [(0, 3), (6, 3), (14, 3)]),
            ("9", 8, [(0, 3), (6, 3), (14, 3)]),
        ]
        for ch, column, bars in cases:
            with self.subTest(glyph=ch, column=column):
                self.assertEqual(runs([row[column] for row in self.cells[ch]]), bars)

    def test_corners_are_cut_at_45_degrees(self):
        # Per glyph, the cut at its top-left, top-right, bottom-left and bottom-right
        # corner: 2 or 3 for a 45-degree cut of that many pixels, 0 for a square corner,
        # '.' where the corner is open (no stroke reaches it) or shaped otherwise.
        cases = {
            "A": "33..", "B": "0303", "C": "3.3.", "D": "0303", "E": "3030", "F": "3.0.",
            "G": "3.33", "H": "0000", "I": "2222", "J": "..33", "K": "0.0.", "L": "0.30",
            "M": "2200", "N": "2000", "O": "3333", "P": "030.", "Q": "333.", "R": "030.",
            "S": "3..3", "T": "00..", "U": "0033", "W": "0022", "0": "3333", "2": "23..",
            "3": "0303", "5": "00.3", "6": "3.33", "7": "03..", "8": "3333", "9": "33.3",
        }
        for ch, cuts in cases.items():
            cell = self.cells[ch]
            right = 16 if ch in "MW" else 15
            corners = ((0, 0, 1, 1), (right, 0, -1, 1), (0, 16, 1, -1), (right, 16, -1, -1))
            for name, cut, (cx, cy, sx, sy) in zip(("tl", "tr", "bl", "br"), cuts, corners):
                if cut == ".":
                    continue
                n = int(cut)
                with self.subTest(glyph=ch, corner=name):
                    def lit(i, j):
                        return cell[cy + sy * j][cx + sx * i]
                    self.assertFalse(any(lit(i, j) for i in range(n) for j in range(n - i)),
                                     "the corner's triangle is cut away")
                    self.assertTrue(all(lit(i, n - i) for i in range(n + 1)),
                                    "the cut is one straight 45-degree step")


class Logo(unittest.TestCase):
    OUTLINE = (24, 20, 72)
    EXTRUSION = (56, 44, 128)
    SKY = [(40, 64, 160), (72, 108, 208), (120, 160, 240), (180, 212, 255), (232, 242, 255)]
    GROUND = [(96, 48, 72), (148, 80, 64), (200, 124, 64), (240, 176, 88), (255, 226, 150)]

    @classmethod
    def setUpClass(cls):
        cls.pixels = load("logo.bmp").pixels

    def test_every_chrome_band_change_is_a_two_row_ordered_dither_but_the_horizon(self):
        # Across the letters' faces the lower band takes about a quarter of the row above
        # its first row and about three quarters of its first row, in a regular pattern;
        # no row alternates the two pixel by pixel, which reads as teeth.
        for bands in (self.SKY, self.GROUND):
            for a, b in zip(bands, bands[1:]):
                with self.subTest(upper=a, lower=b):
                    share = {}
                    for y, row in enumerate(self.pixels):
                        n = sum(p in (a, b) for p in row)
                        if n >= 40:
                            share[y] = sum(p == b for p in row) / n
                    eased = [y for y in share if 0.15 <= share[y] <= 0.4
                             and 0.6 <= share.get(y + 1, 0) <= 0.85]
                    self.assertTrue(eased, share)
                    self.assertLess(max(checker_runs(row, a, b) for row in self.pixels), 6)
        # The horizon stays a hard line: sky straight over ground, never interleaved.
        sky, ground = self.SKY[-1], self.GROUND[0]
        self.assertLess(max(checker_runs(row, sky, ground) for row in self.pixels), 3)
        self.assertTrue(any(self.pixels[y][x] == sky and self.pixels[y + 1][x] == ground
                            for y in range(len(self.pixels) - 1) for x in range(226)))

    def test_a_light_line_runs_under_the_horizon(self):
        sky, ground, light = self.SKY[-1], self.GROUND[0], self.GROUND[-1]
        counts = collections.Counter(
            y for y in range(len(self.pixels) - 1) for x in range(226)
            if self.pixels[y][x] == sky and self.pixels[y + 1][x] == ground)
        horizon = counts.most_common(1)[0][0]
        below = [p for p in self.pixels[horizon + 2] if p in self.SKY + self.GROUND]
        self.assertGreaterEqual(below.count(light) / len(below), 0.9)
        self.assertGreaterEqual(len(below), 80, "across every letter")

    def test_letters_stand_out_four_pixels_deep(self):
        # Under a letter's foot and beside its side the solid extrusion shows as a run of
        # its own colour from the letter's face to the outline; flat feet and sides, the
        # most common kind, give exactly its depth (slanted edges give other lengths).
        face = set(self.SKY + self.GROUND) | {(255, 255, 255), (96, 80, 168), (144, 128, 200)}

        def depths(lines):
            out = collections.Counter()
            for line in lines:
                for i in range(1, len(line)):
                    if line[i] == self.OUTLINE and line[i - 1] == self.EXTRUSION:
                        n = 0
                        while line[i - 1 - n] == self.EXTRUSION:
                            n += 1
                        if line[i - 1 - n] in face:
                            out[n] += 1
            return out

        columns = [[row[x] for row in self.pixels] for x in range(226)]
        for name, lines in (("below", columns), ("to the right", self.pixels)):
            with self.subTest(name):
                found = depths(lines)
                self.assertEqual(found.most_common(1)[0][0], 4, found)
                self.assertGreaterEqual(found[4], 40, found)

    def test_diagonals_step_through_in_between_tones(self):
        # The stair steps of the letters' slanted edges are softened with palette colours
        # between the face and the outline, not left as hard outline-to-face jumps.
        rows = self.pixels
        faces = set(self.SKY + self.GROUND) | {(255, 255, 255)}
        soft = {(96, 80, 168), (144, 128, 200), self.EXTRUSION}
        steps = 0
        for y in range(1, len(rows) - 1):
            for x in range(1, 225):
                if rows[y][x] in soft and rows[y][x - 1] == self.OUTLINE and (
                        rows[y - 1][x] == self.OUTLINE or rows[y + 1][x] == self.OUTLINE) and (
                        rows[y][x + 1] in faces):
                    steps += 1
        self.assertGreaterEqual(steps, 20)


class Guardian(unittest.TestCase):
    BAND = range(4, 108)
    OUTLINE = (40, 28, 96)

    @classmethod
    def setUpClass(cls):
        cls.frames = {"angel1": load("angel1.bmp").pixels, "angel2": load("angel2.bmp").pixels}

    def test_feather_lengths_vary_within_each_group(self):
        for up in (True, False):
            for group in ("primaries", "secondaries", "coverts"):
                with self.subTest(wings="up" if up else "down", group=group):
                    lengths = [f[3] for f in gen_art.WINGS[up][group]]
                    self.assertGreaterEqual(max(lengths), 1.25 * min(lengths))
                    steps = [b - a for a, b in zip(lengths, lengths[1:])]
                    self.assertGreater(len(set(steps)), 2, "not an even ramp")

    def test_feathers_are_fanned_at_uneven_angles(self):
        for up in (True, False):
            for group in ("primaries", "secondaries"):
                with self.subTest(wings="up" if up else "down", group=group):
                    headings = [f[2] for f in gen_art.WINGS[up][group]]
                    gaps = [a - b for a, b in zip(headings, headings[1:])]
                    self.assertGreaterEqual(max(gaps) - min(gaps), 3)

    def test_the_lit_outer_edge_of_the_wings_is_outlined_lighter(self):
        for name, px in self.frames.items():
            with self.subTest(name):
                edge = lighter = 0
                for y in self.BAND:
                    for x in list(range(0, 63)) + list(range(125, 188)):
                        if px[y][x] == BLACK:
                            continue
                        if px[y - 1][x] == BLACK or (x and px[y][x - 1] == BLACK):
                            edge += 1
                            lighter += px[y][x] != self.OUTLINE
                self.assertGreater(edge, 100)
                self.assertGreaterEqual(lighter / edge, 0.3)

    def test_outlines_are_selective_and_shading_is_dithered(self):
        for name, px in self.frames.items():
            with self.subTest(name):
                rim = collections.Counter(
                    px[y][x] for y in range(1, 147) for x in range(1, 187)
                    if px[y][x] != BLACK and BLACK in (px[y - 1][x], px[y][x - 1],
                                                       px[y + 1][x], px[y][x + 1]))
                self.assertGreaterEqual(len([c for c, n in rim.items() if n >= 20]), 3,
                                        "the silhouette is edged in more than one colour")
                checks = sum(1 for y in range(147) for x in range(187)
                             if BLACK not in (px[y][x], px[y][x + 1])
                             and px[y][x] != px[y][x + 1]
                             and px[y][x] == px[y + 1][x + 1] and px[y][x + 1] == px[y + 1][x])
                self.assertGreaterEqual(checks, 100, "checker dither in the shading")

    def wing_pixels(self, name):
        """The pixels the flap changes, drawn in this frame: the moving part of the wings."""
        px = self.frames[name]
        other = self.frames["angel2" if name == "angel1" else "angel1"]
        return {(x, y) for y in range(148) for x in range(188)
                if px[y][x] != other[y][x] and px[y][x] != BLACK}

    def test_the_wings_turn_about_a_still_root(self):
        # The shoulder's gold feathers are the same pixels in both frames, so the wing pivots
        # about them instead of sliding down the back.
        root = set()
        for side in (-1, 1):
            canvas = gen_art.Canvas(188, 148, gen_art.ANGEL_PALETTE)
            gen_art.root_feathers(canvas, side)
            root |= canvas.shape_of(*range(1, 16))
        up, down = self.frames["angel1"], self.frames["angel2"]
        self.assertEqual([(x, y) for x, y in root if up[y][x] != down[y][x]], [])
        gold = {(150, 84, 32), (224, 160, 48), (255, 228, 120)}
        shown = [(x, y) for x, y in root if up[y][x] in gold]
        self.assertGreaterEqual(len(shown), 80, "the root shows beside the body")
        # Every bone of the wing starts at the shoulder in both poses.
        for up_pose in (True, False):
            for group, feathers in gen_art.WINGS[up_pose].items():
                with self.subTest(wings="up" if up_pose else "down", group=group):
                    for x, y, _, _, _ in feathers:
                        d = ((x - gen_art.SHOULDER[0]) ** 2 + (y - gen_art.SHOULDER[1]) ** 2) ** 0.5
                        self.assertLessEqual(d, gen_art.WRIST + 2)

    def test_raised_tips_reach_rows_5_to_15(self):
        # Beside the halo and head (columns 76 to 111), the first frame's highest pixel is a
        # wing tip.
        px = self.frames["angel1"]
        beside = [x for x in range(188) if not 76 <= x < 112]
        top = min(y for y in range(148) for x in beside if px[y][x] != BLACK)
        self.assertIn(top, range(5, 16))

    def test_lowered_primaries_sweep_down_and_back_and_overlap(self):
        primaries = gen_art.WINGS[False]["primaries"]
        shapes = []
        for x, y, heading, length, half in primaries:
            with self.subTest(feather=(round(x), round(y))):
                self.assertTrue(40 <= 180 - heading <= 60, "below horizontal, out from the body")
                self.assertTrue(3 <= 2 * half <= 6, "3 to 6 pixels wide")
                shapes.append(set(gen_art.leaf((x, y), gen_art.feather_tip(x, y, heading, length),
                                               half)))
        for n, (a, b) in enumerate(zip(shapes, shapes[1:])):
            with self.subTest(pair=n):
                self.assertTrue(a & b, "neighbouring primaries overlap")
        # In the picture the lowered wing reaches well below and outside the shoulder.
        wing = self.wing_pixels("angel2")
        left = [(x, y) for x, y in wing if x < 94]
        lowest = max(y for _, y in left)
        outer = min(x for x, _ in left)
        self.assertGreaterEqual(lowest - gen_art.SHOULDER[1], 35)
        self.assertGreaterEqual(gen_art.SHOULDER[0] - outer, 40)

    def test_each_primary_has_a_light_leading_edge(self):
        # White runs along the side of each primary that faces the arm, in both poses.
        white = (255, 255, 255)
        for name, up in (("angel1", True), ("angel2", False)):
            px = self.frames[name]
            for x, y, heading, length, _ in gen_art.WINGS[up]["primaries"]:
                a, lead = math.radians(heading), math.radians(heading + 90)
                lit = 0
                for t in (0.3, 0.45, 0.6, 0.75, 0.9):
                    cx, cy = x + length * t * math.cos(a), y + length * t * math.sin(a)
                    lit += any(px[int(cy + d * math.sin(lead))][int(cx + d * math.cos(lead))]
                               == white for d in (0.5, 1, 1.5, 2, 2.5, 3))
                if name == "angel2":  # the lowered primaries all show their edge
                    with self.subTest(name, feather=(round(x), round(y))):
                        self.assertGreaterEqual(lit, 1)
            with self.subTest(name):
                wing = self.wing_pixels(name)
                lines = [(x, y) for x, y in wing if px[y][x] == white]
                self.assertGreaterEqual(len(lines), 150)
                self.assertFalse(any({(x + 1, y), (x, y + 1), (x + 1, y + 1)} <= set(lines)
                                     for x, y in lines), "lines one pixel wide, not patches")

    def test_each_wing_is_one_solid_feathered_shape(self):
        # A wing reads as a full fan of feathers, not a few primaries splayed like fingers
        # with black between them: in both frames each wing moves a large area, and inside
        # its silhouette (any gap under about 8 pixels across closed over) little is black.
        def closed(shape, r):
            disc = [(dx, dy) for dy in range(-r, r + 1) for dx in range(-r, r + 1)
                    if dx * dx + dy * dy <= r * r + 1]
            grown = {(x + dx, y + dy) for x, y in shape for dx, dy in disc}
            return {p for p in grown
                    if all((p[0] + dx, p[1] + dy) in grown for dx, dy in disc)}

        for name, px in self.frames.items():
            wing = self.wing_pixels(name)
            for side, half in (("left", range(0, 94)), ("right", range(94, 188))):
                with self.subTest(name, wing=side):
                    pixels = {(x, y) for x, y in wing if x in half}
                    self.assertGreaterEqual(len(pixels), 1500, "the wing's moving area")
                    silhouette = {(x, y) for x, y in closed(pixels, 4)
                                  if 0 <= x < 188 and 0 <= y < 148}
                    gaps = [(x, y) for x, y in silhouette if px[y][x] == BLACK]
                    self.assertLess(len(gaps), 0.03 * len(silhouette), "black between feathers")

    def test_the_wings_are_not_filled_with_checker_dither(self):
        # Flat tones with at most a row or two of dither where they meet: checkered 2x2
        # blocks cover under 3 % of the moving wing, and none grows to 3x3.
        for name, px in self.frames.items():
            with self.subTest(name):
                wing = self.wing_pixels(name)

                def checker(x, y, n):
                    a, b = px[y][x], px[y][x + 1]
                    return a != b and BLACK not in (a, b) and all(
                        px[y + j][x + i] == (a if (i + j) % 2 == 0 else b)
                        for i in range(n) for j in range(n))
                blocks = [p for p in wing if p[0] < 186 and p[1] < 146 and checker(*p, 2)]
                self.assertLess(len(blocks), 0.03 * len(wing))
                self.assertFalse(any(checker(*p, 3) for p in blocks))

    def test_robe_folds_are_unevenly_spaced(self):
        # Where each fold's shadow begins across a row of the skirt, left to right.
        row = self.frames["angel1"][128]
        shade = {(112, 144, 232), (158, 168, 226)}
        starts = [x for x in range(60, 128) if row[x] in shade and row[x - 1] not in shade]
        gaps = [b - a for a, b in zip(starts, starts[1:]) if b - a > 3]
        self.assertGreaterEqual(len(gaps), 3)
        self.assertGreaterEqual(max(gaps) - min(gaps), 4)


class Scene(unittest.TestCase):
    """The pictures placed as the intro draws them: the guardian at (66, 50), each glyph with
    its top-left corner at its path point less (8, 10), the opaque bar from row 192 down.
    The message must stay readable where it passes the guardian, and sink out of sight whole."""

    SPRITE = (66, 50)
    UPPER = range(144, 637)  # path points where a glyph clears the bar
    SINKING = list(range(115, 144)) + list(range(637, 665))  # where the bar cuts a glyph

    @classmethod
    def setUpClass(cls):
        with open(asset("scroll_path.csv"), encoding="ascii") as f:
            cls.path = [tuple(int(v) for v in line.split(",")) for line in f if line.strip()]
        sheet = load("glyphs.bmp").pixels
        cls.glyphs = {}
        for n, ch in enumerate(GLYPHS):
            if ch.isalnum():
                ox, oy = CELL * (n % 10), CELL * (n // 10)
                cls.glyphs[ch] = [(x, y) for y in range(CELL) for x in range(CELL)
                                  if sheet[oy + y][ox + x] != BLACK]
        cls.sprites = []
        for name in ("angel1.bmp", "angel2.bmp"):
            px = load(name).pixels
            cls.sprites.append({(x + cls.SPRITE[0], y + cls.SPRITE[1])
                                for y in range(148) for x in range(188) if px[y][x] != BLACK})

    def test_no_letter_on_the_upper_path_is_more_than_a_third_hidden(self):
        # Every letter and digit at every point of the upper path under either flap frame:
        # that covers whatever the scroller and the flap's 19-tick cycle line up.
        worst = (0.0, ())
        for p in self.UPPER:
            px, py = self.path[p][0] - 8, self.path[p][1] - 10
            for ch, pixels in self.glyphs.items():
                for frame, sprite in enumerate(self.sprites, 1):
                    hidden = sum((px + x, py + y) in sprite for x, y in pixels) / len(pixels)
                    worst = max(worst, (hidden, (p, ch, frame)))
        self.assertLessEqual(worst[0], 1 / 3, f"point, glyph, flap frame: {worst[1]}")

    def test_letters_sink_behind_the_bar_whole(self):
        # Where letters sink, the bar's lit edge is the row that cuts them, 192, with its
        # white bevel right under it. Black or dark rows above a lit edge leave the letters'
        # last rows floating above the bar as stray dots (the bar hides everything from row
        # 192 down, black included, so the cut itself is always on row 192).
        bar = load("bottomframe.bmp").pixels
        xs = [self.path[p][0] for p in self.SINKING]
        unlit = [x for x in range(min(xs) - 8, max(xs) + 9)
                 if min(max(bar[0][x]), max(bar[1][x])) < 200]
        self.assertEqual(unlit, [], "columns where the bar's lit edge is not on rows 192-193")


class Bar(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pixels = load("bottomframe.bmp").pixels

    def test_no_tone_covers_more_than_30_percent(self):
        tones = collections.Counter(p for row in self.pixels for p in row if p != BLACK)
        total = sum(tones.values())
        self.assertEqual(len(tones) + 1, 8, "seven tones and black")
        for colour, n in tones.items():
            with self.subTest(colour=colour):
                self.assertLessEqual(n / total, 0.30)

    def test_rails_carry_a_dithered_band(self):
        rails = {"top": range(3, 12), "bottom": range(38, 46)}
        outline = (36, 32, 88)
        for name, rows in rails.items():
            with self.subTest(name):
                best = 0
                for y in rows:
                    row = self.pixels[y]
                    colours = {p for p in row} - {BLACK, outline}
                    for a in colours:
                        for b in colours:
                            if a < b:
                                best = max(best, checker_runs(row, a, b))
                self.assertGreaterEqual(best, 12)

    def test_bosses_have_a_specular_highlight(self):
        white = (255, 255, 255)
        for cx in (41.5, 277.5):
            with self.subTest(boss=cx):
                spot = [(x, y) for y in range(14, 25) for x in range(int(cx) - 10, int(cx) + 1)
                        if self.pixels[y][x] == white
                        and (x + 0.5 - cx) ** 2 + (y + 0.5 - 24.5) ** 2 < 64]
                self.assertGreaterEqual(len(spot), 6)
                xs, ys = [x for x, _ in spot], [y for _, y in spot]
                self.assertLessEqual(max(xs) - min(xs), 4, "one small spot")
                self.assertLessEqual(max(ys) - min(ys), 4, "one small spot")


if __name__ == "__main__":
    unittest.main()
