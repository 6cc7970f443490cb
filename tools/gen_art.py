#!/usr/bin/env python3
"""Draws the intro's pictures and writes them to assets/ as BMP files.

    logo.bmp         226x56   the title, bevelled chrome letters
    angel1.bmp       188x148  the winged guardian, wings up
    angel2.bmp       188x148  the same, wings down
    bottomframe.bmp  320x50   the ornamental bar along the bottom of the screen
    glyphs.bmp       180x90   the scroller's font, from tools/glyphs.txt
    icon.bmp         32x32    the window icon, 16-colour indexed

Pure black is the see-through key everywhere, so every other colour keeps
one channel at 64 or more: it must survive the cut to RGB565 as non-zero.
Everything is drawn from fixed geometry; running this twice gives the same bytes.

Usage: python3 tools/gen_art.py [output-dir]   (default: assets/)
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bmp  # noqa: E402
from pixelart import (  # noqa: E402
    NEIGHBOURS4, NEIGHBOURS8, Canvas, bayer, capsule, depth_from, dome_light, edge, ellipse,
    outline, polygon, shift, tone)

TOOLS = os.path.dirname(os.path.abspath(__file__))
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)

# --- The scroller's font ---------------------------------------------------------------------

GLYPH_ORDER = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!.\",0123456789"
CELL = 18
SHEET_COLUMNS, SHEET_ROWS = 10, 5
FONT_HORIZON = 9  # the see-through row across every glyph, where the logo has its horizon


def load_glyphs(path=os.path.join(TOOLS, "glyphs.txt")):
    """{character: 17 strings of 17 '#'/'.'} from the font's text source."""
    glyphs, current = {}, None
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith(";"):
                continue
            if len(line) == 3 and line[0] == "[" and line[2] == "]":
                current = line[1]
                if current in glyphs:
                    raise SystemExit(f"glyphs.txt:{number}: {current} drawn twice")
                glyphs[current] = []
                continue
            if current is None or len(line) != CELL - 1 or set(line) - set("#."):
                raise SystemExit(f"glyphs.txt:{number}: not a row of 17 '#'/'.'")
            glyphs[current].append(line)
    for ch in GLYPH_ORDER:
        if len(glyphs.get(ch, [])) != CELL - 1:
            raise SystemExit(f"glyphs.txt: {ch} needs exactly 17 rows")
    return glyphs


def inline(rows):
    """The font's cut: a see-through line one pixel inside the top and left edges of the
    strokes, where the stroke is at least four pixels thick across it (the uprights and the
    bars' joins, not the 3-pixel bars), stopping a pixel short of the stroke's bottom and right
    edges so the lit rim stays joined on. The rim then reads as a bevel catching the light, as
    on the logo.

    rows: 17 strings of '#'/'.'; the see-through horizon row is bridged while the cut is
    found, so the strokes below it get no second rim.
    """
    lit = {(x, y) for y, row in enumerate(rows) for x, c in enumerate(row) if c == "#"}
    solid = lit | {(x, FONT_HORIZON) for x in range(CELL - 1)
                   if (x, FONT_HORIZON - 1) in lit and (x, FONT_HORIZON + 1) in lit}
    rim = {(x, y) for x, y in solid if (x - 1, y) not in solid or (x, y - 1) not in solid}

    def deep(x, y, dx, dy):  # the stroke runs on at least three pixels past (x, y)
        return all((x + dx * i, y + dy * i) in solid for i in range(3))

    cut = {(x, y) for x, y in solid - rim
           if (((x - 1, y) in rim and deep(x, y, 1, 0))
               or ((x, y - 1) in rim and deep(x, y, 0, 1)))
           and (x + 1, y) in solid and (x, y + 1) in solid}
    # Along a diagonal the left and top rules meet and would cut two pixels side by side:
    # the line stays one pixel wide.
    cut = {(x, y) for x, y in cut if not ((x - 1, y) in cut and (x - 1, y - 1) in cut)}
    # A cut of one pixel alone reads as a speck, and a short flat one alone (where a stem
    # meets the bar over it, as in T) as a slot: only lines that turn or run down stay.
    cut = {(x, y) for x, y in cut
           if any((x + dx, y + dy) in cut for dx, dy in NEIGHBOURS8)}
    for piece in pieces(cut):
        if len({y for _, y in piece}) == 1:
            cut -= piece
    return lit - cut


def pieces(pixels):
    """The 8-connected pieces of a set of pixels."""
    left, out = set(pixels), []
    while left:
        stack = [left.pop()]
        piece = set(stack)
        while stack:
            x, y = stack.pop()
            for dx, dy in NEIGHBOURS8:
                if (x + dx, y + dy) in left:
                    left.remove((x + dx, y + dy))
                    piece.add((x + dx, y + dy))
                    stack.append((x + dx, y + dy))
        out.append(piece)
    return out


