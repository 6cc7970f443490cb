#!/usr/bin/env python3
"""Builds the scroller's path: assets/scroll_path.csv, one "x,y" line per point.

The glyphs ride a pixel chain laid along an ellipse, counter-clockwise as seen
on screen, starting at the bottom middle. A set of anchor points is fixed (the
scroller's timing is tied to them); between two anchors the chain is found by
dynamic programming over the pixels near the ellipse: each step goes to a
neighbouring pixel, always forward around the ellipse, keeping close to the
curve and spreading the steps evenly between the anchors.

Usage: python3 tools/gen_path.py [output-dir]   (default: assets/)
"""

import math
import os
import sys

CX, CY = 160, 140
AX, AY = 147, 85  # half-axes
POINTS = 767
MAX_DIST = 2.9  # the chain may stray at most this far from the curve
# Where the chain runs between anchors, as a signed offset from the ellipse
# (negative = inside): a quarter of the way towards the line joining the two
# anchors' own offsets, plus a slight lean inwards. This puts the extreme
# columns and rows (x 307, y 55, x 13) near points 204, 396 and 585, where the
# scroller's choreography expects them.
ANCHOR_PULL = 0.25
LEAN = -0.2

X_RANGE = (13, 307)
Y_RANGE = (55, 226)

ANCHORS = {
    0: (156, 225), 1: (157, 225), 2: (158, 225), 3: (159, 225), 4: (160, 225),
    40: (196, 222), 80: (231, 213), 120: (264, 199), 160: (293, 176),
    200: (306, 142), 240: (295, 108), 280: (269, 85), 320: (235, 68),
    360: (195, 59), 400: (154, 55), 440: (114, 59), 480: (77, 70),
    520: (42, 89), 560: (18, 116), 600: (16, 154), 640: (39, 188),
    680: (70, 208), 720: (107, 220), 760: (147, 226),
    762: (149, 226), 763: (150, 226), 764: (151, 226), 765: (152, 226),
    766: (153, 226),
}

STEPS = [(dx, dy) for dy in (-1, 0, 1) for dx in (-1, 0, 1) if dx or dy]
SKIPS = [(dx, dy) for dy in (-1, 0, 1) for dx in (-2, 2)]


def angle(x, y):
    """Ellipse parameter t of a pixel: x = CX + AX sin t, y = CY + AY cos t.

    t = 0 is the bottom middle and t grows counter-clockwise on screen.
    """
    return math.atan2((x - CX) / AX, (y - CY) / AY)


def ellipse_point(t):
    return CX + AX * math.sin(t), CY + AY * math.cos(t)


def ellipse_distance(x, y):
    """Distance from (x, y) to the nearest point of the ellipse."""
    t = angle(x, y)
    for _ in range(8):  # Newton on the derivative of the squared distance
        s, c = math.sin(t), math.cos(t)
        ex, ey = CX + AX * s - x, CY + AY * c - y
        d1 = ex * AX * c - ey * AY * s
        d2 = (AX * c) ** 2 + (AY * s) ** 2 - ex * AX * s - ey * AY * c
        if d2 <= 0:
            break
        t -= d1 / d2
    px, py = ellipse_point(t)
    return math.hypot(px - x, py - y)


def arc_length(t0, t1, pieces=200):
    total = 0.0
    prev = ellipse_point(t0)
    for i in range(1, pieces + 1):
        cur = ellipse_point(t0 + (t1 - t0) * i / pieces)
        total += math.hypot(cur[0] - prev[0], cur[1] - prev[1])
        prev = cur
    return total


def signed_distance(x, y):
    """ellipse_distance, negative inside the ellipse."""
    d = ellipse_distance(x, y)
    return -d if ((x - CX) / AX) ** 2 + ((y - CY) / AY) ** 2 < 1 else d


def wrap(dt):
    return (dt + math.pi) % (2 * math.pi) - math.pi


