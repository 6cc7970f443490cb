// The page's widening gives every RGB565 value the desktop's 8-bit channels, in the canvas's
// byte order R, G, B, A, for any pixel count (the vector part and the rest), and writes no
// pixel past the count. Built twice by widen.sh: with WebAssembly SIMD, run under node, and
// without it, natively.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../PixelCheck.h"
#include "web/WidenToCanvas.h"

namespace {

// Each channel's top bits repeated into the bits below, as the desktop's widening does.
void Expected(std::uint16_t v, std::uint8_t out[4]) {
    const int r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    out[0] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
    out[1] = static_cast<std::uint8_t>((g << 2) | (g >> 4));
    out[2] = static_cast<std::uint8_t>((b << 3) | (b >> 2));
    out[3] = 255;
}

int failures = 0;

void Check(bool ok, const char* what, long at) {
    if (ok) return;
    if (++failures <= 10) std::printf("FAIL: %s at %ld\n", what, at);
}

} // namespace

int main() {
    // Every value once, then counts around the vector width, each from an odd start.
    std::vector<std::uint16_t> all(65536);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint16_t>(i * 40503u);
    const int counts[] = {65536, 0, 1, 7, 8, 9, 15, 16, 17, 320 * 240 / 1000 + 3};
    const std::uint32_t guard = 0x5A5A5A5Au;
    for (const int count : counts) {
        const std::size_t start = count == 65536 ? 0 : 3;
        std::vector<std::uint32_t> dst(static_cast<std::size_t>(count) + 4, guard);
        WidenToCanvas(dst.data(), all.data() + start, count);
        for (int i = 0; i < count; ++i) {
            std::uint8_t want[4], got[4];
            Expected(all[start + static_cast<std::size_t>(i)], want);
            std::memcpy(got, &dst[static_cast<std::size_t>(i)], 4);
            Check(std::memcmp(want, got, 4) == 0, "a pixel's bytes", i);
        }
        for (std::size_t i = static_cast<std::size_t>(count); i < dst.size(); ++i)
            Check(dst[i] == guard, "a pixel past the count", static_cast<long>(i));
    }
    if (failures) return 1;
    std::printf("PASS: the page's widening (%s) gives every RGB565 value the desktop's bytes\n",
                kBuiltFor);
    return 0;
}