def glyph_sheet():
    glyphs = load_glyphs()
    canvas = Canvas(CELL * SHEET_COLUMNS, CELL * SHEET_ROWS, [BLACK, WHITE])
    for n, ch in enumerate(GLYPH_ORDER):
        ox, oy = CELL * (n % SHEET_COLUMNS), CELL * (n // SHEET_COLUMNS)
        for x, y in inline(glyphs[ch]):
            canvas.set(ox + x, oy + y, 1)
    return canvas


# --- The logo --------------------------------------------------------------------------------

LOGO_W, LOGO_H = 226, 56
LETTER_W, LETTER_H = 27, 42
LETTER_GAP = 3
LOGO_LEFT, LOGO_TOP = 8, 4
EXTRUDE = 4  # how far the letters' solid sides reach down and right

# Letter outlines on a 27x42 box: stems 9 wide, bars 8 high, corners cut at 45 degrees.
LETTERS = {
    "V": ([(0, 0), (9, 0), (9, 22), (13.5, 32), (18, 22), (18, 0), (27, 0), (27, 26),
           (18, 42), (9, 42), (0, 26)], []),
    "O": ([(8, 0), (19, 0), (27, 8), (27, 34), (19, 42), (8, 42), (0, 34), (0, 8)],
          [[(11, 8), (16, 8), (18, 10), (18, 32), (16, 34), (11, 34), (9, 32), (9, 10)]]),
    "R": ([(0, 0), (20, 0), (27, 7), (27, 16), (23, 20), (27, 24), (27, 42), (18, 42),
           (18, 28), (15, 25), (9, 25), (9, 42), (0, 42)],
          [[(9, 8), (16, 8), (18, 10), (18, 15), (16, 17), (9, 17)]]),
    "T": ([(0, 0), (27, 0), (27, 8), (18, 8), (18, 42), (9, 42), (9, 8), (0, 8)], []),
    "A": ([(0, 42), (0, 8), (8, 0), (19, 0), (27, 8), (27, 42), (18, 42), (18, 30),
           (9, 30), (9, 42)],
          [[(11, 8), (16, 8), (18, 10), (18, 22), (9, 22), (9, 10)]]),
    "N": ([(0, 42), (0, 0), (10, 0), (18, 18), (18, 0), (27, 0), (27, 42), (17, 42),
           (9, 24), (9, 42)], []),
    "E": ([(7, 0), (27, 0), (27, 8), (9, 8), (9, 17), (22, 17), (22, 25), (9, 25), (9, 34),
           (27, 34), (27, 42), (7, 42), (0, 35), (0, 7)], []),
}

LOGO_PALETTE = [
    BLACK,
    (24, 20, 72),     # 1 outline
    (56, 44, 128),    # 2 extrusion
    (255, 255, 255),  # 3 bevel light, glints
    (40, 64, 160),    # 4 sky, top of the letters
    (72, 108, 208),   # 5
    (120, 160, 240),  # 6
    (180, 212, 255),  # 7
    (232, 242, 255),  # 8 sky at the horizon
    (96, 48, 72),     # 9 ground at the horizon
    (148, 80, 64),    # 10
    (200, 124, 64),   # 11
    (240, 176, 88),   # 12
    (255, 226, 150),  # 13 ground, bottom of the letters
    (96, 80, 168),    # 14 bevel shade, outer
    (144, 128, 200),  # 15 bevel shade, inner
]
# Chrome: sky darkening upwards, a sharp horizon with a light line on the ground just under
# it, warm ground lighting up downwards. Rows count from the letters' top; each band but the
# ground's first eases in over two rows of ordered dither: a quarter of its pixels in the
# row above it, three quarters in its own first row.
CHROME_BANDS = [(0, 4), (6, 5), (11, 6), (16, 7), (20, 8), (22, 9), (25, 10), (29, 11),
                (34, 12), (38, 13)]
HORIZON = 22
HORIZON_LINE = 13  # the ground's lightest tone, one row under the horizon


def chrome_index(x, row):
    if row == HORIZON + 1:
        return HORIZON_LINE
    index = CHROME_BANDS[0][1]
    for n, (start, i) in enumerate(CHROME_BANDS):
        if row >= start:
            index = i
        if start == HORIZON or n == 0:
            continue
        if row == start - 1 and x % 4 == 0:
            return i
        if row == start and x % 4 == 2:
            return CHROME_BANDS[n - 1][1]
    return index


def coverage(points, holes, x, y, n=4):
    """How much of pixel (x, y) the letter covers, sampled on an n x n grid."""
    inside = 0
    for j in range(n):
        for i in range(n):
            px, py = x + (i + 0.5) / n, y + (j + 0.5) / n
            hit = _inside(points, px, py) and not any(_inside(h, px, py) for h in holes)
            inside += hit
    return inside / (n * n)


def _inside(points, px, py):
    crossings = 0
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        if (y0 <= py < y1) or (y1 <= py < y0):
            if px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
                crossings += 1
    return crossings % 2 == 1


def nearest(palette, colour, among):
    return min(among, key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], colour)))


def logo():
    canvas = Canvas(LOGO_W, LOGO_H, LOGO_PALETTE)
    letters, outlines = [], []
    for n, ch in enumerate("VORTANE"):
        outer, holes = LETTERS[ch]
        ox = LOGO_LEFT + n * (LETTER_W + LETTER_GAP)
        placed = ([(x + ox, y + LOGO_TOP) for x, y in outer],
                  [[(x + ox, y + LOGO_TOP) for x, y in hole] for hole in holes])
        shape = polygon(placed[0])
        for hole in placed[1]:
            shape -= polygon(hole)
        letters.append(shape)
        outlines.append(placed)
    body = set().union(*letters)

    # Extruded solid sides, EXTRUDE pixels down and right, then a dark outline round all.
    depth = set()
    for d in range(1, EXTRUDE + 1):
        depth |= shift(body, d, d)
    depth -= body
    solid = body | depth
    canvas.fill(outline(solid), 1)
    canvas.fill(depth, 2)

    # Bevel: light from the top left, two pixels deep on every edge.
    up_left = depth_from(body, -1, -1, 2)
    up = depth_from(body, 0, -1, 2)
    left = depth_from(body, -1, 0, 2)
    down_right = depth_from(body, 1, 1, 2)
    down = depth_from(body, 0, 1, 2)
    right = depth_from(body, 1, 0, 2)
    for p in body:
        lit = min(up_left[p], up[p], left[p])
        shade = min(down_right[p], down[p], right[p])
        row = p[1] - LOGO_TOP
        if lit == 1:
            index = 3
        elif shade == 1:
            index = 14
        elif lit == 2:
            index = 8 if row < HORIZON else 13
        elif shade == 2:
            index = 15
        else:
            index = chrome_index(p[0], row)
        canvas.set(p[0], p[1], index)

    # Diagonal edges: a pixel the letter only partly covers takes the palette's nearest
    # colour to its mix with the outline, which softens the stair steps.
    dark = LOGO_PALETTE[1]
    for shape, (outer, holes) in zip(letters, outlines):
        for p in edge(shape, NEIGHBOURS8):
            c = coverage(outer, holes, *p)
            if c < 0.8:
                face = LOGO_PALETTE[canvas.get(*p)]
                mix = tuple(c * a + (1 - c) * b for a, b in zip(face, dark))
                canvas.set(p[0], p[1], nearest(LOGO_PALETTE, mix, range(1, 16)))

    # Glints where the light catches a corner.
    for n, (gx, gy, arm) in ((1, (3, 2, 4)), (4, (22, 3, 3)), (6, (2, 38, 3))):
        cx = LOGO_LEFT + n * (LETTER_W + LETTER_GAP) + gx
        cy = LOGO_TOP + gy
        for d in range(-arm, arm + 1):
            index = 3 if abs(d) < arm else 8
            canvas.set(cx + d, cy, index)
            canvas.set(cx, cy + d, index)
        for dx, dy in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
            canvas.set(cx + dx, cy + dy, 8)
    return canvas


