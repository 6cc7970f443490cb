#!/usr/bin/env python3
"""Waits for the screen to turn all black (the intro's window covers it), then for the first
picture on it, and says when each came.

    firstframe.py TIMEOUT

Reads nine rows across the root window of $DISPLAY every few milliseconds (Xlib through
ctypes: a screenshot tool is far too slow for this, and reading the whole screen so often would
keep the X server from serving the intro) and prints the wall clock, in seconds, halfway
between the last all-black read and the first one that was not, and half that interval, the
uncertainty; then the same for the turn to black: "WHEN PLUSMINUS BLACK PLUSMINUS".
"""
import ctypes
import ctypes.util
import sys
import time


def clock():
    """The wall clock, as shell scripts read it from $EPOCHREALTIME."""
    return time.time()


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def main():
    timeout = float(sys.argv[1])
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage = None  # a macro; the image's own destroy function frees it
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        print("cannot open the display", file=sys.stderr)
        return 1
    root = x11.XDefaultRootWindow(display)
    w, h = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
    deadline = clock() + timeout
    black_at = None
    turned_black = None
    before = clock()

    def black():
        """Whether the rows read are all black; None if one could not be read."""
        for k in range(1, 10):
            # The colour planes only: the byte a 24-bit pixel is padded with holds nothing.
            image = x11.XGetImage(display, root, 0, h * k // 10, w, 1, 0x00FFFFFF, 2)  # ZPixmap
            if not image:
                return None
            size = image.contents.bytes_per_line
            data = ctypes.string_at(image.contents.data, size)
            x11.XFree(image.contents.data)
            image.contents.data = None
            x11.XFree(image)
            if data.count(0) != size:
                return False
        return True

    while clock() < deadline:
        is_black = black()
        seen = clock()
        if is_black is not None:
            if not is_black:
                if black_at is not None:
                    print(f"{(black_at + seen) / 2:.3f} {(seen - black_at) / 2:.3f} "
                          f"{turned_black[0]:.3f} {turned_black[1]:.3f}")
                    return 0
                before = seen
            else:
                black_at = seen
                if turned_black is None:
                    turned_black = ((before + seen) / 2, (seen - before) / 2)
        time.sleep(0.005)
    print("the screen never turned black" if black_at is None else "the screen stayed black",
          file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
