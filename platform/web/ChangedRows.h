// Which rows of a picture differ from the one the canvas shows: only those are widened and put
// on the canvas again.
#pragma once

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <cstdint>
#include <cstring>

// Whether two rows of count pixels are the same, eight pixels at a time where the browser has
// WebAssembly SIMD (the C library's memcmp goes a byte at a time here).
inline bool SameRow(const std::uint16_t* a, const std::uint16_t* b, int count) {
    int i = 0;
#ifdef __wasm_simd128__
    for (; i + 8 <= count; i += 8)
        if (wasm_v128_any_true(wasm_v128_xor(wasm_v128_load(a + i), wasm_v128_load(b + i))))
            return false;
#endif
    for (; i < count; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The rows [first, last) of width x height that hold every difference between now and shown;
// first == last when there is none.
inline void ChangedRows(const std::uint16_t* now, const std::uint16_t* shown, int width, int height,
                        int& first, int& last) {
    const auto row = [width](const std::uint16_t* picture, int y) {
        return picture + static_cast<std::ptrdiff_t>(y) * width;
    };
    first = 0;
    last = height;
    while (first < last && SameRow(row(now, first), row(shown, first), width))
        ++first;
    while (last > first && SameRow(row(now, last - 1), row(shown, last - 1), width))
        --last;
}