# --- The winged guardian ---------------------------------------------------------------------

ANGEL_W, ANGEL_H = 188, 148
AXIS2 = 188            # twice the figure's centre line: x mirrors to AXIS2 - x
WING_BAND = (4, 107)   # the only rows the flap may change
HEAD_DROP = 5          # the head, arms and girdle sit this far down, the halo below the message

ANGEL_PALETTE = [
    BLACK,
    (40, 28, 96),     # 1 outline
    (72, 80, 176),    # 2 blue, deep
    (112, 144, 232),  # 3 blue
    (176, 204, 255),  # 4 blue, pale
    (255, 255, 255),  # 5 white
    (150, 84, 32),    # 6 gold, deep
    (224, 160, 48),   # 7 gold
    (255, 228, 120),  # 8 gold, bright
    (200, 116, 100),  # 9 skin, shade
    (248, 184, 148),  # 10 skin
    (255, 226, 198),  # 11 skin, lit
    (220, 226, 252),  # 12 robe, pale
    (158, 168, 226),  # 13 robe, shade
    (200, 36, 72),    # 14 crimson
    (112, 24, 72),    # 15 crimson, deep
]
OUTLINE = 1
LIGHT = (-0.45, -0.6, 0.66)  # from the top left, towards the viewer
GOLD = (6, 7, 8)
# The robe's folds below the girdle: (centre, half-width) across the skirt from -1 at its
# left edge to 1 at its right, and the row each starts at.
ROBE_FOLDS = [(-0.78, 0.13, 86), (-0.46, 0.22, 82), (-0.08, 0.12, 90), (0.22, 0.2, 84),
              (0.62, 0.16, 95)]
SKIN = (9, 10, 11)


def sym(points):
    """A closed outline from its left half, completed by mirroring across the centre line."""
    return list(points) + [(AXIS2 - x, y) for x, y in reversed(points)]


def leaf(root, tip, width, rounding=0.75):
    """A feather's outline: narrow at the quill, widest a third of the way, rounded tip.

    Returns {pixel: (along, across)}, along 0..1 from root to tip and across -1..1.
    """
    ax, ay = tip[0] - root[0], tip[1] - root[1]
    length = math.hypot(ax, ay)
    ux, uy = ax / length, ay / length
    out = {}
    lo_x, hi_x = int(min(root[0], tip[0]) - width - 2), int(max(root[0], tip[0]) + width + 2)
    lo_y, hi_y = int(min(root[1], tip[1]) - width - 2), int(max(root[1], tip[1]) + width + 2)
    for y in range(lo_y, hi_y + 1):
        for x in range(lo_x, hi_x + 1):
            px, py = x + 0.5 - root[0], y + 0.5 - root[1]
            t = (px * ux + py * uy) / length
            if not 0.0 <= t <= 1.0:
                continue
            half = width * (0.55 + 0.45 * math.sin(math.pi * min(1.0, t / 0.7) / 2))
            if t > rounding:  # round the tip off
                half *= math.sqrt(max(0.0, 1.0 - ((t - rounding) / (1.0 - rounding)) ** 2))
            s = -px * uy + py * ux
            if abs(s) <= half and half > 0.3:
                out[(x, y)] = (t, s / half)
    return out


def dither_tone(value, thresholds, x, y, spread=0.07):
    """tone(), with a checker of the two neighbouring tones where value lies near a threshold."""
    for t in thresholds:
        if abs(value - t) < spread:
            return tone(t + (spread if (x + y) % 2 else -spread), thresholds)
    return tone(value, thresholds)


