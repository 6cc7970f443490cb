// The rows the page puts on its canvas again (platform/web/ChangedRows.h): the first and the
// last that differ from the picture shown, whichever pixel of a row differs (in a vector or in
// the rest after the last whole vector), and none when nothing does. Built twice by
// wasm_pixels.sh: with WebAssembly SIMD, run under node, and without it, natively.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../PixelCheck.h"
#include "web/ChangedRows.h"

namespace {

int failures = 0;

struct Case {
    const char* what;
    int width, height;
    std::vector<int> changed; // pixels that differ, as y * width + x
    int first, last;          // the rows expected
};

} // namespace

int main() {
    const Case cases[] = {
        {"nothing changed", 320, 240, {}, 0, 0},
        {"the first pixel", 320, 240, {0}, 0, 1},
        {"the last pixel", 320, 240, {320 * 240 - 1}, 239, 240},
        {"two rows apart", 320, 240, {3 * 320 + 5, 7 * 320 + 300}, 3, 8},
        {"every row", 320, 240, {5, 239 * 320 + 7}, 0, 240},
        {"after the last whole vector", 13, 6, {2 * 13 + 12}, 2, 3},
        {"in the last whole vector", 13, 6, {4 * 13 + 7}, 4, 5},
        {"rows narrower than a vector", 7, 5, {1 * 7 + 6, 3 * 7}, 1, 4},
        {"one vector a row", 8, 4, {2 * 8 + 3}, 2, 3},
    };
    for (const Case& c : cases) {
        const std::size_t size = static_cast<std::size_t>(c.width) * c.height;
        std::vector<std::uint16_t> shown(size), now(size);
        for (std::size_t i = 0; i < size; ++i)
            shown[i] = now[i] = static_cast<std::uint16_t>(i * 40503u);
        for (const int at : c.changed)
            now[static_cast<std::size_t>(at)] ^= 0x0400; // one bit of green
        int first = -1, last = -1;
        ChangedRows(now.data(), shown.data(), c.width, c.height, first, last);
        const bool none = c.first == c.last;
        if (none ? first != last : first != c.first || last != c.last) {
            ++failures;
            std::printf("FAIL: %s: rows [%d, %d), not [%d, %d)\n", c.what, first, last, c.first,
                        c.last);
        }
    }
    if (failures) return 1;
    std::printf("PASS: the changed rows (%s) are found for every case\n", kBuiltFor);
    return 0;
}
