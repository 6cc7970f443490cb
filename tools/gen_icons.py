"""Makes the desktop icons (hicolor theme PNGs) from the window icon's own pixels.

    gen_icons.py ICON.bmp OUT_DIR NAME

writes OUT_DIR/<n>x<n>/apps/NAME.png for every size a desktop menu asks for. Pixels are only
ever repeated or dropped by whole numbers, never blended, so each size stays as sharp as the
32x32 original: 32, 64, 128 and 256 repeat every pixel 1, 2, 4 and 8 times; 16 keeps the
first pixel of every 2x2 block; 48 and 24 are the 32 and 16 pictures centred on a clear
canvas. Palette index 0 is the icon's see-through colour and becomes transparent.
"""

import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)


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


def main(argv):
    if len(argv) != 4:
        sys.exit("usage: gen_icons.py ICON.bmp OUT_DIR NAME")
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