# The left wing in its own frame, turned about the shoulder as one piece. Each feather is
# (distance of its root along the arm from the shoulder, angles in degrees turned from the
# arm (or hand) towards its trailing side when raised and when lowered, lengths when raised
# and lowered, half-width). Raised, the wing is seen edge-on and foreshortened; lowered, it
# opens flat towards the viewer at full length.
# The primaries hang from the hand, which bends at the wrist; on the upstroke the hand's
# feathers spread wide, the leading one turned up. The secondaries and coverts hang from the
# forearm and fill the wing in between the hand and the body. Each group is drawn from its
# leading feather back, later on top, so every feather's lit leading edge lies over the one
# before it.
SHOULDER = (78, 51)                  # the pivot, hidden behind the upper arm
ARM_RAISE = {True: 48, False: -13}   # degrees above horizontal
HAND_BEND = {True: 28, False: -6}    # the hand turns up on the upstroke and trails on the down
WRIST = 32
WING = {
    "primaries": [(WRIST + 1, (2, 21), (15, 40), 2.4), (WRIST + 1, (28, 27), (13, 50), 2.5),
                  (WRIST, (56, 29), (23, 51), 2.7), (WRIST - 3, (76, 33), (34, 52), 2.9),
                  (WRIST - 6, (94, 36), (41, 50), 3.0), (WRIST - 10, (109, 39), (40, 48), 3.0),
                  (WRIST - 14, (121, 40), (36, 46), 3.0)],
    "secondaries": [(WRIST - 6, (76, 42), (36, 42), 3.0), (WRIST - 9, (83, 46), (39, 48), 3.1),
                    (WRIST - 12, (92, 51), (41, 49), 3.1), (WRIST - 15, (99, 55), (43, 50), 3.0),
                    (WRIST - 18, (107, 61), (44, 52), 3.0), (WRIST - 21, (113, 64), (46, 51), 2.9),
                    (WRIST - 24, (120, 67), (46, 53), 2.8)],
    "coverts": [(WRIST - 1, (48, 20), (16, 18), 3.0), (WRIST - 4, (52, 33), (20, 22), 3.2),
                (WRIST - 8, (57, 42), (21, 23), 3.3), (WRIST - 12, (64, 52), (19, 21), 3.2),
                (WRIST - 16, (71, 60), (20, 22), 3.2), (WRIST - 20, (79, 70), (17, 19), 3.0),
                (WRIST - 24, (87, 80), (15, 17), 2.9)],
}
FEATHER_TONES = {  # shade, body, lit: the leading edge is drawn in white over the lit tone
    "primaries": (3, 4, 4),
    "secondaries": (2, 3, 4),
    "coverts": (6, 7, 8),
}
FEATHER_CREASE = {"primaries": 2, "secondaries": OUTLINE, "coverts": 6}
WING_CLOSING = 3      # gaps narrower than about twice this are filled
UNDER_FEATHERS = 2    # the shade that shows between the feathers
MARGINAL_COVERTS = 7  # small scale-like gold feathers along the arm, wrist to shoulder
# The shoulder's own feathers, fixed on the figure: (root x, root y, heading, length,
# half-width). They cover the joint in both frames, so the wing turns about a still root.
ROOT_FEATHERS = [(78, 46, 196, 11, 3.0), (77, 49, 178, 12, 3.1), (76, 52, 162, 12, 3.1),
                 (75, 55, 146, 10, 3.0)]


def feather_tip(root_x, root_y, heading, length):
    a = math.radians(heading)
    return (root_x + length * math.cos(a), root_y + length * math.sin(a))


def wing_feathers(up):
    """{group: [(root x, root y, heading, length, half-width)]} of the left wing in one pose."""
    arm = 180 + ARM_RAISE[up]
    hand = arm + HAND_BEND[up]
    out = {}
    for group, feathers in WING.items():
        base = hand if group == "primaries" else arm
        placed = []
        for along, turns, lengths, width in feathers:
            x, y = feather_tip(SHOULDER[0], SHOULDER[1], arm, along)
            placed.append((x, y, base - turns[0 if up else 1], lengths[0 if up else 1], width))
        out[group] = placed
    return out


WINGS = {up: wing_feathers(up) for up in (True, False)}


def flight_feather(canvas, root, tip, width, tones, lead, crease=OUTLINE, covered=frozenset()):
    """A narrow feather: its outline, two tones across it and a white line on the edge
    that leads (lead +1: the side to the left of root-to-tip as seen on screen, y down).
    Where the outline falls on feathers drawn before, it takes the softer crease tone: the
    dark outline is kept for the silhouette. The white line is left out where the feathers
    drawn later (`covered`) leave less than two pixels of this one showing across it: a
    sliver with a white edge would stripe the wing like dither."""
    body = leaf(root, tip, width, 0.55)
    shape = set(body)
    for x, y in outline(shape, NEIGHBOURS4):
        canvas.set(x, y, OUTLINE if canvas.get(x, y) in (0, OUTLINE) else crease)
    ax, ay = tip[0] - root[0], tip[1] - root[1]
    length = math.hypot(ax, ay)
    lx, ly = lead * ay / length, -lead * ax / length  # towards the leading side
    rim = {(x, y) for (x, y) in shape
           if any((x + dx, y + dy) not in shape for dx, dy in NEIGHBOURS4
                  if dx * lx + dy * ly > 0.35)}
    shown = shape - covered
    for (x, y), (t, s) in body.items():
        if (x, y) in rim and t < 0.92 and all(
                (round(x - lx * d), round(y - ly * d)) in shown for d in range(2)):
            index = 5
        else:
            index = tones[tone(-s * lead - 0.55 * t, (-0.55, 0.05))]
        canvas.set(x, y, index)


def closing(shape, radius):
    """The shape with every gap and notch narrower than about 2 * radius filled in."""
    disc = [(dx, dy) for dy in range(-radius, radius + 1) for dx in range(-radius, radius + 1)
            if dx * dx + dy * dy <= radius * radius + 1]
    grown = {(x + dx, y + dy) for x, y in shape for dx, dy in disc}
    return {(x, y) for x, y in grown if all((x + dx, y + dy) in grown for dx, dy in disc)}


def wing(canvas, up, side):
    """Draws one wing; side -1 is the viewer's left, +1 the mirror image on the right.

    The feathers are drawn on their own and then closed over: where they fan apart, the
    gaps between them take the under-feathers' shade instead of showing the background, so
    the wing reads as one feathered shape and only the tips stand free on its trailing edge.
    """
    feathers = Canvas(canvas.width, canvas.height, canvas.palette)
    draw_wing(feathers, up, side)
    flatten_checkers(feathers)
    shape = feathers.shape_of(*range(1, 16))
    filled = closing(shape, WING_CLOSING) - shape
    canvas.paint({(x, y): i for y, row in enumerate(feathers.px) for x, i in enumerate(row) if i})
    whole = shape | filled
    rim = {(x, y) for x, y in filled
           if any((x + dx, y + dy) not in whole for dx, dy in NEIGHBOURS4)}
    canvas.paint({p: OUTLINE if p in rim else UNDER_FEATHERS for p in filled})


