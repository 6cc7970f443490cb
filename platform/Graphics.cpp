/*
 * Resizes 24-bit pictures, reads and writes their pixels, and copies rectangles between them with
 * nearest-pixel scaling. A canvas works directly on the scan lines of the picture that owns it.
 */
#include "Graphics.h"

#include <algorithm>
#include <cstring>

TGraphic24& TGraphic24::operator=(const TGraphic24& other) {
    if (this != &other) {
        FWidth = other.FWidth;
        FHeight = other.FHeight;
        FBits = other.FBits;
    }
    return *this;
}

void TGraphic24::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight) return;
    // Starts zeroed, so any area gained is black; the part common to both sizes is kept from the
    // top-left corner.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(width) * height * 3, 0);
    const int keepWidth = std::min(width, FWidth);
    for (int y = 0; y < std::min(height, FHeight); ++y)
        std::memcpy(bits.data() + static_cast<std::size_t>(y) * width * 3, ScanLine(y),
                    static_cast<std::size_t>(keepWidth) * 3);
    // Swapped in only after the copy, which still reads the old rows.
    FBits.swap(bits);
    FWidth = width;
    FHeight = height;
}

TColor TGraphic24::Pixel(int x, int y) const {
    // The caller must keep x and y inside the picture.
    const std::uint8_t* p = ScanLine(y) + x * 3;
    // Pixels are stored blue first while TColor has red in its low byte: bytes 0x10, 0x20, 0x30
    // give 0x102030.
    return static_cast<TColor>(p[2]) | static_cast<TColor>(p[1]) << 8 |
           static_cast<TColor>(p[0]) << 16;
}

void TGraphic24::SetPixel(int x, int y, TColor color) {
    std::uint8_t* p = ScanLine(y) + x * 3;
    p[0] = static_cast<std::uint8_t>(color >> 16);
    p[1] = static_cast<std::uint8_t>(color >> 8);
    p[2] = static_cast<std::uint8_t>(color);
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& canvas, const TRect& source) {
    const TGraphic24& from = canvas.Graphic();
    TGraphic24& to = FOwner;
    // Also keeps the divisions by dh and dw below from dividing by zero.
    if (dest.Empty() || source.Empty()) return;
    // Map every destination pixel to its source pixel; pixels falling outside either picture
    // are left alone. Equal-sized rectangles copy pixel for pixel.
    const int dw = dest.Width();
    const int dh = dest.Height();
    const int sw = source.Width();
    const int sh = source.Height();
    for (int dy = 0; dy < dh; ++dy) {
        const int ty = dest.Top + dy;
        // Rounds down: 2 source rows over 4 destination rows give offsets 0, 0, 1, 1. The product
        // is taken in long long so that large rectangles do not overflow int.
        const int sy = source.Top + static_cast<int>(static_cast<long long>(dy) * sh / dh);
        if (ty < 0 || ty >= to.Height() || sy < 0 || sy >= from.Height()) continue;
        for (int dx = 0; dx < dw; ++dx) {
            const int tx = dest.Left + dx;
            const int sx = source.Left + static_cast<int>(static_cast<long long>(dx) * sw / dw);
            if (tx < 0 || tx >= to.Width() || sx < 0 || sx >= from.Width()) continue;
            std::memcpy(to.ScanLine(ty) + tx * 3, from.ScanLine(sy) + sx * 3, 3);
        }
    }
}
