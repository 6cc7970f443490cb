#!/usr/bin/python3
"""Checks a screenshot of the running intro against the frame renderer's pictures.

    picture_check.py SHOT.ppm RENDERS [--same OTHER.ppm] [--mask X,Y,W,H]

SHOT is a binary PPM of the whole screen; RENDERS a directory of `vortane-render --raw`
frames (tick-NNNNNN.rgb565). The picture must cover the screen's largest 4:3 rectangle,
centred, with pure black outside it; the tick it shows is found among the renders, and the
whole picture must equal that frame scaled as the intro scales it (nearest neighbour to the
smallest whole multiple that covers the rectangle, then linear down to it), within one level
per channel. Anything else on the picture, a pointer for one, fails. Prints the tick; exits 2
when several rendered ticks look exactly alike (the early ticks, whose glyphs are all hidden).
With --same, OTHER must show the same tick (the scene stood still between the two). With
--mask, a rectangle of the screen (another window over the picture) is left out of it all.
"""
import argparse
import glob
import os
import re
import sys

import numpy as np

W, H = 320, 240


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m or m.group(3) != b"255":
        raise SystemExit(f"{path}: not an 8-bit binary PPM")
    w, h = int(m.group(1)), int(m.group(2))
    return np.frombuffer(data, np.uint8, w * h * 3, m.end()).reshape(h, w, 3).astype(np.int32)


def target(sw, sh):
    """The largest rectangle of the picture's shape that fits, centred, as the intro does."""
    w, h = sw, sw * H // W
    if h > sh:
        h, w = sh, sh * W // H
    return (sw - w) // 2, (sh - h) // 2, w, h


def expand565(raw):
    p = raw.astype(np.int32)
    r, g, b = p >> 11 & 31, p >> 5 & 63, p & 31
    return np.stack([(r * 255 + 15) // 31, (g * 255 + 31) // 63, (b * 255 + 15) // 31], -1)


def to565(rgb):
    r = (rgb[..., 0] * 31 + 127) // 255
    g = (rgb[..., 1] * 63 + 127) // 255
    b = (rgb[..., 2] * 31 + 127) // 255
    return (r << 11 | g << 5 | b).astype(np.uint16)


def scaled(frame, w, h):
    """The frame as the screen shows it in a w x h rectangle."""
    scale = max(1, -(-w // W), -(-h // H))
    big = np.repeat(np.repeat(expand565(frame), scale, 0), scale, 1).astype(np.float64)
    if big.shape[:2] == (h, w):
        return big.astype(np.int32)

    def axis(n, big_n):
        u = (np.arange(n) + 0.5) * big_n / n - 0.5
        i0 = np.clip(np.floor(u).astype(np.int64), 0, big_n - 1)
        i1 = np.clip(i0 + 1, 0, big_n - 1)
        return i0, i1, np.clip(u - np.floor(u), 0, 1)

    y0, y1, fy = axis(h, big.shape[0])
    x0, x1, fx = axis(w, big.shape[1])
    rows = big[y0] * (1 - fy)[:, None, None] + big[y1] * fy[:, None, None]
    out = rows[:, x0] * (1 - fx)[None, :, None] + rows[:, x1] * fx[None, :, None]
    return np.rint(out).astype(np.int32)


def renders(directory):
    frames = {}
    for path in glob.glob(os.path.join(directory, "tick-*.rgb565")):
        tick = int(re.search(r"tick-(\d+)", path).group(1))
        frames[tick] = np.fromfile(path, "<u2").reshape(H, W)
    return frames


def identify(shot, frames, mask):
    """Which tick the screenshot shows: sampled at each source pixel's centre, where the
    scaling leaves the colour pure, it must equal one frame exactly."""
    x, y, w, h = target(shot.shape[1], shot.shape[0])
    xs = x + ((np.arange(W) + 0.5) * w / W).astype(np.int64)
    ys = y + ((np.arange(H) + 0.5) * h / H).astype(np.int64)
    sample = to565(shot[ys][:, xs])
    keep = ~mask[ys][:, xs]
    wrong = {t: np.count_nonzero((frames[t] != sample) & keep) for t in frames}
    best = min(wrong, key=wrong.get)
    return best, wrong[best], sorted(t for t in wrong if wrong[t] == wrong[best])


def check(path, frames, masked, levels=1):
    shot = read_ppm(path)
    sh, sw = shot.shape[:2]
    x, y, w, h = target(sw, sh)
    mask = np.zeros((sh, sw), bool)
    if masked:
        mx, my, mw, mh = masked
        mask[my : my + mh, mx : mx + mw] = True
    outside = shot.copy()
    outside[y : y + h, x : x + w] = 0
    outside[mask] = 0
    failures = []
    if outside.any():
        ys, xs = np.nonzero(outside.any(-1))
        failures.append(f"{len(ys)} pixels outside the {w}x{h} picture at {x},{y} are not "
                        f"black (first at {xs[0]},{ys[0]})")
    tick, wrong, alike = identify(shot, frames, mask)
    if wrong > W * H // 100:
        failures.append(f"the picture matches no rendered tick (closest {tick}, {wrong} of "
                        f"{W * H} pixels differ)")
        return tick, failures
    if len(alike) > 1:
        # Early on the glyphs are all behind the bottom frame: only the flapping tells ticks
        # apart, and a screenshot cannot name its tick.
        print(f"{path}: ticks {alike[0]}-{alike[-1]} look alike ({len(alike)} of them)")
        raise SystemExit(2)
    diff = np.abs(shot[y : y + h, x : x + w] - scaled(frames[tick], w, h)).max(-1)
    diff[mask[y : y + h, x : x + w]] = 0
    over = np.count_nonzero(diff > levels)
    print(f"{path}: tick {tick} in {w}x{h} at {x},{y} of {sw}x{sh}; largest difference from "
          f"the scaled render {diff.max()} levels, {over} pixels over {levels}")
    if over:
        ys, xs = np.nonzero(diff > levels)
        failures.append(f"{over} pixels differ from tick {tick} scaled by more than {levels} "
                        f"(first at {x + xs[0]},{y + ys[0]}): not the sharp-scaled picture")
    return tick, failures


def main():
    p = argparse.ArgumentParser()
    p.add_argument("shot")
    p.add_argument("renders")
    p.add_argument("--same")
    p.add_argument("--mask", type=lambda v: tuple(map(int, v.split(","))))
    p.add_argument("--levels", type=int, default=1, help="largest difference allowed")
    args = p.parse_args()
    frames = renders(args.renders)
    if not frames:
        raise SystemExit(f"no renders in {args.renders}")
    tick, failures = check(args.shot, frames, args.mask, args.levels)
    if args.same:
        other, more = check(args.same, frames, args.mask, args.levels)
        failures += more
        if other != tick:
            failures.append(f"the scene moved from tick {tick} to tick {other}")
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    print(tick)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