def flatten_checkers(canvas):
    """Where feathers stacked close show a pixel each, their tones alternate like a checker
    and read as grain: each such 2x2 block takes the lighter tone, or the darker one where
    the lighter is the white of a leading edge."""
    materials = ((2, 3, 4, 5), GOLD)
    px, changes = canvas.px, {}
    for y in range(canvas.height - 1):
        for x in range(canvas.width - 1):
            a, b = px[y][x], px[y][x + 1]
            if a == b or px[y + 1][x + 1] != a or px[y + 1][x] != b:
                continue
            if not any(a in m and b in m for m in materials):
                continue
            dark, light = min(a, b), max(a, b)
            old, new = (light, dark) if light == 5 else (dark, light)
            for q in ((x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1)):
                if px[q[1]][q[0]] == old:
                    changes[q] = new
    canvas.paint(changes)


def draw_wing(canvas, up, side):
    def place(p):
        return p if side < 0 else (AXIS2 - p[0], p[1])

    lead = side  # the left wing leads on the root-to-tip line's right, the mirror on its left
    bones = WINGS[up]
    for group in ("primaries", "secondaries", "coverts"):
        placed = [(place((x, y)), place(feather_tip(x, y, heading, length)), width)
                  for x, y, heading, length, width in bones[group]]
        shapes = [set(leaf(root, tip, width, 0.55)) for root, tip, width in placed]
        for n, (root, tip, width) in enumerate(placed):
            # What the feathers drawn later in the group will cover, outlines included.
            covered = set().union(*(s | outline(s, NEIGHBOURS4) for s in shapes[n + 1:]))
            flight_feather(canvas, root, tip, width, FEATHER_TONES[group], lead,
                           FEATHER_CREASE[group], covered)
    # The arm's leading edge: a row of small overlapping coverts laid from the shoulder out,
    # so the outer ones lie on top.
    arm = 180 + ARM_RAISE[up]
    for i in range(MARGINAL_COVERTS):
        along = 6 + (WRIST - 4) * i / (MARGINAL_COVERTS - 1)
        root = feather_tip(SHOULDER[0], SHOULDER[1], arm, along)
        length = (7.0, 8.5, 7.5, 9.0, 8.0, 8.5, 7.0)[i]
        tip = feather_tip(root[0], root[1], arm - 48 - 3 * (i % 2), length)
        flight_feather(canvas, place(root), place(tip), 2.6, (6, 7, 8), lead)


def root_feathers(canvas, side):
    """The shoulder's gold feathers, the same pixels in both frames."""
    for x, y, heading, length, width in ROOT_FEATHERS:
        tip = feather_tip(x, y, heading, length)
        if side > 0:
            x, tip = AXIS2 - x, (AXIS2 - tip[0], tip[1])
        flight_feather(canvas, (x, y), tip, width, (6, 7, 8), side)


def selective_outline(canvas, exclude=()):
    """Outline pixels on the lit side of the silhouette take the deep tone of what they edge.

    Light comes from the top left: an outline pixel with the background above it or to its
    left faces the light, and is redrawn in the shade of the material it borders.
    """
    deep = {2: 2, 3: 2, 4: 2, 5: 2, 12: 13, 13: 2, 6: 6, 7: 6, 8: 6, 9: 9, 10: 9, 11: 9,
            14: 15, 15: 15}
    changes = {}
    for y in range(canvas.height):
        for x in range(canvas.width):
            if canvas.px[y][x] != OUTLINE or (x, y) in exclude:
                continue
            if canvas.get(x, y - 1) != 0 and canvas.get(x - 1, y) != 0:
                continue
            inside = [canvas.get(x + dx, y + dy) for dx, dy in ((0, 1), (1, 0), (-1, 0), (0, -1))]
            if not any(i in deep for i in inside):
                continue
            # White highlights sit on every material: the colours around it name the material.
            near = [deep[canvas.get(x + dx, y + dy)] for dy in range(-2, 3) for dx in range(-2, 3)
                    if canvas.get(x + dx, y + dy) in deep and canvas.get(x + dx, y + dy) != 5]
            changes[(x, y)] = max(sorted(set(near)), key=near.count) if near else deep[5]
    canvas.paint(changes)


def shaded(canvas, shape, tones, thresholds, radius, outline_it=True):
    """Fills a shape lit as a rounded pad, optionally ringed by the outline colour."""
    if outline_it:
        canvas.fill(outline(shape, NEIGHBOURS4), OUTLINE)
    light = dome_light(shape, LIGHT, radius)
    canvas.paint({p: tones[tone(v, thresholds)] for p, v in light.items()})


