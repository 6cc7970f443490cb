"""Makes the desktop icons: hicolor theme PNGs from the window icon's own pixels, and the
Windows program's icon file, drawn from the icon's art at each of its sizes.

    gen_icons.py ICON.bmp OUT_DIR NAME
    gen_icons.py --ico OUT.ico

writes OUT_DIR/<n>x<n>/apps/NAME.png for every size a desktop menu asks for. Pixels are only
ever repeated or dropped by whole numbers, never blended, so each size stays as sharp as the
32x32 original: 32, 64, 128 and 256 repeat every pixel 1, 2, 4 and 8 times; 16 keeps the
first pixel of every 2x2 block; 48 and 24 are the 32 and 16 pictures centred on a clear
canvas. Palette index 0 is the icon's see-through colour and becomes transparent.

The ICO holds the sizes Windows asks for (ICO_SIZES), each one the icon's geometry drawn at
that size by tools/gen_art.py, never a copy of another size: 16 to 64 as 32-bit pictures with
their mask, 256 as a PNG, as Windows stores its large icons. The same sources give the same
bytes.
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SIZES = (16, 24, 32, 48, 64, 128, 256)
ICO_SIZES = (16, 24, 32, 48, 64, 256)


def read_indexed_bmp(data):
    """(palette, rows of indexes, top row first) of an uncompressed 4- or 8-bit BMP."""
    magic, _, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    (_, width, height, _, bits, compression, _, _, _, used, _) = struct.unpack_from(
        "<IiiHHIIiiII", data, 14)
    if magic != b"BM" or bits not in (4, 8) or compression != 0:
        raise ValueError("not an uncompressed 4- or 8-bit BMP")
    palette = [tuple(data[54 + 4 * i:57 + 4 * i][::-1]) for i in range(used or 1 << bits)]
    row_size = ((width * bits + 31) // 32) * 4
    per_byte = 8 // bits
    rows = []
    for stored in range(abs(height)):
        row = data[offset + stored * row_size:offset + (stored + 1) * row_size]
        rows.append([(row[x // per_byte] >> (8 - bits * (x % per_byte + 1))) & ((1 << bits) - 1)
                     for x in range(width)])
    if height > 0:  # bottom-up
        rows.reverse()
    return palette, rows


def scaled(rows, size):
    """The picture at size x size: a whole-number enlargement or halving, centred."""
    side = len(rows)
    if size >= side:
        factor = size // side
        picture = [[i for i in row for _ in range(factor)] for row in rows for _ in range(factor)]
    else:
        if side // 2 > size:
            raise ValueError(f"no whole-number scaling of {side} fits {size}")
        picture = [row[::2] for row in rows[::2]]
    margin = (size - len(picture)) // 2
    canvas = [[0] * size for _ in range(size)]
    for y, row in enumerate(picture):
        canvas[margin + y][margin:margin + len(row)] = row
    return canvas


def encode_png(rows, palette):
    """8-bit RGBA PNG; index 0 transparent."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    colours = [bytes(rgb) + (b"\x00" if i == 0 else b"\xff") for i, rgb in enumerate(palette)]
    raw = b"".join(b"\x00" + b"".join(colours[i] for i in row) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def encode_ico_dib(rows, palette):
    """One ICO picture as Windows stores the small sizes: a BITMAPINFOHEADER of twice the
    height, bottom-up 32-bit BGRA pixels (index 0 clear), then the 1-bit AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(b"".join(bytes(palette[i][::-1]) + (b"\x00" if i == 0 else b"\xff")
                               for i in row) for row in reversed(rows))
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, i in enumerate(row):
            if i == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def encode_ico(pictures, palette):
    """An ICO file of square pictures (rows of palette indexes), smallest first."""
    images = [encode_png(rows, palette) if len(rows) >= 256 else encode_ico_dib(rows, palette)
              for rows in pictures]
    directory = b""
    offset = 6 + 16 * len(images)
    for rows, image in zip(pictures, images):
        side = len(rows) % 256  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return struct.pack("<HHH", 0, 1, len(images)) + directory + b"".join(images)


def make_ico(target):
    import gen_art

    pictures = [gen_art.icon(size).px for size in ICO_SIZES]
    with open(target, "wb") as f:
        f.write(encode_ico(pictures, gen_art.VGA))


def main(argv):
    if len(argv) == 3 and argv[1] == "--ico":
        make_ico(argv[2])
        return
    if len(argv) != 4:
        sys.exit("usage: gen_icons.py ICON.bmp OUT_DIR NAME\n       gen_icons.py --ico OUT.ico")
    source, out_dir, name = argv[1:]
    with open(source, "rb") as f:
        palette, rows = read_indexed_bmp(f.read())
    if len(rows) != len(rows[0]):
        sys.exit(f"{source}: the icon is not square")
    for size in SIZES:
        directory = os.path.join(out_dir, f"{size}x{size}", "apps")
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, f"{name}.png"), "wb") as f:
            f.write(encode_png(scaled(rows, size), palette))


if __name__ == "__main__":
    main(sys.argv)
