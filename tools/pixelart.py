"""Small raster toolkit for the intro's artwork: shapes as pixel sets, an indexed canvas.

Shapes are Python sets of (x, y) pixels, so they combine with |, & and -.
A pixel belongs to a shape when its centre (x + 0.5, y + 0.5) lies inside,
which keeps edges crisp and symmetric for integer geometry.
"""

import math

NEIGHBOURS4 = ((1, 0), (-1, 0), (0, 1), (0, -1))
NEIGHBOURS8 = NEIGHBOURS4 + ((1, 1), (1, -1), (-1, 1), (-1, -1))


class Canvas:
    """Pixels are indexes into a palette of (r, g, b); index 0 is the background."""

    def __init__(self, width, height, palette):
        self.width, self.height = width, height
        self.palette = list(palette)
        self.px = [[0] * width for _ in range(height)]

    def set(self, x, y, index):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = index

    def get(self, x, y):
        if 0 <= x < self.width and 0 <= y < self.height:
            return self.px[y][x]
        return 0

    def fill(self, shape, index):
        for x, y in shape:
            self.set(x, y, index)

    def paint(self, colours):
        """colours: {(x, y): index}."""
        for (x, y), index in colours.items():
            self.set(x, y, index)

    def shape_of(self, *indexes):
        return {(x, y) for y, row in enumerate(self.px) for x, i in enumerate(row) if i in indexes}

    def rgb_rows(self):
        return [[self.palette[i] for i in row] for row in self.px]


# --- Shapes ----------------------------------------------------------------------------------

def polygon(points):
    """Pixels whose centres lie inside the polygon (even-odd rule)."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    out = set()
    n = len(points)
    for y in range(math.floor(min(ys)), math.ceil(max(ys)) + 1):
        cy = y + 0.5
        crossings = []
        for i in range(n):
            (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
            if (y0 <= cy < y1) or (y1 <= cy < y0):
                crossings.append(x0 + (cy - y0) * (x1 - x0) / (y1 - y0))
        crossings.sort()
        for a, b in zip(crossings[0::2], crossings[1::2]):
            for x in range(math.ceil(a - 0.5), math.floor(b - 0.5) + 1):
                if a <= x + 0.5 <= b and min(xs) - 1 <= x <= max(xs):
                    out.add((x, y))
    return out


def ellipse(cx, cy, rx, ry):
    """A filled ellipse centred on (cx, cy) in pixel-edge coordinates."""
    out = set()
    for y in range(math.floor(cy - ry) - 1, math.ceil(cy + ry) + 1):
        for x in range(math.floor(cx - rx) - 1, math.ceil(cx + rx) + 1):
            if ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2 <= 1.0:
                out.add((x, y))
    return out


def capsule(x0, y0, x1, y1, r0, r1=None):
    """A stroke from (x0, y0) to (x1, y1), radius r0 tapering to r1, round ends."""
    r1 = r0 if r1 is None else r1
    out = set()
    lo_x, hi_x = math.floor(min(x0 - r0, x1 - r1)) - 1, math.ceil(max(x0 + r0, x1 + r1)) + 1
    lo_y, hi_y = math.floor(min(y0 - r0, y1 - r1)) - 1, math.ceil(max(y0 + r0, y1 + r1)) + 1
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1e-9
    for y in range(lo_y, hi_y + 1):
        for x in range(lo_x, hi_x + 1):
            px, py = x + 0.5, y + 0.5
            t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
            r = r0 + (r1 - r0) * t
            if math.hypot(px - (x0 + t * dx), py - (y0 + t * dy)) <= r:
                out.add((x, y))
    return out


def shift(shape, dx, dy):
    return {(x + dx, y + dy) for x, y in shape}


def mirror(shape, axis2):
    """Mirror across the vertical line x = axis2 / 2 (axis2 is twice the axis, kept integral)."""
    return {(axis2 - 1 - x, y) for x, y in shape}


def outline(shape, neighbours=NEIGHBOURS8):
    """Pixels outside the shape that touch it."""
    return {(x + dx, y + dy) for x, y in shape for dx, dy in neighbours} - shape


def edge(shape, neighbours=NEIGHBOURS4):
    """Pixels of the shape that touch the outside."""
    return {(x, y) for x, y in shape if any((x + dx, y + dy) not in shape for dx, dy in neighbours)}


def bounds(shape):
    xs = [p[0] for p in shape]
    ys = [p[1] for p in shape]
    return min(xs), min(ys), max(xs), max(ys)


def depth_from(shape, dx, dy, limit):
    """{pixel: how many steps along (dx, dy) until leaving the shape}, capped at limit + 1."""
    out = {}
    for x, y in shape:
        d = 1
        while d <= limit and (x + dx * d, y + dy * d) in shape:
            d += 1
        out[(x, y)] = d
    return out


def bayer(x, y):
    """4x4 ordered-dither threshold in [0, 1)."""
    matrix = ((0, 8, 2, 10), (12, 4, 14, 6), (3, 11, 1, 9), (15, 7, 13, 5))
    return (matrix[y & 3][x & 3] + 0.5) / 16.0


def distance_inside(shape):
    """{pixel: approximate Euclidean distance to the nearest pixel outside the shape}."""
    if not shape:
        return {}
    x0, y0, x1, y1 = bounds(shape)
    far = float("inf")
    d = {p: far for p in shape}
    diag = math.sqrt(2.0)
    forward = ((-1, 0, 1.0), (0, -1, 1.0), (-1, -1, diag), (1, -1, diag))
    backward = ((1, 0, 1.0), (0, 1, 1.0), (1, 1, diag), (-1, 1, diag))
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if (x, y) in d:
                d[(x, y)] = min(d[(x, y)], *(d.get((x + dx, y + dy), 0.0) + w
                                             for dx, dy, w in forward))
    for y in range(y1, y0 - 1, -1):
        for x in range(x1, x0 - 1, -1):
            if (x, y) in d:
                d[(x, y)] = min(d[(x, y)], *(d.get((x + dx, y + dy), 0.0) + w
                                             for dx, dy, w in backward))
    # A pixel on the rim is half a pixel from the outside, not a whole one.
    return {p: v - 0.5 for p, v in d.items()}


def dome_light(shape, light, radius):
    """{pixel: brightness in [-1, 1]} treating the shape as a rounded pad.

    The pad rises over `radius` pixels from its rim with a circular profile, then
    stays flat; light is a unit (x, y, z) vector towards the light, y down, z out.
    """
    dist = distance_inside(shape)

    def height(p):
        v = dist.get(p)
        if v is None:
            return 0.0
        u = min(v, radius) / radius
        return math.sqrt(max(0.0, 1.0 - (1.0 - u) ** 2)) * radius

    out = {}
    for (x, y) in shape:
        gx = (height((x + 1, y)) - height((x - 1, y))) / 2.0
        gy = (height((x, y + 1)) - height((x, y - 1))) / 2.0
        nx, ny, nz = -gx, -gy, 1.0
        n = math.sqrt(nx * nx + ny * ny + nz * nz)
        out[(x, y)] = (nx * light[0] + ny * light[1] + nz * light[2]) / n
    return out


def tone(value, thresholds):
    """The index of the first threshold that value falls below (thresholds ascending)."""
    for i, t in enumerate(thresholds):
        if value < t:
            return i
    return len(thresholds)
