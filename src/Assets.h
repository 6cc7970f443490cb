// The intro's built-in assets: pictures, glyph sheet, icon, path table and the two payloads.
// The arrays are generated at build time from the files in assets/.
#pragma once

#include <cstddef>
#include <cstdint>

// One point of the scroller's path, in display pixels.
struct TPathPoint {
    std::int32_t X;
    std::int32_t Y;
};

// 24-bit BMP files: 14-byte file header, then the DIB data the image list stores.
extern const std::uint8_t LogoData[];
extern const std::size_t LogoData_Size;
extern const std::uint8_t Angel1Data[];
extern const std::size_t Angel1Data_Size;
extern const std::uint8_t Angel2Data[];
extern const std::size_t Angel2Data_Size;
extern const std::uint8_t BottomFrameData[];
extern const std::size_t BottomFrameData_Size;
extern const std::uint8_t GlyphSheetData[];
extern const std::size_t GlyphSheetData_Size;
// The 32x32, 16-colour window icon as a 4-bit BMP file; colour 0 (black) is see-through.
extern const std::uint8_t MainIconData[];
extern const std::size_t MainIconData_Size;

// The tracker module and the music library, written out as files at start-up.
extern const std::uint8_t ModuleImage[];
extern const std::size_t ModuleImage_Size;
extern const std::uint8_t LibraryImage[];
extern const std::size_t LibraryImage_Size;

// The scroller's path: 767 points around the ellipse, counter-clockwise from the bottom.
extern const TPathPoint ScrollPath[];
extern const int ScrollPath_Count;
