// Test-side readings of the asset files and an independent composer of the scene, written
// from the scene's rules rather than from the intro's code.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TestFiles.h"

namespace reference {

inline std::uint16_t To565(int r, int g, int b) {
    return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// A picture from a 24-bit BMP file, as 16-bit pixels, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> pixels;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB
    std::uint16_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline Picture LoadBmp(const std::string& relative) {
    const std::vector<std::uint8_t> b = ReadBytes(SourcePath(relative));
    if (b.size() < 54) throw std::runtime_error("cannot read " + relative);
    auto u32 = [&](std::size_t o) {
        return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | b[o + 3] << 24;
    };
    Picture p;
    p.width = u32(18);
    p.height = u32(22);
    const std::size_t row = (static_cast<std::size_t>(p.width) * 3 + 3) / 4 * 4;
    for (int y = 0; y < p.height; ++y) {
        const unsigned char* line = b.data() + 54 + row * (p.height - 1 - y);
        for (int x = 0; x < p.width; ++x) {
            const int blue = line[x * 3], green = line[x * 3 + 1], red = line[x * 3 + 2];
            p.pixels.push_back(To565(red, green, blue));
            p.rgb.push_back(static_cast<std::uint32_t>(red << 16 | green << 8 | blue));
        }
    }
    return p;
}

struct Point {
    int x, y;
};

inline std::vector<Point> LoadPath() {
    std::ifstream in(SourcePath("assets/scroll_path.csv"));
    std::vector<Point> points;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        Point p{};
        char comma;
        fields >> p.x >> comma >> p.y;
        points.push_back(p);
    }
    return points;
}

constexpr int Width = 320;
constexpr int Height = 240;
using Frame = std::vector<std::uint16_t>;

// Copies `picture` (or its cell) to (x, y), clipped; keyed leaves black out.
inline void Blit(Frame& frame, const Picture& picture, int x, int y, bool keyed, int sx = 0,
                 int sy = 0, int w = -1, int h = -1) {
    if (w < 0) w = picture.width;
    if (h < 0) h = picture.height;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const int tx = x + col, ty = y + row;
            if (tx < 0 || ty < 0 || tx >= Width || ty >= Height) continue;
            const std::uint16_t v = picture.At(sx + col, sy + row);
            if (keyed && v == 0) continue;
            frame[static_cast<std::size_t>(ty) * Width + tx] = v;
        }
}

// The scene on a drawing tick, composed from the assets and the scene's rules: logo, the
// message glyphs along the path (glyph m of the message is drawn, n steps after start-up, at
// path point n - 26 - 25m when that lies in 1..749; the procession repeats every 5,150
// steps), the flapping frame of the 19-tick cycle, the opaque bottom frame.
inline Frame Compose(long tick, const std::string& message, const std::string& charset) {
    static const Picture logo = LoadBmp("assets/logo.bmp");
    static const Picture angel1 = LoadBmp("assets/angel1.bmp");
    static const Picture angel2 = LoadBmp("assets/angel2.bmp");
    static const Picture bottom = LoadBmp("assets/bottomframe.bmp");
    static const Picture glyphs = LoadBmp("assets/glyphs.bmp");
    static const std::vector<Point> path = LoadPath();

    Frame frame(static_cast<std::size_t>(Width) * Height, 0);
    const long steps = tick - 100;
    if (steps < 1) return frame;
    Blit(frame, logo, 47, 1, true);
    const long n = (steps - 1) % 5150 + 1;
    for (std::size_t m = 0; m < message.size(); ++m) {
        const long p = n - 26 - 25 * static_cast<long>(m);
        if (p < 1 || p > 749) continue;
        const std::size_t k = charset.find(message[m]);
        const int cx = static_cast<int>(k % 10) * 18, cy = static_cast<int>(k / 10) * 18;
        Blit(frame, glyphs, path[static_cast<std::size_t>(p)].x - 8,
             path[static_cast<std::size_t>(p)].y - 10, true, cx, cy, 18, 18);
    }
    const long phase = steps % 19;
    Blit(frame, phase < 10 ? angel1 : angel2, 66, 50, true);
    Blit(frame, bottom, 0, 192, false);
    return frame;
}

} // namespace reference
