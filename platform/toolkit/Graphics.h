// 24-bit pictures in memory and their drawing surfaces (rectangle copy).
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/Types.h"

class TGraphic24;

// The drawing surface of a picture.
class TCanvas {
  public:
    explicit TCanvas(TGraphic24& owner) : FOwner(owner) {}
    // Copies `source` of `canvas` onto `dest` of this canvas, clipped to both pictures; plain
    // source copy, stretched (nearest pixel) when the rectangles differ in size.
    void CopyRect(const TRect& dest, const TCanvas& canvas, const TRect& source);
    TGraphic24& Graphic() const { return FOwner; }

  private:
    TGraphic24& FOwner;
};

// A picture of Width x Height pixels, 3 bytes each (blue, green, red), rows top to bottom.
class TGraphic24 {
  public:
    TGraphic24() = default;
    TGraphic24(const TGraphic24& other)
        : FWidth(other.FWidth), FHeight(other.FHeight), FBits(other.FBits) {}
    TGraphic24& operator=(const TGraphic24& other);
    virtual ~TGraphic24() = default;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetSize(int width, int height); // keeps what fits, new pixels black
    std::uint8_t* ScanLine(int y) {
        return FBits.data() + static_cast<std::size_t>(y) * FWidth * 3;
    }
    const std::uint8_t* ScanLine(int y) const {
        return FBits.data() + static_cast<std::size_t>(y) * FWidth * 3;
    }
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);
    TCanvas& Canvas() { return FCanvas; }
    const TCanvas& Canvas() const { return FCanvas; }

  private:
    int FWidth = 0;
    int FHeight = 0;
    std::vector<std::uint8_t> FBits;
    TCanvas FCanvas{*this};
};

enum TPixelFormat { pfDevice, pf24bit };

// A scratch bitmap whose size and pixel format can be set.
class TBitmap : public TGraphic24 {
  public:
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }
    // Kept as the toolkit has it; no effect here, where every bitmap holds 24-bit pixels.
    TPixelFormat PixelFormat = pfDevice;
};
