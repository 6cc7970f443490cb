#!/usr/bin/env python3
"""Makes the program's Windows icon (ICO) from the intro's 16-colour icon BMP.

    make_ico.py ICON.bmp OUT.ico

The BMP's own picture goes in unchanged; colour 0 (black) is see-through, as on every other
desktop the intro runs on, which the ICO says with its AND mask.
"""
import struct
import sys


def main(source, target):
    data = open(source, "rb").read()
    if data[:2] != b"BM":
        sys.exit(f"make_ico.py: {source} is not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, _, bits = struct.unpack_from("<IiiHH", data, 14)
    if height <= 0 or bits not in (4, 8):
        sys.exit(f"make_ico.py: {source}: a bottom-up 4 or 8-bit picture is expected")
    colours = struct.unpack_from("<I", data, 14 + 32)[0] or (1 << bits)
    palette = data[14 + header_size : 14 + header_size + 4 * colours]
    stride = (width * bits + 31) // 32 * 4
    pixels = data[offset : offset + stride * height]

    def index(x, y):  # bottom-up rows, as stored
        row = pixels[y * stride : (y + 1) * stride]
        if bits == 8:
            return row[x]
        byte = row[x // 2]
        return byte >> 4 if x % 2 == 0 else byte & 0x0F

    mask_stride = (width + 31) // 32 * 4
    mask = bytearray()
    for y in range(height):
        row = bytearray(mask_stride)
        for x in range(width):
            if palette[4 * index(x, y) : 4 * index(x, y) + 3] == b"\0\0\0":
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row

    # The icon's picture: the BMP's header with twice the height (picture and mask), its
    # palette, its pixels, the mask.
    info = bytearray(data[14 : 14 + header_size])
    struct.pack_into("<i", info, 8, height * 2)
    struct.pack_into("<I", info, 20, 0)  # image size: left to the reader
    image = bytes(info) + palette + pixels + bytes(mask)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, colours % 256, 0, 1, bits,
                        len(image), 6 + 16)
    with open(target, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, 1) + entry + image)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: make_ico.py ICON.bmp OUT.ico")
    main(sys.argv[1], sys.argv[2])
