#!/usr/bin/env python3
"""Turns off every output of the X server on $DISPLAY, as `xrandr --output NAME --off` does for
each: the server keeps running, with no active display for a program to open."""
import ctypes
import ctypes.util
import sys


class ScreenResources(ctypes.Structure):
    _fields_ = [
        ("timestamp", ctypes.c_ulong),
        ("config_timestamp", ctypes.c_ulong),
        ("ncrtc", ctypes.c_int),
        ("crtcs", ctypes.POINTER(ctypes.c_ulong)),
        ("noutput", ctypes.c_int),
        ("outputs", ctypes.POINTER(ctypes.c_ulong)),
        ("nmode", ctypes.c_int),
        ("modes", ctypes.c_void_p),
    ]


def main():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xrandr = ctypes.CDLL(ctypes.util.find_library("Xrandr"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xrandr.XRRGetScreenResources.restype = ctypes.POINTER(ScreenResources)
    xrandr.XRRGetScreenResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xrandr.XRRSetCrtcConfig.argtypes = [
        ctypes.c_void_p, ctypes.POINTER(ScreenResources), ctypes.c_ulong, ctypes.c_ulong,
        ctypes.c_int, ctypes.c_int, ctypes.c_ulong, ctypes.c_ushort, ctypes.c_void_p,
        ctypes.c_int]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    resources = xrandr.XRRGetScreenResources(display, xlib.XDefaultRootWindow(display))
    if not resources:
        sys.exit("the X server has no RandR")
    crtcs = resources.contents.ncrtc
    for i in range(crtcs):
        # No mode and no outputs: the CRTC, and the output it drove, are off.
        if xrandr.XRRSetCrtcConfig(display, resources, resources.contents.crtcs[i], 0, 0, 0,
                                   0, 1, None, 0) != 0:
            sys.exit("the X server refused to turn an output off")
    xlib.XCloseDisplay(display)
    print(f"{crtcs} output(s) off")


if __name__ == "__main__":
    main()
