"""Helpers shared by the asset tests: where the sources are, and a strict BMP reader."""

import os
import struct

ROOT = os.environ.get("VORTANE_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ASSETS = os.path.join(ROOT, "assets")
TOOLS = os.path.join(ROOT, "tools")


def asset(name):
    return os.path.join(ASSETS, name)


def read_bytes(name):
    with open(asset(name), "rb") as f:
        return f.read()


class Bmp:
    """A parsed BMP: the raw header fields and the pixels, top row first.

    pixels[y][x] is an (r, g, b) tuple; for indexed pictures indexes[y][x]
    holds the palette index as well.
    """

    def __init__(self, data):
        self.data = data
        (self.magic, self.file_size, self.reserved1, self.reserved2,
         self.offset) = struct.unpack_from("<2sIHHI", data, 0)
        (self.info_size, self.width, self.height, self.planes, self.bits,
         self.compression, self.image_size, self.x_ppm, self.y_ppm,
         self.colours_used, self.colours_important) = struct.unpack_from("<IiiHHIIiiII", data, 14)
        self.palette = []
        if self.bits <= 8:
            count = self.colours_used or (1 << self.bits)
            for i in range(count):
                b, g, r, _ = data[54 + 4 * i:58 + 4 * i]
                self.palette.append((r, g, b))
        self.row_size = ((self.width * self.bits + 31) // 32) * 4
        self.pixels = []
        self.indexes = []
        self.padding = bytearray()
        for stored in range(abs(self.height)):
            start = self.offset + stored * self.row_size
            row = data[start:start + self.row_size]
            used = (self.width * self.bits + 7) // 8
            self.padding += row[used:]
            if self.bits == 24:
                pix = [(row[3 * x + 2], row[3 * x + 1], row[3 * x]) for x in range(self.width)]
                idx = None
            elif self.bits == 4:
                idx = [(row[x // 2] >> (4 if x % 2 == 0 else 0)) & 15 for x in range(self.width)]
                pix = [self.palette[i] for i in idx]
            else:
                raise ValueError(f"unexpected bit depth {self.bits}")
            self.pixels.append(pix)
            self.indexes.append(idx)
        if self.height > 0:  # bottom-up: the first stored row is the bottom one
            self.pixels.reverse()
            self.indexes.reverse()

    def colours(self):
        return {p for row in self.pixels for p in row}

    def bounds(self, key=(0, 0, 0)):
        """(min x, min y, max x, max y) of the pixels that are not `key`, or None."""
        xs = [x for row in self.pixels for x, p in enumerate(row) if p != key]
        ys = [y for y, row in enumerate(self.pixels) if any(p != key for p in row)]
        if not xs:
            return None
        return min(xs), min(ys), max(xs), max(ys)


def load(name):
    return Bmp(read_bytes(name))
