"""The desktop icons: the window icon's own pixels at every theme size, never blended; and the
Windows program's icon, drawn anew at each of its sizes."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

from common import TOOLS, load

SIZES = (16, 24, 32, 48, 64, 128, 256)


def rgba(path, size):
    """The pixels of a PNG as (r, g, b, a) rows, decoded by ImageMagick."""
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout
    if len(data) != size * size * 4:
        raise AssertionError(f"{path} is not {size}x{size}")
    pixels = [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]
    return [pixels[y * size:(y + 1) * size] for y in range(size)]


def source_pixel(size, x, y):
    """Which pixel of the 32x32 icon lands at (x, y) of the size x size one, or None (clear)."""
    if size >= 32:
        factor, shown = size // 32, 32 * (size // 32)
        margin = (size - shown) // 2
        sx, sy = (x - margin) // factor, (y - margin) // factor
        inside = 0 <= x - margin < shown and 0 <= y - margin < shown
    else:
        margin = (size - 16) // 2
        sx, sy = 2 * (x - margin), 2 * (y - margin)
        inside = 0 <= x - margin < 16 and 0 <= y - margin < 16
    return (sx, sy) if inside else None


class Icons(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.TemporaryDirectory()
        subprocess.run([sys.executable, os.path.join(TOOLS, "gen_icons.py"),
                        os.path.join(TOOLS, "..", "assets", "icon.bmp"), cls.out.name, "app"],
                       check=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        cls.icon = load("icon.bmp")

    @classmethod
    def tearDownClass(cls):
        cls.out.cleanup()

    def test_only_the_theme_sizes_are_made(self):
        made = sorted(os.path.relpath(os.path.join(d, f), self.out.name)
                      for d, _, files in os.walk(self.out.name) for f in files)
        self.assertEqual(made, sorted(f"{s}x{s}/apps/app.png" for s in SIZES))

    def test_every_pixel_is_a_whole_number_copy_of_the_icon(self):
        for size in SIZES:
            with self.subTest(size=size):
                rows = rgba(os.path.join(self.out.name, f"{size}x{size}", "apps", "app.png"),
                            size)
                for y in range(size):
                    for x in range(size):
                        source = source_pixel(size, x, y)
                        index = self.icon.indexes[source[1]][source[0]] if source else 0
                        want = (0, 0, 0, 0) if index == 0 else self.icon.palette[index] + (255,)
                        self.assertEqual(rows[y][x], want, f"pixel {x},{y}")

    def test_the_picture_fills_the_larger_sizes(self):
        # 32 and its multiples use the whole canvas: the icon's wing reaches its right edge.
        for size in (32, 64, 128, 256):
            with self.subTest(size=size):
                rows = rgba(os.path.join(self.out.name, f"{size}x{size}", "apps", "app.png"),
                            size)
                self.assertTrue(any(row[size - 1][3] == 255 for row in rows))


ICO_SIZES = (16, 24, 32, 48, 64, 256)


def read_ico(data):
    """{size: (r, g, b, a) rows} of an ICO's pictures, checking each directory entry."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if (reserved, kind) != (0, 1):
        raise AssertionError("not an icon file")
    pictures = {}
    for i in range(count):
        width, height, colours, _, planes, bits, length, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * i)
        size = width or 256
        if (height or 256) != size or (colours, planes, bits) != (0, 1, 32):
            raise AssertionError(f"entry {i}: {width}x{height}, {colours} colours, {bits} bits")
        image = data[offset:offset + length]
        if len(image) != length:
            raise AssertionError(f"entry {i} runs past the file's end")
        if image[:8] == b"\x89PNG\r\n\x1a\n":
            with tempfile.NamedTemporaryFile(suffix=".png") as f:
                f.write(image)
                f.flush()
                rows = rgba(f.name, size)
        else:
            header = struct.unpack_from("<IiiHHI", image, 0)
            if header != (40, size, 2 * size, 1, 32, 0):
                raise AssertionError(f"entry {i}: header {header}")
            stride, mask_stride = 4 * size, (size + 31) // 32 * 4
            if length != 40 + stride * size + mask_stride * size:
                raise AssertionError(f"entry {i}: {length} bytes")
            rows = []
            for y in range(size):  # bottom-up
                start = 40 + (size - 1 - y) * stride
                mask = image[40 + stride * size + (size - 1 - y) * mask_stride:][:mask_stride]
                row = []
                for x in range(size):
                    b, g, r, a = image[start + 4 * x:start + 4 * x + 4]
                    see_through = bool(mask[x // 8] & (0x80 >> (x % 8)))
                    if see_through != (a == 0):
                        raise AssertionError(f"{size}: mask and alpha disagree at {x},{y}")
                    row.append((r, g, b, a))
                rows.append(row)
        pictures[size] = rows
    return pictures


def enlarged(rows, factor):
    return [[p for p in row for _ in range(factor)] for row in rows for _ in range(factor)]


class WindowsIcon(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = tempfile.TemporaryDirectory()
        cls.paths = [os.path.join(cls.out.name, name) for name in ("a.ico", "b.ico")]
        for path in cls.paths:
            subprocess.run([sys.executable, os.path.join(TOOLS, "gen_icons.py"), "--ico", path],
                           check=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        with open(cls.paths[0], "rb") as f:
            cls.data = f.read()
        cls.pictures = read_ico(cls.data)

    @classmethod
    def tearDownClass(cls):
        cls.out.cleanup()

    def test_it_carries_the_sizes_windows_asks_for(self):
        self.assertEqual(sorted(self.pictures), list(ICO_SIZES))

    def test_the_same_sources_make_the_same_bytes(self):
        with open(self.paths[1], "rb") as f:
            self.assertEqual(f.read(), self.data)

    def test_the_32_pixel_picture_is_the_window_icon(self):
        icon = load("icon.bmp")
        want = [[(0, 0, 0, 0) if i == 0 else icon.palette[i] + (255,) for i in row]
                for row in icon.indexes]
        self.assertEqual(self.pictures[32], want)

    def test_each_size_is_drawn_not_enlarged(self):
        # A picture made by repeating a smaller one's pixels would be blocky: every size is
        # drawn at its own resolution, and still in the icon's own colours, filling its canvas.
        icon = load("icon.bmp")
        colours = {c + (255,) for c in icon.palette} | {(0, 0, 0, 0)}
        for size, rows in self.pictures.items():
            with self.subTest(size=size):
                for smaller in (s for s in ICO_SIZES if s < size and size % s == 0):
                    self.assertNotEqual(rows, enlarged(self.pictures[smaller], size // smaller),
                                        f"the {size} picture is the {smaller} one enlarged")
                self.assertLessEqual({p for row in rows for p in row}, colours)
                used = [x for row in rows for x, p in enumerate(row) if p[3]]
                self.assertGreaterEqual(max(used) - min(used), size * 3 // 4)


if __name__ == "__main__":
    unittest.main()
