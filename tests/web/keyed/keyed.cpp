// The page's keyed copy (pixels/Blit.cpp) against a per-pixel loop: every width around the
// vector's and the scene's own sprite widths, rows apart or packed, top-down and bottom-up,
// black and other keys, and nothing written outside the rectangle. Built twice by
// wasm_pixels.sh: with WebAssembly SIMD, run under node, where the page's build must choose
// that variant by itself, and natively, on the best variant the processor has.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pixels/Blit.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what, int width, int height, int gap, std::uint16_t key) {
    if (ok) return;
    if (++failures <= 10)
        std::printf("FAIL: %s (%dx%d, %d between rows, key %04X)\n", what, width, height, gap, key);
}

// Pixels that tell a 16-bit key compare from a sloppy one: the key, its neighbours by a bit or
// a byte, black, and others, in a fixed scramble.
std::uint16_t Pixel(std::uint32_t i, std::uint16_t key) {
    const std::uint32_t h = i * 2654435761u;
    switch (h >> 29) {
    case 0:
    case 1:
        return key;
    case 2:
        return static_cast<std::uint16_t>(key ^ 0x0001);
    case 3:
        return static_cast<std::uint16_t>(key ^ 0x0100);
    case 4:
        return 0x0000;
    default:
        return static_cast<std::uint16_t>(h >> 8);
    }
}

// One copy of width x height, rows `gap` pixels apart in both buffers (bottom-up when
// bottomUp), each buffer with a guard row above and below and the gaps as guard pixels.
void CheckCopy(int width, int height, int gap, bool bottomUp, std::uint16_t key) {
    const int pitch = width + gap;
    const std::size_t size = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height + 2);
    std::vector<std::uint16_t> src(size), dst(size);
    for (std::size_t i = 0; i < size; ++i) {
        src[i] = Pixel(static_cast<std::uint32_t>(i), key);
        dst[i] = static_cast<std::uint16_t>(0x5A5A ^ i);
    }
    std::vector<std::uint16_t> want = dst;
    const std::ptrdiff_t step = bottomUp ? -pitch : pitch;
    const std::ptrdiff_t first = bottomUp ? static_cast<std::ptrdiff_t>(height) * pitch : pitch;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = static_cast<std::size_t>(first + y * step + x);
            if (src[at] != key) want[at] = src[at];
        }
    BlitKeyed16(dst.data() + first, step, src.data() + first, step, width, height, key);
    Check(dst == want, "the copy differs from the per-pixel loop", width, height, gap, key);
}

} // namespace

int main() {
#ifdef __wasm_simd128__
    const bool chosen = CurrentBlitIsa() == BlitIsa::Simd128;
    Check(chosen, "the page's build does not choose WebAssembly SIMD", 0, 0, 0, 0);
#endif
    // Around the vector's width, and the logo's, the flapping sprite's and the bottom frame's.
    const int widths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 188, 226, 286};
    const std::uint16_t keys[] = {0x0000, 0xF81F, 0x0001, 0x0100};
    for (const int width : widths)
        for (const int gap : {0, 5})
            for (const bool bottomUp : {false, true})
                for (const std::uint16_t key : keys)
                    CheckCopy(width, 3, gap, bottomUp, key);
    if (failures) return 1;
    std::printf("PASS: the keyed copy (%s) equals the per-pixel loop\n",
                BlitIsaName(CurrentBlitIsa()));
    return 0;
}
