#!/usr/bin/env python3
"""Pictures for docs/: enlarged crops of the artwork, old beside new, and the README's screenshot.

    art_docs.py crops ASSET_DIR OUT_DIR PREFIX
        writes OUT_DIR/PREFIX-{logo,wings-up,wings-down,robe,bar,font}.png, each crop of the
        pictures in ASSET_DIR enlarged 3x, and OUT_DIR/PREFIX-{angel1,angel2}.png, the two
        flap frames whole at 4x, all with hard pixel edges
    art_docs.py compare REV OUT_DIR
        the crops above twice: "before" from the pictures committed at git revision REV,
        "after" from assets/ as it is now
    art_docs.py frames BEFORE_DIR AFTER_DIR OUT_DIR
        enlarges each tick-NNNNNN.png that vortane-render wrote into both directories 2x, as
        OUT_DIR/{before,after}-tick-NNNNNN.png
    art_docs.py screenshot TICK_PNG OUT_PNG
        enlarges a frame written by vortane-render 2x with hard pixel edges, as an indexed PNG

Only the standard library: the PNG writer and the small reader of vortane-render's own
8-bit RGB pictures are below.
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# name: (picture, x0, y0, x1, y1) with x1, y1 exclusive
CROPS = {
    "logo": ("logo.bmp", 0, 0, 226, 56),
    "wings-up": ("angel1.bmp", 4, 4, 100, 112),
    "wings-down": ("angel2.bmp", 4, 4, 100, 112),
    "robe": ("angel1.bmp", 56, 76, 132, 146),
    "bar": ("bottomframe.bmp", 0, 0, 320, 48),
    "font": ("glyphs.bmp", 0, 0, 180, 72),
}
WHOLE = {"angel1": "angel1.bmp", "angel2": "angel2.bmp"}  # the flap frames, whole at 4x
PICTURES = ("logo.bmp", "angel1.bmp", "angel2.bmp", "bottomframe.bmp", "glyphs.bmp")


def read_bmp24(path):
    """Rows of (r, g, b), top row first, from a 24-bit bottom-up BMP."""
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    row = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height):
        start = offset + (height - 1 - y) * row
        rows.append([(data[start + 3 * x + 2], data[start + 3 * x + 1], data[start + 3 * x])
                     for x in range(width)])
    return rows


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(width, height, colour_type, raw_rows, palette=None):
    head = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    data = b"".join(b"\x00" + r for r in raw_rows)
    return out + chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b"")


def enlarge(rows, scale):
    out = []
    for row in rows:
        line = [p for p in row for _ in range(scale)]
        out.extend([line] * scale)
    return out


def indexed_png(rows):
    palette = sorted({p for row in rows for p in row})
    if len(palette) > 256:
        raise SystemExit("more than 256 colours: no indexed PNG")
    index = {p: i for i, p in enumerate(palette)}
    raw = [bytes(index[p] for p in row) for row in rows]
    return png(len(rows[0]), len(rows), 3, raw, palette)


def read_png_rgb(path):
    """Rows of (r, g, b) from an 8-bit RGB, non-interlaced PNG (what vortane-render writes)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 2, 0):
                raise SystemExit(f"{path}: not an 8-bit RGB non-interlaced PNG")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, rows, prev = width * 3, [], bytearray(width * 3)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[3 * x:3 * x + 3]) for x in range(width)])
        prev = line
    return rows


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def crops(assets, out_dir, prefix):
    os.makedirs(out_dir, exist_ok=True)
    for name, (picture, x0, y0, x1, y1) in CROPS.items():
        rows = [row[x0:x1] for row in read_bmp24(os.path.join(assets, picture))[y0:y1]]
        write(os.path.join(out_dir, f"{prefix}-{name}.png"), indexed_png(enlarge(rows, 3)))
    for name, picture in WHOLE.items():
        rows = read_bmp24(os.path.join(assets, picture))
        write(os.path.join(out_dir, f"{prefix}-{name}.png"), indexed_png(enlarge(rows, 4)))


def compare(rev, out_dir):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with tempfile.TemporaryDirectory() as old:
        for picture in PICTURES:
            data = subprocess.run(["git", "-C", root, "show", f"{rev}:assets/{picture}"],
                                  check=True, capture_output=True).stdout
            write(os.path.join(old, picture), data)
        crops(old, out_dir, "before")
    crops(os.path.join(root, "assets"), out_dir, "after")


def frames(before_dir, after_dir, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    names = sorted(n for n in os.listdir(after_dir) if n.startswith("tick-") and n.endswith(".png"))
    if not names:
        raise SystemExit(f"{after_dir}: no tick-NNNNNN.png")
    for name in names:
        for label, source in (("before", before_dir), ("after", after_dir)):
            rows = enlarge(read_png_rgb(os.path.join(source, name)), 2)
            write(os.path.join(out_dir, f"{label}-{name}"), indexed_png(rows))


def main(argv):
    if len(argv) == 5 and argv[1] == "crops":
        crops(*argv[2:])
    elif len(argv) == 4 and argv[1] == "compare":
        compare(*argv[2:])
    elif len(argv) == 5 and argv[1] == "frames":
        frames(*argv[2:])
    elif len(argv) == 4 and argv[1] == "screenshot":
        write(argv[3], indexed_png(enlarge(read_png_rgb(argv[2]), 2)))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
