// Device-independent pictures: 24-bit DIB data (BITMAPINFOHEADER + rows) and the component
// that holds one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/Forms.h"
#include "toolkit/Graphics.h"

class TDIB : public TGraphic24 {
  public:
    // Reads DIB data: a 40-byte BITMAPINFOHEADER then the rows (24-bit, uncompressed, bottom-up
    // for a positive height). Raises Exception on anything else.
    void LoadFromDIBData(const std::uint8_t* data, std::size_t size);
    // Reads a whole BMP file: its 14-byte file header, then DIB data.
    void LoadFromBMPFile(const std::uint8_t* data, std::size_t size);
};

// A component holding one picture.
class TDXDIB : public TComponent {
  public:
    using TComponent::TComponent;
    TDIB DIB;
};
