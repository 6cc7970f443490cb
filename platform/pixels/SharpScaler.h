// The sharp scaling done on the processor in one pass: what nearest neighbour to the smallest
// whole multiple that covers the output, then linear (texel centres, edges clamped) down to
// it, would give, computed straight from the picture. An output column or row takes one
// picture pixel, or blends the two it straddles; the weights are fixed per size, worked out
// once, and kept to 16 bits, so every channel lands within rounding of the exact blend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TSharpScaler {
  public:
    // For a frameW x frameH picture shown as outW x outH. Allocates; nothing else does.
    void Prepare(int frameW, int frameH, int outW, int outH);
    bool PreparedFor(int frameW, int frameH, int outW, int outH) const {
        return frameW == FFrameW && frameH == FFrameH && outW == FOutW && outH == FOutH;
    }

    // Scales `frame` (0xAARRGGBB, rows of frameW pixels) into dst (dstPitch pixels a row).
    // Alpha comes out as 0xFF. Only picture rows that differ from the previous call's are
    // worked out again; with `dstKept` (dst still holds what the previous call wrote there,
    // and Prepare has not been called since) only the output rows they reach are written.
    void Scale(const std::uint32_t* frame, std::uint32_t* dst, std::ptrdiff_t dstPitch,
               bool dstKept = false);

  private:
    // One output column or row: picture pixel A, blended with B by Weight/65536.
    struct TTap {
        int A = 0;
        int B = 0;
        std::uint32_t Weight = 0;
    };
    static std::vector<TTap> Taps(int frame, int multiple, int out);
    void ScaleRow(const std::uint32_t* row, int frameRow);

    int FFrameW = 0, FFrameH = 0, FOutW = 0, FOutH = 0;
    std::vector<TTap> FColumns;
    std::vector<TTap> FRows;
    // The output columns that blend two picture pixels; the others take one as it is.
    std::vector<int> FBlended;
    // Per picture row, the row scaled across: every column rounded, and the blending columns'
    // channels with 8 bits of fraction as well (the others have none to keep).
    std::vector<std::uint32_t> FCoarse; // frameH x outW
    std::vector<std::uint16_t> FFine;   // frameH x FBlended x 3
    // The previous call's picture, and which of its rows the current call changed; until the
    // first call after Prepare, every row counts as changed.
    std::vector<std::uint32_t> FLast;
    std::vector<std::uint8_t> FChanged;
    bool FFresh = true;
};
