"""The committed pictures in assets/: file layout, colours, where they may draw.

Pure black is the see-through key once a picture is cut down to RGB565
(r>>3, g>>2, b>>3); every other colour keeps a channel at 64 or more so that it
can never collapse to the key, however the loader rounds.
"""

import ctypes
import ctypes.util
import unittest

from common import asset, load, read_bytes

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)

# name: (width, height, most colours counting black, box (x0, y0, x1, y1) holding all non-black)
TRUE_COLOUR = {
    "logo.bmp": (226, 56, 16, (4, 2, 220, 52)),
    "angel1.bmp": (188, 148, 16, (9, 3, 183, 142)),
    "angel2.bmp": (188, 148, 16, (9, 3, 183, 142)),
    # The bar reaches its top row: the letters sink straight behind its lit edge.
    "bottomframe.bmp": (320, 50, 8, (19, 0, 299, 46)),
    "glyphs.bmp": (180, 90, 2, (0, 0, 179, 89)),
}

VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

CELL = 18
GLYPHS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!.\",0123456789"


class Layout(unittest.TestCase):
    """Headers and byte layout exactly as the intro's loader expects them."""

    def check_headers(self, bmp, width, height, bits, palette_entries):
        data = bmp.data
        row = ((width * bits + 31) // 32) * 4
        offset = 14 + 40 + 4 * palette_entries
        self.assertEqual(bmp.magic, b"BM")
        self.assertEqual(bmp.file_size, len(data))
        self.assertEqual((bmp.reserved1, bmp.reserved2), (0, 0))
        self.assertEqual(bmp.offset, offset)
        fields = (bmp.info_size, bmp.width, bmp.height, bmp.planes, bmp.bits, bmp.compression,
                  bmp.image_size, bmp.x_ppm, bmp.y_ppm, bmp.colours_used, bmp.colours_important)
        self.assertEqual(fields, (40, width, height, 1, bits, 0, row * height, 0, 0, 0, 0))
        self.assertEqual(len(data), offset + row * height, "nothing after the last row")
        self.assertEqual(set(bmp.padding) - {0}, set(), "row padding is zero bytes")

    def test_true_colour_pictures(self):
        for name, (width, height, _, _) in TRUE_COLOUR.items():
            with self.subTest(name):
                self.check_headers(load(name), width, height, 24, 0)

    def test_icon_is_4_bit_with_the_vga_palette(self):
        icon = load("icon.bmp")
        self.check_headers(icon, 32, 32, 4, 16)
        self.assertEqual(icon.palette, VGA)
        used = {i for row in icon.indexes for i in row}
        self.assertIn(0, used, "the icon has see-through pixels")
        self.assertGreaterEqual(len(used), 4)

    def test_rows_are_stored_bottom_up(self):
        # The glyph sheet's top-left cell is "A" and its bottom row of cells is
        # blank, so the first stored row must be black and the last one lit.
        data = read_bytes("glyphs.bmp")
        first, last = data[54:54 + 540], data[54 + 89 * 540:54 + 90 * 540]
        self.assertEqual(set(first), {0})
        self.assertIn(255, set(last[:18 * 3]))


class Colours(unittest.TestCase):
    def test_colour_count_and_black_background(self):
        for name, (_, _, most, _) in TRUE_COLOUR.items():
            with self.subTest(name):
                colours = load(name).colours()
                self.assertLessEqual(len(colours), most)
                self.assertIn(BLACK, colours)
                self.assertEqual(load(name).pixels[0][0], BLACK)

    def test_no_colour_but_black_is_dark_enough_to_become_the_key(self):
        pictures = {name: load(name).colours() for name in TRUE_COLOUR}
        icon = load("icon.bmp")
        pictures["icon.bmp"] = {icon.palette[i] for row in icon.indexes for i in row}
        for name, colours in pictures.items():
            for colour in colours - {BLACK}:
                with self.subTest(name, colour=colour):
                    self.assertGreaterEqual(max(colour), 64)

    def test_non_black_stays_inside_its_box(self):
        for name, (_, _, _, (x0, y0, x1, y1)) in TRUE_COLOUR.items():
            with self.subTest(name):
                bx0, by0, bx1, by1 = load(name).bounds()
                self.assertGreaterEqual(bx0, x0)
                self.assertGreaterEqual(by0, y0)
                self.assertLessEqual(bx1, x1)
                self.assertLessEqual(by1, y1)


class FlapFrames(unittest.TestCase):
    BAND = range(4, 108)  # the raised wings reach up beside the halo

    @classmethod
    def setUpClass(cls):
        cls.up = load("angel1.bmp").pixels
        cls.down = load("angel2.bmp").pixels

    def test_frames_match_outside_the_wing_band(self):
        for y in range(148):
            if y not in self.BAND:
                with self.subTest(row=y):
                    self.assertEqual(self.up[y], self.down[y])

    def test_wings_are_up_in_the_first_frame_and_down_in_the_second(self):
        def lit(frame, rows):
            return sum(p != BLACK for y in rows for p in frame[y])

        top, bottom = range(8, 36), range(70, 100)
        self.assertGreater(lit(self.up, top), lit(self.down, top) + 200)
        self.assertGreater(lit(self.down, bottom), lit(self.up, bottom) + 200)

    def test_figure_is_centred_on_column_94(self):
        # Drawn at x=66, column 94 is the screen's centre line; a wing that reaches
        # further on one side would make the figure look off-centre.
        for name, frame in (("angel1", self.up), ("angel2", self.down)):
            with self.subTest(name):
                xs = [x for row in frame for x, p in enumerate(row) if p != BLACK]
                self.assertLessEqual(abs((94 - min(xs)) - (max(xs) + 1 - 94)), 2)


class BottomFrame(unittest.TestCase):
    def test_rows_below_the_screen_edge_are_black(self):
        pixels = load("bottomframe.bmp").pixels
        for y in (47, 48, 49):
            with self.subTest(row=y):
                self.assertEqual(set(pixels[y]), {BLACK})

    def test_bar_is_solid_across_its_width(self):
        # Drawn opaquely over the scroller, the bar must not have see-through holes
        # along its middle row.
        pixels = load("bottomframe.bmp").pixels
        middle = pixels[24][19:300]
        self.assertNotIn(BLACK, middle)


class GlyphSheet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        pixels = load("glyphs.bmp").pixels
        cls.cells = []
        for n in range(50):
            ox, oy = CELL * (n % 10), CELL * (n // 10)
            cls.cells.append([row[ox:ox + CELL] for row in pixels[oy:oy + CELL]])

    @staticmethod
    def lit(cell):
        return [(x, y) for y, row in enumerate(cell) for x, p in enumerate(row) if p == WHITE]

    def extent(self, n):
        pts = self.lit(self.cells[n])
        xs, ys = [x for x, _ in pts], [y for _, y in pts]
        return min(xs), min(ys), max(xs), max(ys)

    def test_only_black_and_white(self):
        self.assertEqual(load("glyphs.bmp").colours(), {BLACK, WHITE})

    def test_last_row_and_column_of_every_cell_are_black(self):
        for n, cell in enumerate(self.cells):
            with self.subTest(cell=n):
                self.assertEqual({p for p in cell[17]}, {BLACK})
                self.assertEqual({row[17] for row in cell}, {BLACK})

    def test_cells_40_to_49_are_blank_and_the_rest_drawn_and_distinct(self):
        for n in range(40, 50):
            with self.subTest(cell=n):
                self.assertEqual(self.lit(self.cells[n]), [])
        seen = {}
        for n, ch in enumerate(GLYPHS):
            with self.subTest(glyph=ch):
                shape = tuple(self.lit(self.cells[n]))
                self.assertTrue(shape, "drawn")
                self.assertNotIn(shape, seen, f"same as {seen.get(shape)}")
                seen[shape] = ch

    def test_letters_and_digits_fill_the_cell(self):
        wide = []
        for n, ch in enumerate(GLYPHS):
            if not ch.isalnum() or ch == "1":
                continue
            with self.subTest(glyph=ch):
                x0, y0, x1, y1 = self.extent(n)
                self.assertEqual((x0, y0, y1), (0, 0, 16))
                self.assertIn(x1, (15, 16))
                if x1 == 16:
                    wide.append(ch)
        self.assertLessEqual(len(wide), 2, f"reaching column 16: {wide}")

    def test_punctuation_and_one_are_narrow_and_sit_where_they_belong(self):
        cases = [  # glyph, lowest top row, highest bottom row
            ("!", 0, 16),
            (".", 9, 16),
            (",", 9, 16),
            ("\"", 0, 8),
            ("1", 0, 16),
        ]
        for ch, top, bottom in cases:
            with self.subTest(glyph=ch):
                x0, y0, x1, y1 = self.extent(GLYPHS.index(ch))
                self.assertLess(x1 - x0, 15)
                self.assertGreaterEqual(y0, top)
                self.assertLessEqual(y1, bottom)

    def test_strokes_are_bold(self):
        # A chunky font: the vertical stem of I and the top bar of T are at least 3 wide.
        i_cell = self.cells[GLYPHS.index("I")]
        self.assertGreaterEqual(sum(p == WHITE for p in i_cell[8]), 3)
        t_cell = self.cells[GLYPHS.index("T")]
        self.assertGreaterEqual(sum(row[1] == WHITE for row in t_cell), 3)


class IconLoads(unittest.TestCase):
    def test_sdl_loads_the_icon_with_our_pixels(self):
        name = ctypes.util.find_library("SDL2") or ctypes.util.find_library("SDL2-2.0")
        if not name:
            self.skipTest("SDL2 is not installed")
        sdl = ctypes.CDLL(name)

        class Surface(ctypes.Structure):
            _fields_ = [("flags", ctypes.c_uint32), ("format", ctypes.c_void_p),
                        ("w", ctypes.c_int), ("h", ctypes.c_int), ("pitch", ctypes.c_int),
                        ("pixels", ctypes.c_void_p)]

        sdl.SDL_RWFromFile.restype = ctypes.c_void_p
        sdl.SDL_RWFromFile.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        sdl.SDL_LoadBMP_RW.restype = ctypes.POINTER(Surface)
        sdl.SDL_LoadBMP_RW.argtypes = [ctypes.c_void_p, ctypes.c_int]
        sdl.SDL_FreeSurface.argtypes = [ctypes.POINTER(Surface)]
        sdl.SDL_GetError.restype = ctypes.c_char_p
        rw = sdl.SDL_RWFromFile(asset("icon.bmp").encode(), b"rb")
        self.assertTrue(rw, sdl.SDL_GetError())
        surface = sdl.SDL_LoadBMP_RW(rw, 1)
        self.assertTrue(surface, sdl.SDL_GetError())
        try:
            s = surface.contents
            self.assertEqual((s.w, s.h), (32, 32))
            bits = ctypes.cast(s.format, ctypes.POINTER(ctypes.c_uint8))[16]  # BitsPerPixel
            if bits == 8:  # indexed: SDL keeps our palette indexes
                raw = ctypes.string_at(s.pixels, s.pitch * s.h)
                ours = load("icon.bmp").indexes
                got = [list(raw[y * s.pitch:y * s.pitch + 32]) for y in range(32)]
                self.assertEqual(got, ours)
        finally:
            sdl.SDL_FreeSurface(surface)


if __name__ == "__main__":
    unittest.main()