def angel(wings_up):
    D = HEAD_DROP
    canvas = Canvas(ANGEL_W, ANGEL_H, ANGEL_PALETTE)

    # Wings first, kept to their band: everything else stands in front of them.
    wings = Canvas(ANGEL_W, ANGEL_H, ANGEL_PALETTE)
    wing(wings, wings_up, -1)
    wing(wings, wings_up, +1)
    selective_outline(wings)
    roots = Canvas(ANGEL_W, ANGEL_H, ANGEL_PALETTE)
    root_feathers(roots, -1)
    root_feathers(roots, +1)
    selective_outline(roots)
    wings.paint({(x, y): i for y, row in enumerate(roots.px) for x, i in enumerate(row) if i})
    for y in range(WING_BAND[0], WING_BAND[1] + 1):
        canvas.px[y] = list(wings.px[y])
    # The figure is the same in both frames; it is drawn apart and laid over the wings.
    backdrop, canvas = canvas, Canvas(ANGEL_W, ANGEL_H, ANGEL_PALETTE)

    # Halo, behind the head.
    ring = ellipse(94, 13 + D, 15, 4.5) - ellipse(94, 13 + D, 10.5, 2.2)
    shaded(canvas, ring, (6, 7, 8, 5), (0.2, 0.6, 0.85), 2)

    # Robe: narrow shoulders, a girdle, then a skirt flaring into folds.
    robe = polygon(sym([(94, 36 + D), (86, 38 + D), (79, 41 + D), (75, 46 + D), (75, 56 + D),
                        (79, 70 + D), (78, 80 + D), (72, 106), (66, 124), (62, 137), (70, 140),
                        (82, 141.5), (94, 142)]))
    canvas.fill(outline(robe, NEIGHBOURS4), OUTLINE)
    rows = {}
    for x, y in robe:
        rows.setdefault(y, []).append(x)
    for x, y in robe:
        # A cone lit from the left...
        half = (max(rows[y]) + 1 - min(rows[y])) / 2
        u = (x + 0.5 - AXIS2 / 2) / half
        value = 0.12 - 0.75 * u
        if y >= 82 + D:
            # ...whose folds fan out from the girdle: ridges of their own widths at uneven
            # spacing, each lit on its left flank and falling into shadow on its right.
            depth = min(1.0, (y - 82 - D) / 16)
            for centre, width, start in ROBE_FOLDS:
                f = (u - centre) / width
                if y >= start + D and -1.0 <= f <= 1.0:
                    value += depth * (0.5 * math.cos(math.pi * f / 2) if f < 0.2
                                      else -1.0 * math.sin(math.pi * (f - 0.2) / 0.8))
        canvas.set(x, y, (3, 13, 12, 5)[dither_tone(value, (-0.6, -0.15, 0.45), x, y, 0.05)])
    hem = {(x, y) for (x, y) in robe if y >= 136}
    shaded(canvas, hem, GOLD, (0.2, 0.6), 2, outline_it=False)
    for (x, y) in edge(hem, ((0, -1),)):
        canvas.set(x, y, OUTLINE)
    girdle = {(x, y) for (x, y) in robe if 78 + D <= y <= 81 + D}
    canvas.fill(girdle, 14)
    canvas.fill({(x, y) for (x, y) in girdle if y == 81 + D or x > 103}, 15)
    canvas.fill({(x, 78 + D) for (x, y) in girdle if x < 90}, 5)
    neckline = polygon(sym([(94, 36 + D), (89, 37 + D), (94, 50 + D)]))
    shaded(canvas, neckline, SKIN, (0.3, 0.75), 2)

    # Arms in blue sleeves: upper arm down the side, forearm across to the hilt,
    # the sleeve's bell hanging open beneath it.
    for side in (-1, 1):
        def m(points):
            return [(x if side < 0 else AXIS2 - x, y) for x, y in points]
        (ax, ay), (ex, ey), (wx, wy) = m([(80, 45 + D), (75, 62 + D), (88, 67 + D)])
        upper = capsule(ax, ay, ex, ey, 5.5, 5)
        bell = polygon(m([(70, 62 + D), (79, 63 + D), (89, 67 + D), (90, 73 + D), (84, 78 + D),
                          (74, 79 + D), (68, 73 + D)]))
        fore = capsule(ex, ey + 1, wx, wy, 5, 4)
        shaded(canvas, upper, (2, 3, 4, 12), (-0.35, 0.2, 0.75), 4)
        shaded(canvas, bell, (2, 2, 3, 4), (-0.3, 0.3, 0.8), 3)
        shaded(canvas, fore, (2, 3, 4, 12), (-0.35, 0.2, 0.75), 4)
        cuff = {(x, y) for (x, y) in fore | bell if (x - wx) * -side >= -3}
        shaded(canvas, cuff, GOLD, (0.25, 0.7), 2, outline_it=False)
        canvas.fill(edge(cuff, ((side, 0),)), OUTLINE)

    # Sword: blade down the front, gold guard, hands round the grip.
    blade = polygon([(91, 80 + D), (97, 80 + D), (97, 126), (94, 134), (91, 126)])
    canvas.fill(outline(blade, NEIGHBOURS4), OUTLINE)
    for (x, y) in blade:
        canvas.set(x, y, 5 if x < 93 else (4 if x < 95 else 3))
    guard = polygon([(x, y + D) for x, y in ((84, 75), (104, 75), (107, 73), (108, 76), (104, 79),
                                             (84, 79), (80, 76), (81, 73))])
    shaded(canvas, guard, GOLD, (0.3, 0.7), 2)
    gem = ellipse(94, 77 + D, 2.5, 2.5)
    shaded(canvas, gem, (15, 14, 5), (0.4, 0.9), 2)
    for cy in (64 + D, 70 + D):
        hand = ellipse(94, cy, 5.5, 3.5)
        shaded(canvas, hand, SKIN, (0.3, 0.75), 2)
        for x in (92, 94, 96):
            canvas.set(x, cy + 1, 9)
    pommel = ellipse(94, 57.5 + D, 3, 3)
    shaded(canvas, pommel, GOLD, (0.3, 0.7), 2)

    # Head: hair falling to the shoulders, face in front.
    hair = ellipse(94, 25 + D, 12, 12.5) | polygon(
        sym([(83, 25 + D), (79, 39 + D), (81, 44 + D), (88, 43 + D), (94, 37 + D)]))
    shaded(canvas, hair, GOLD, (0.2, 0.65), 4)
    for x, y in hair:  # a sheen across the crown, and the parting
        r = math.hypot(x + 0.5 - 94, y + 0.5 - 25 - D)
        if 8 <= r <= 9.6 and y < 22 + D and canvas.get(x, y) != OUTLINE:
            canvas.set(x, y, 5 if x < 92 and y < 19 + D else 8)
    for y in range(13 + D, 17 + D):
        canvas.set(94, y, 6)
    for x0 in (82, 85, 102, 105):  # a few strands
        for y in range(29 + D + (x0 % 3), 41 + D):
            if (x0, y) in hair and canvas.get(x0, y) != OUTLINE:
                canvas.set(x0, y, 6)
    face = ellipse(94, 27.5 + D, 7.5, 9.5) - ellipse(94, 16 + D, 12, 6)
    shaded(canvas, face, SKIN, (0.3, 0.78), 4, outline_it=False)
    neck = polygon([(91, 35 + D), (97, 35 + D), (97, 39 + D), (91, 39 + D)]) - face
    canvas.fill(neck, 9)
    features = {  # eyes, brows, nose, mouth
        OUTLINE: [(90, 26), (91, 26), (97, 26), (98, 26)],
        2: [(90, 27), (97, 27)],
        6: [(89, 24), (90, 24), (91, 24), (97, 24), (98, 24), (99, 24)],
        9: [(94, 29), (94, 30), (93, 33), (95, 33)],
        14: [(94, 33)],
    }
    for index, pixels in features.items():
        for x, y in pixels:
            canvas.set(x, y + D, index)

    selective_outline(canvas)
    for y, row in enumerate(canvas.px):
        for x, index in enumerate(row):
            if index:
                backdrop.px[y][x] = index
    return backdrop


