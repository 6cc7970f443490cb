"""Minimal BMP writers for the intro's artwork.

Only the two layouts the intro loads: 24-bit true colour and 4-bit indexed,
both with a plain 40-byte BITMAPINFOHEADER, rows stored bottom-up. Everything
is written explicitly so the bytes never depend on the host.
"""

import struct

FILE_HEADER_SIZE = 14
INFO_HEADER_SIZE = 40


def _row_size(width, bits):
    return ((width * bits + 31) // 32) * 4


def _headers(width, height, bits, image_size, palette_entries):
    offset = FILE_HEADER_SIZE + INFO_HEADER_SIZE + 4 * palette_entries
    file_header = struct.pack("<2sIHHI", b"BM", offset + image_size, 0, 0, offset)
    info_header = struct.pack(
        "<IiiHHIIiiII",
        INFO_HEADER_SIZE,
        width,
        height,  # positive: bottom row first
        1,
        bits,
        0,  # BI_RGB, uncompressed
        image_size,
        0,
        0,
        0,  # all palette entries used
        0,
    )
    return file_header + info_header


def encode_bmp24(rows):
    """rows: top row first, each a list of (r, g, b) tuples."""
    height = len(rows)
    width = len(rows[0])
    row_size = _row_size(width, 24)
    pad = bytes(row_size - width * 3)
    body = bytearray()
    for row in reversed(rows):
        if len(row) != width:
            raise ValueError("ragged picture")
        for r, g, b in row:
            body += bytes((b, g, r))
        body += pad
    return _headers(width, height, 24, len(body), 0) + bytes(body)


def encode_bmp4(rows, palette):
    """rows: top row first, each a list of palette indexes 0..15; palette: 16 (r, g, b)."""
    if len(palette) != 16:
        raise ValueError("a 4-bit picture needs exactly 16 palette entries")
    height = len(rows)
    width = len(rows[0])
    row_size = _row_size(width, 4)
    body = bytearray()
    for row in reversed(rows):
        packed = bytearray(row_size)
        for x, index in enumerate(row):
            if not 0 <= index < 16:
                raise ValueError("palette index out of range")
            packed[x // 2] |= index << (4 if x % 2 == 0 else 0)
        body += packed
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return _headers(width, height, 4, len(body), 16) + table + bytes(body)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