def segment(start, end, steps):
    """The cheapest pixel chain of exactly `steps` steps from start to end."""
    t0 = angle(*start)
    span = wrap(angle(*end) - t0)
    if span <= 0:
        raise SystemExit(f"anchors {start} -> {end} do not go counter-clockwise")
    length = arc_length(t0, t0 + span)
    chebyshev = max(abs(end[0] - start[0]), abs(end[1] - start[1]))
    skips_needed = max(0, chebyshev - steps)
    moves = STEPS + (SKIPS if skips_needed else [])

    # Candidate pixels: near the curve, inside the screen box, between the anchors.
    box_x = range(min(start[0], end[0]) - 4, max(start[0], end[0]) + 5)
    box_y = range(min(start[1], end[1]) - 4, max(start[1], end[1]) + 5)
    where = {}
    for y in box_y:
        for x in box_x:
            if not (X_RANGE[0] <= x <= X_RANGE[1] and Y_RANGE[0] <= y <= Y_RANGE[1]):
                continue
            rel = wrap(angle(x, y) - t0)
            if not -1e-9 <= rel <= span + 1e-9:
                continue
            d = signed_distance(x, y)
            if abs(d) <= MAX_DIST:
                where[(x, y)] = (rel, arc_length(t0, t0 + rel, 20), d)
    if start not in where or end not in where:
        raise SystemExit(f"anchor {start} or {end} is off the curve")

    # The anchors sit up to two pixels off the ellipse; leaning partly towards
    # them keeps the chain from denting in and out at every anchor.
    off0, off1 = where[start][2], where[end][2]

    # Off the running curve counts four times as much as off the even spacing.
    def cost(pixel, k):
        _, s, d = where[pixel]
        target = length * k / steps
        offset = ANCHOR_PULL * (off0 + (off1 - off0) * s / length) + LEAN
        return 4.0 * (d - offset) ** 2 + (s - target) ** 2

    # layers[k][pixel] = (cheapest cost of reaching pixel in k steps, the pixel before).
    # A step that skips a pixel costs so much that it is only taken where the
    # anchors are further apart than the steps between them.
    layers = [{start: (0.0, None)}]
    for k in range(1, steps + 1):
        layer = {}
        for pixel, (total, _) in layers[-1].items():
            rel = where[pixel][0]
            for dx, dy in moves:
                nxt = (pixel[0] + dx, pixel[1] + dy)
                if nxt not in where or where[nxt][0] <= rel:
                    continue  # off the band, or not moving forward
                penalty = 1000.0 if abs(dx) == 2 else 0.0
                c = total + cost(nxt, k) + penalty
                if nxt not in layer or c < layer[nxt][0]:
                    layer[nxt] = (c, pixel)
        layers.append(layer)
    if end not in layers[-1]:
        raise SystemExit(f"no chain of {steps} steps from {start} to {end}")
    chain = [end]
    for k in range(steps, 0, -1):
        chain.append(layers[k][chain[-1]][1])
    chain.reverse()
    return chain


def build():
    keys = sorted(ANCHORS)
    points = [ANCHORS[0]]
    for a, b in zip(keys, keys[1:]):
        points += segment(ANCHORS[a], ANCHORS[b], b - a)[1:]
    return points


def check(points):
    """Fails loudly if the chain breaks any rule the scroller relies on."""
    problems = []
    if len(points) != POINTS:
        problems.append(f"{len(points)} points, want {POINTS}")
    for i, p in ANCHORS.items():
        if points[i] != p:
            problems.append(f"point {i} is {points[i]}, want {p}")
    skips = 0
    for i, (a, b) in enumerate(zip(points, points[1:])):
        dx, dy = b[0] - a[0], b[1] - a[1]
        if (dx, dy) == (0, 0) or abs(dy) > 1 or abs(dx) > 2:
            problems.append(f"step {i} -> {i + 1} is {dx},{dy}")
        elif abs(dx) == 2:
            skips += 1
    if skips > 3:
        problems.append(f"{skips} steps skip a pixel")
    if len(set(points)) != len(points):
        problems.append("a point occurs twice")
    for i, (x, y) in enumerate(points):
        if not (X_RANGE[0] <= x <= X_RANGE[1] and Y_RANGE[0] <= y <= Y_RANGE[1]):
            problems.append(f"point {i} ({x},{y}) is outside the box")
        if ellipse_distance(x, y) > 3.0:
            problems.append(f"point {i} ({x},{y}) is off the curve")
    if problems:
        raise SystemExit("scroll path broken:\n  " + "\n  ".join(problems))


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = argv[1] if len(argv) > 1 else os.path.join(root, "assets")
    points = build()
    check(points)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "scroll_path.csv"), "w", newline="\n") as f:
        f.writelines(f"{x},{y}\n" for x, y in points)


if __name__ == "__main__":
    main(sys.argv)
