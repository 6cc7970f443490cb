// The page's picture widening: 16-bit RGB565 to the canvas's 8-bit R, G, B, A bytes.
#pragma once

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <cstdint>

// Widens count pixels as the desktop widens them (each channel's top bits repeated: 5-bit r
// becomes (r << 3) | (r >> 2), 6-bit g (g << 2) | (g >> 4)), alpha 255, in the byte order
// the canvas takes. One pass, eight pixels at a time where the browser has WebAssembly SIMD.
inline void WidenToCanvas(std::uint32_t* dst, const std::uint16_t* src, int count) {
    int i = 0;
#ifdef __wasm_simd128__
    const v128_t low3 = wasm_i16x8_splat(0x07), low2 = wasm_i16x8_splat(0x03);
    const v128_t top5 = wasm_i16x8_splat(0xF8), top6 = wasm_i16x8_splat(0xFC);
    const v128_t alpha = wasm_i16x8_splat(static_cast<std::int16_t>(0xFF00));
    for (; i + 8 <= count; i += 8) {
        const v128_t v = wasm_v128_load(src + i);
        const v128_t r =
            wasm_v128_or(wasm_v128_and(wasm_u16x8_shr(v, 8), top5), wasm_u16x8_shr(v, 13));
        const v128_t g = wasm_v128_or(wasm_v128_and(wasm_u16x8_shr(v, 3), top6),
                                      wasm_v128_and(wasm_u16x8_shr(v, 9), low2));
        const v128_t b = wasm_v128_or(wasm_v128_and(wasm_i16x8_shl(v, 3), top5),
                                      wasm_v128_and(wasm_u16x8_shr(v, 2), low3));
        // Lanes of R | G << 8 and B | A << 8, interleaved: R, G, B, A bytes per pixel.
        const v128_t rg = wasm_v128_or(r, wasm_i16x8_shl(g, 8));
        const v128_t ba = wasm_v128_or(b, alpha);
        wasm_v128_store(dst + i, wasm_i16x8_shuffle(rg, ba, 0, 8, 1, 9, 2, 10, 3, 11));
        wasm_v128_store(dst + i + 4, wasm_i16x8_shuffle(rg, ba, 4, 12, 5, 13, 6, 14, 7, 15));
    }
#endif
    for (; i < count; ++i) {
        const std::uint32_t v = src[i];
        const std::uint32_t r = ((v >> 8) & 0xF8u) | (v >> 13);
        const std::uint32_t g = ((v >> 3) & 0xFCu) | ((v >> 9) & 0x03u);
        const std::uint32_t b = ((v << 3) & 0xF8u) | ((v >> 2) & 0x07u);
        dst[i] = 0xFF000000u | (b << 16) | (g << 8) | r;
    }
}
