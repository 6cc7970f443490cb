"""The desktop icons: the window icon's own pixels at every theme size, never blended."""

import os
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


if __name__ == "__main__":
    unittest.main()