# --- The bottom frame ------------------------------------------------------------------------

FRAME_W, FRAME_H = 320, 50
FRAME_PALETTE = [
    BLACK,
    (36, 32, 88),     # 1 outline, deepest shade
    (80, 88, 150),    # 2 steel, shade
    (136, 146, 200),  # 3 steel
    (204, 212, 246),  # 4 steel, lit
    (255, 255, 255),  # 5 glint
    (164, 100, 32),   # 6 gold, shade
    (244, 196, 80),   # 7 gold
]
STEEL = (1, 2, 3, 4, 5)
FRAME_LEFT, FRAME_RIGHT, FRAME_TOP, FRAME_BOTTOM = 19, 300, 0, 47  # right/bottom exclusive
FRAME_MID_Y = (FRAME_TOP + FRAME_BOTTOM) / 2


def bevel(canvas, shape, width, light_tones, face, dark_tones, sunken=False):
    """A flat face with `width` bevelled pixels: light on the top/left, dark on the bottom/right."""
    ups = depth_from(shape, -1, -1, width)
    up = depth_from(shape, 0, -1, width)
    left = depth_from(shape, -1, 0, width)
    downs = depth_from(shape, 1, 1, width)
    down = depth_from(shape, 0, 1, width)
    right = depth_from(shape, 1, 0, width)
    if sunken:
        light_tones, dark_tones = dark_tones, light_tones
    for p in shape:
        lit = min(ups[p], up[p], left[p])
        dark = min(downs[p], down[p], right[p])
        if lit <= width and lit <= dark:
            canvas.set(p[0], p[1], light_tones[min(lit, len(light_tones)) - 1])
        elif dark <= width:
            canvas.set(p[0], p[1], dark_tones[min(dark, len(dark_tones)) - 1])
        else:
            canvas.set(p[0], p[1], face)


def frame_lit(canvas, shape, tones, thresholds, radius):
    light = dome_light(shape, (-0.5, -0.6, 0.62), radius)
    canvas.paint({p: tones[tone(v, thresholds)] for p, v in light.items()})


