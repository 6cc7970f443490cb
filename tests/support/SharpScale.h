// What the display should show for a 16-bit back buffer on an output of a given size, written
// out step by step as a model for tests: each channel widened by repeating its top bits; the
// largest rectangle of the picture's shape that fits, centred; nearest neighbour to the
// smallest whole multiple that covers it, then linear (texel centres, edges clamped) down to
// it; black outside. Pixels are 0xRRGGBB.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sharp {

struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels; // 0xRRGGBB, rows top down

    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

// Where the picture lands on the output.
struct Placement {
    int X, Y, Width, Height;
    int Multiple; // of the nearest-neighbour enlargement
};

inline Placement Place(int frameW, int frameH, int outW, int outH) {
    int w = outW;
    int h = outW * frameH / frameW;
    if (h > outH) {
        h = outH;
        w = outH * frameW / frameH;
    }
    const int multiple = std::max({1, (w + frameW - 1) / frameW, (h + frameH - 1) / frameH});
    return {(outW - w) / 2, (outH - h) / 2, w, h, multiple};
}

inline std::uint32_t Widen(std::uint16_t p) {
    const unsigned r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
}

inline Picture Model(const std::uint16_t* frame, int frameW, int frameH, int outW, int outH) {
    const Placement p = Place(frameW, frameH, outW, outH);
    Picture out{outW, outH, std::vector<std::uint32_t>(static_cast<std::size_t>(outW) * outH)};
    const int bigW = frameW * p.Multiple, bigH = frameH * p.Multiple;
    // A pixel of the enlargement is the frame pixel it covers.
    const auto big = [&](int x, int y) {
        return Widen(frame[static_cast<std::size_t>(y / p.Multiple) * frameW + x / p.Multiple]);
    };
    for (int y = 0; y < p.Height; ++y) {
        const double sy = std::clamp((y + 0.5) * bigH / p.Height - 0.5, 0.0, bigH - 1.0);
        const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, bigH - 1);
        const double fy = sy - y0;
        for (int x = 0; x < p.Width; ++x) {
            const double sx = std::clamp((x + 0.5) * bigW / p.Width - 0.5, 0.0, bigW - 1.0);
            const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, bigW - 1);
            const double fx = sx - x0;
            std::uint32_t rgb = 0;
            for (int shift : {16, 8, 0}) {
                const auto c = [&](int xx, int yy) { return (big(xx, yy) >> shift) & 0xFF; };
                const double top = c(x0, y0) * (1 - fx) + c(x1, y0) * fx;
                const double bottom = c(x0, y1) * (1 - fx) + c(x1, y1) * fx;
                rgb |= static_cast<std::uint32_t>(std::lround(top * (1 - fy) + bottom * fy))
                       << shift;
            }
            out.Pixels[static_cast<std::size_t>(p.Y + y) * outW + p.X + x] = rgb;
        }
    }
    return out;
}

// Every channel of every pixel within `levels` of the other picture's; else the first pixel
// that is not, and how many are not.
inline std::string Difference(const Picture& got, const Picture& expected, int levels) {
    if (got.Width != expected.Width || got.Height != expected.Height)
        return "sizes differ: " + std::to_string(got.Width) + "x" + std::to_string(got.Height) +
               " against " + std::to_string(expected.Width) + "x" + std::to_string(expected.Height);
    long off = 0;
    std::string first;
    for (int y = 0; y < got.Height; ++y)
        for (int x = 0; x < got.Width; ++x) {
            const std::uint32_t a = got.At(x, y), b = expected.At(x, y);
            for (int shift : {16, 8, 0}) {
                const int d =
                    static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
                if (std::abs(d) <= levels) continue;
                if (off++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%d,%d) is %06X, expected %06X", x, y, a, b);
                    first = text;
                }
                break;
            }
        }
    return off == 0 ? std::string() : first + "; " + std::to_string(off) + " pixels differ";
}

} // namespace sharp
