/*
 * Holds pictures as tightly packed rows of three-byte pixels and copies rectangles between them.
 * ScanLine finds a row from the current width, so pixels, width and height must change together.
 * CopyRect clips to both pictures, while Pixel and SetPixel do no range check, so their callers
 * must pass coordinates inside the picture.
 */
#include "toolkit/Graphics.h"

#include <algorithm>
#include <cstring>

TGraphic24& TGraphic24::operator=(const TGraphic24& other) {
    // FCanvas is not assigned: it refers to its own picture, and a reference cannot be rebound.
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
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(width) * height * 3, 0);
    const int keepWidth = std::min(width, FWidth);
    // Rows are copied one by one because the row length changes with the width. ScanLine still
    // needs the old FWidth here, so the fields change only after the swap.
    for (int y = 0; y < std::min(height, FHeight); ++y)
        std::memcpy(bits.data() + static_cast<std::size_t>(y) * width * 3, ScanLine(y),
                    static_cast<std::size_t>(keepWidth) * 3);
    FBits.swap(bits);
    FWidth = width;
    FHeight = height;
}

TColor TGraphic24::Pixel(int x, int y) const {
    const std::uint8_t* p = ScanLine(y) + x * 3;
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
    if (dest.Empty() || source.Empty()) return;
    const TRect fromBounds = Bounds(0, 0, from.Width(), from.Height());
    const TRect toBounds = Bounds(0, 0, to.Width(), to.Height());
    if (dest.Width() == source.Width() && dest.Height() == source.Height()) {
        // Pixel for pixel: the part that lies inside both pictures, row by row.
        const TRect part = CopiedPart(source, fromBounds, dest.Left, dest.Top, toBounds);
        if (part.Empty()) return;
        // What is cut from the source's left or top shifts the destination equally: with
        // source.Left -2, part.Left 0 and dest.Left 10, x is 12.
        const int x = dest.Left + (part.Left - source.Left);
        const int y = dest.Top + (part.Top - source.Top);
        for (int row = 0; row < part.Height(); ++row)
            std::memcpy(to.ScanLine(y + row) + x * 3, from.ScanLine(part.Top + row) + part.Left * 3,
                        static_cast<std::size_t>(part.Width()) * 3);
        return;
    }
    // Stretched: every destination pixel on the target takes its nearest source pixel; those
    // whose source lies outside the picture are left alone.
    const TRect target = dest.Intersected(toBounds);
    const long long dw = dest.Width();
    const long long dh = dest.Height();
    for (int ty = target.Top; ty < target.Bottom; ++ty) {
        // Offsets count from the unclipped dest, so clipping leaves the scale unchanged: 2 source
        // rows over 4 destination rows give offsets 0, 0, 1, 1. The product is 64-bit because it
        // could overflow an int.
        const int sy = source.Top + static_cast<int>(static_cast<long long>(ty - dest.Top) *
                                                     source.Height() / dh);
        if (sy < 0 || sy >= from.Height()) continue;
        for (int tx = target.Left; tx < target.Right; ++tx) {
            const int sx = source.Left + static_cast<int>(static_cast<long long>(tx - dest.Left) *
                                                          source.Width() / dw);
            if (sx < 0 || sx >= from.Width()) continue;
            std::memcpy(to.ScanLine(ty) + tx * 3, from.ScanLine(sy) + sx * 3, 3);
        }
    }
}