def bottom_frame():
    canvas = Canvas(FRAME_W, FRAME_H, FRAME_PALETTE)
    mid = FRAME_MID_Y
    # The bar: bevelled steel with its ends cut at 45 degrees.
    c = 7
    bar = polygon([(FRAME_LEFT + c, FRAME_TOP), (FRAME_RIGHT - c, FRAME_TOP),
                   (FRAME_RIGHT, FRAME_TOP + c), (FRAME_RIGHT, FRAME_BOTTOM - c),
                   (FRAME_RIGHT - c, FRAME_BOTTOM), (FRAME_LEFT + c, FRAME_BOTTOM),
                   (FRAME_LEFT, FRAME_BOTTOM - c), (FRAME_LEFT, FRAME_TOP + c)])
    canvas.fill(bar, 1)
    inner = bar - edge(bar, ((1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (-1, -1), (1, -1), (-1, 1)))
    bevel(canvas, inner, 3, (5, 4, 4), 3, (1, 2, 2))
    # The flat top edge faces the light and is where the letters sink out of sight: it is
    # drawn lit, so they meet a bright edge rather than a dark line that reads as a gap.
    canvas.fill({(x, FRAME_TOP) for x in range(FRAME_LEFT + c + 1, FRAME_RIGHT - c - 1)}, 4)
    # The rails' flat steel: a lit band along each rail's upper edge and a shade along its
    # lower one, each eased in by a row of checker dither.
    rail_rows = {5: (4, 4), 6: (4, 3), 10: (3, 2), 37: (4, 4), 38: (4, 3), 41: (3, 2)}
    for (x, y) in inner:
        if y in rail_rows and canvas.get(x, y) == 3:
            canvas.set(x, y, rail_rows[y][(x + y) % 2])

    # A sunken channel along the middle, dark, carrying a gold chain of lozenges.
    channel = polygon([(66, 11), (254, 11), (258, 15), (258, 32), (254, 36), (66, 36), (62, 32),
                       (62, 15)])
    bevel(canvas, channel, 2, (4, 3), 1, (1, 2), sunken=True)
    floor = channel - {p for p in channel if canvas.get(*p) != 1}
    # The floor lies in the top lip's shadow and lightens downwards in ordered dither.
    for x, y in floor:
        if y >= 16:
            canvas.set(x, y, 2 if bayer(x, y) < min(1.0, (y - 15) / 17) else 1)
    for x in range(62, 259):
        for y in range(11, 37):
            if (x, y) not in floor:
                continue
            u = (x - 64) % 16 - 8 + 0.5   # lozenge every 16 pixels
            v = y + 0.5 - (11 + 36) / 2
            d = abs(u) / 8.5 + abs(v) / 10.5
            if d <= 1.0:
                if d > 0.62:  # the rim of each lozenge
                    canvas.set(x, y, 7 if (u + v < 0) else 6)
                elif d <= 0.3:  # a small steel stud at the heart
                    canvas.set(x, y, 4 if (u + v < 0) else 2)
            elif abs(v) <= 1 and abs(u) >= 6:  # the links between lozenges
                canvas.set(x, y, 7 if v < 0 else 6)

    # Medallions at either end: a steel ring round a gold boss.
    for cx in (FRAME_LEFT + 22.5, FRAME_RIGHT - 22.5):
        ring = ellipse(cx, mid, 19, 19)
        canvas.fill(outline(ring, NEIGHBOURS4) & bar, 1)
        bevel(canvas, ring, 2, (5, 4), 3, (1, 2))
        well = ellipse(cx, mid, 14, 14)
        bevel(canvas, well, 2, (2, 2), 1, (4, 4))
        boss = ellipse(cx, mid, 10, 10)
        frame_lit(canvas, boss, (6, 7, 5), (0.35, 0.93), 5)
        canvas.fill(outline(boss, NEIGHBOURS4), 1)
        # A specular highlight up and to the left, and the steel's reflection low on the right.
        hx, hy = int(cx - 5), int(mid - 6)
        spot = ((0, 0), (1, 0), (2, 0), (-1, 1), (0, 1), (1, 1), (2, 1), (0, 2), (1, 2))
        canvas.fill({(hx + dx, hy + dy) for dx, dy in spot}, 5)
        canvas.fill({(hx + 3, hy + 1), (hx - 1, hy + 2), (hx + 2, hy + 2), (hx, hy + 3)}, 4)
        canvas.fill({(int(cx) + dx, int(mid) + dy) for dx, dy in ((5, 5), (6, 4), (4, 6))}, 4)
        for dx, dy in ((0, -14.5), (0, 14.5), (-14.5, 0), (14.5, 0)):
            stud = ellipse(cx + dx, mid + dy, 1.6, 1.6)
            frame_lit(canvas, stud, (6, 7, 5), (0.0, 0.7), 1)

    # Rivets along the top and bottom rails, between the medallions.
    for x in range(70, 251, 20):
        for y in (6.5, 40.5):
            rivet = ellipse(x + 0.5, y, 2.5, 2.5)
            canvas.fill(outline(rivet, NEIGHBOURS4), 1)
            frame_lit(canvas, rivet, (2, 3, 4, 5), (0.1, 0.5, 0.85), 2)
    return canvas


# --- The window icon -------------------------------------------------------------------------

# The standard 16-colour VGA palette; index 0 shows through as the desktop.
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
NAVY, TEAL, SILVER, OLIVE, YELLOW, BLUE, AQUA, VGA_WHITE = 4, 6, 7, 3, 11, 12, 14, 15


def icon(size=32):
    """A gold V with a white wing sweeping up from its right arm.

    Drawn on a 32-unit grid; other sizes draw the same geometry at their own resolution, with
    the outline and the rounding of the light grown in proportion (at 32: one pixel, two).
    """
    k = size / 32
    line = max(1, round(k))

    def ring(shape):
        grown = set(shape)
        for step in range(line):  # alternating neighbourhoods round the thick corners off
            grown |= outline(grown, NEIGHBOURS4 if step % 2 == 0 else NEIGHBOURS8)
        return grown - set(shape)

    canvas = Canvas(size, size, VGA)
    wing_feathers = [((18, 13), (31, 1), 2.8), ((18, 14), (31.5, 7), 2.8),
                     ((18, 16), (31, 13), 2.8), ((18, 17), (28, 19), 2.6)]
    feathers = {}
    for root, tip, width in wing_feathers:
        body = leaf((root[0] * k, root[1] * k), (tip[0] * k, tip[1] * k), width * k)
        canvas.fill(ring(body), NAVY)
        for p, (t, s) in body.items():
            feathers[p] = VGA_WHITE if s < 0.1 and t < 0.8 else (SILVER if t < 0.7 else AQUA)
        canvas.paint({p: i for p, i in feathers.items() if p in body})
    v = polygon([(x * k, y * k) for x, y in
                 [(1, 5), (8, 5), (11.5, 18), (15, 5), (22, 5), (15, 29), (8, 29)]])
    canvas.fill(ring(v), NAVY)
    lit = dome_light(v, LIGHT, 2 * k)
    canvas.paint({p: (OLIVE, YELLOW, VGA_WHITE)[tone(val, (0.25, 0.9))] for p, val in lit.items()})
    return canvas


# --- Output ----------------------------------------------------------------------------------

def pictures():
    return {
        "logo.bmp": bmp.encode_bmp24(logo().rgb_rows()),
        "angel1.bmp": bmp.encode_bmp24(angel(wings_up=True).rgb_rows()),
        "angel2.bmp": bmp.encode_bmp24(angel(wings_up=False).rgb_rows()),
        "bottomframe.bmp": bmp.encode_bmp24(bottom_frame().rgb_rows()),
        "glyphs.bmp": bmp.encode_bmp24(glyph_sheet().rgb_rows()),
        "icon.bmp": bmp.encode_bmp4(icon().px, VGA),
    }


def main(argv):
    out_dir = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(TOOLS), "assets")
    os.makedirs(out_dir, exist_ok=True)
    for name, data in pictures().items():
        bmp.write(os.path.join(out_dir, name), data)


if __name__ == "__main__":
    main(sys.argv)
