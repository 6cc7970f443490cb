/*
 * Checks a picture's headers and copies its rows into a TDIB, top row first. The BMP reader strips
 * the file header and hands the rest to the DIB reader, which makes its checks before it touches
 * the picture held so far.
 */
#include "toolkit/DIB.h"

#include <cstring>

#include "toolkit/SysUtils.h"

namespace {

std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t ReadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;

} // namespace

void TDIB::LoadFromDIBData(const std::uint8_t* data, std::size_t size) {
    if (size < InfoHeaderSize || ReadU32(data) != InfoHeaderSize)
        throw Exception("Invalid DIB data: no BITMAPINFOHEADER");
    const auto width = static_cast<std::int32_t>(ReadU32(data + 4));
    const auto height = static_cast<std::int32_t>(ReadU32(data + 8));
    if (ReadU16(data + 14) != 24 || ReadU32(data + 16) != 0)
        throw Exception("Invalid DIB data: only uncompressed 24-bit pictures are supported");
    // The limits keep the negation of height and the size product below from overflowing: 98304 *
    // 32768 still fits in 32 bits.
    if (width <= 0 || height == 0 || width > 32768 || height > 32768 || height < -32768)
        throw Exception("Invalid DIB data: bad size");
    const bool bottomUp = height > 0;
    const int rows = bottomUp ? height : -height;
    // Stored rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to
    // 16.
    const std::size_t rowSize = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    if (size < InfoHeaderSize + rowSize * rows) throw Exception("Invalid DIB data: truncated");
    SetSize(0, 0);
    SetSize(width, rows);
    const std::uint8_t* pixels = data + InfoHeaderSize;
    for (int y = 0; y < rows; ++y) {
        // With 3 rows stored bottom-up, y = 0 reads stored row 2.
        const int stored = bottomUp ? rows - 1 - y : y;
        std::memcpy(ScanLine(y), pixels + rowSize * stored, static_cast<std::size_t>(width) * 3);
    }
}

void TDIB::LoadFromBMPFile(const std::uint8_t* data, std::size_t size) {
    if (size < FileHeaderSize || data[0] != 'B' || data[1] != 'M')
        throw Exception("Invalid bitmap file");
    LoadFromDIBData(data + FileHeaderSize, size - FileHeaderSize);
}
