/*
 * Scales a picture across and then down, reusing the work for rows that stayed the same. Prepare
 * must come first: it works out the taps and sizes the buffers. Scale then compares each picture
 * row with its copy in FLast, sends changed ones through ScaleRow into FCoarse and FFine, and
 * copies or blends those stored rows into dst.
 */
#include "pixels/SharpScaler.h"

#include <algorithm>
#include <cstring>

std::vector<TSharpScaler::TTap> TSharpScaler::Taps(int frame, int multiple, int out) {
    // Output pixel x samples the enlargement at (x + 0.5) * big / out - 0.5, as a fraction of
    // 2 * out, clamped to its first and last pixel.
    const long long big = static_cast<long long>(frame) * multiple;
    std::vector<TTap> taps(static_cast<std::size_t>(out));
    for (int x = 0; x < out; ++x) {
        const long long twice = 2LL * out;
        // With frame 2, multiple 2 and out 3, big is 4 and twice is 6: at is 1, 9 and 17, so left
        // is 0, 1 and 2. Only the middle sample lies between different picture pixels, 0 and 1,
        // and its weight is 3/6 of 65536, or 32768.
        long long at = (2LL * x + 1) * big - out; // sample position times twice
        at = std::clamp(at, 0LL, (big - 1) * twice);
        const long long left = at / twice;
        const long long right = std::min(left + 1, big - 1);
        TTap& tap = taps[static_cast<std::size_t>(x)];
        tap.A = static_cast<int>(left / multiple);
        tap.B = static_cast<int>(right / multiple);
        // Within one enlarged picture pixel both samples agree: no blend.
        tap.Weight =
            tap.A == tap.B
                ? 0
                : static_cast<std::uint32_t>(((at - left * twice) * 65536 + twice / 2) / twice);
        // Keeping B here would make Scale redraw an output row for changes in a picture row that
        // adds nothing to it.
        if (tap.Weight == 0) tap.B = tap.A;
    }
    return taps;
}

void TSharpScaler::Prepare(int frameW, int frameH, int outW, int outH) {
    // Rounds both ratios up and takes the larger, so the enlargement covers the output both ways:
    // 640x400 shown as 1000x900 gives 2 and 3, hence 3. Both frame sizes are divisors and must not
    // be 0.
    const int multiple = std::max({1, (outW + frameW - 1) / frameW, (outH + frameH - 1) / frameH});
    FColumns = Taps(frameW, multiple, outW);
    FRows = Taps(frameH, multiple, outH);
    FBlended.clear();
    for (int x = 0; x < outW; ++x)
        if (FColumns[static_cast<std::size_t>(x)].Weight != 0) FBlended.push_back(x);
    FCoarse.assign(static_cast<std::size_t>(frameH) * outW, 0);
    FFine.assign(static_cast<std::size_t>(frameH) * FBlended.size() * 3, 0);
    FLast.assign(static_cast<std::size_t>(frameH) * frameW, 0);
    FChanged.assign(static_cast<std::size_t>(frameH), 1);
    // FLast holds zeros now, so without this an all-zero first picture would pass as unchanged and
    // FCoarse would keep alpha 0.
    FFresh = true;
    FFrameW = frameW;
    FFrameH = frameH;
    FOutW = outW;
    FOutH = outH;
}

void TSharpScaler::ScaleRow(const std::uint32_t* row, int frameRow) {
    std::uint16_t* fine = FFine.data() + static_cast<std::size_t>(frameRow) * FBlended.size() * 3;
    std::uint32_t* coarse = FCoarse.data() + static_cast<std::size_t>(frameRow) * FOutW;
    for (int x = 0; x < FOutW; ++x) {
        const TTap& tap = FColumns[static_cast<std::size_t>(x)];
        const std::uint32_t a = row[tap.A], b = row[tap.B];
        if (tap.Weight == 0) { // most columns: one picture pixel as it is
            coarse[x] = a | 0xFF000000u;
            continue;
        }
        std::uint32_t packed = 0xFF000000u;
        // fine moves on only in blending columns, which keeps it in step with FBlended. Halfway
        // between 100 and 201, v is 38528 (150.5 times 256) and the packed channel rounds to 151.
        // The largest v, 255 times 256, still fits 16 bits.
        for (int c = 0; c < 3; ++c, ++fine) {
            const int shift = 16 - 8 * c;
            const std::uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
            // value * 256, rounded from 16-bit weights
            const auto v = static_cast<std::uint16_t>(
                (ca * (65536 - tap.Weight) + cb * tap.Weight + 128) >> 8);
            *fine = v;
            packed |= static_cast<std::uint32_t>((v + 128) >> 8) << shift;
        }
        coarse[x] = packed;
    }
}

void TSharpScaler::Scale(const std::uint32_t* frame, std::uint32_t* dst, std::ptrdiff_t dstPitch,
                         bool dstKept) {
    // From one tick to the next most of the scene stands still: less than half its rows change.
    const std::size_t frameRowBytes = static_cast<std::size_t>(FFrameW) * sizeof(std::uint32_t);
    for (int y = 0; y < FFrameH; ++y) {
        const std::uint32_t* row = frame + static_cast<std::size_t>(y) * FFrameW;
        std::uint32_t* last = FLast.data() + static_cast<std::size_t>(y) * FFrameW;
        const bool changed = FFresh || std::memcmp(row, last, frameRowBytes) != 0;
        FChanged[static_cast<std::size_t>(y)] = changed;
        if (!changed) continue;
        std::memcpy(last, row, frameRowBytes);
        ScaleRow(row, y);
    }
    // This has to read FFresh before it is cleared: the first call after Prepare writes every
    // output row, whatever the caller passed.
    dstKept = dstKept && !FFresh;
    FFresh = false;
    const std::size_t rowBytes = static_cast<std::size_t>(FOutW) * sizeof(std::uint32_t);
    for (int y = 0; y < FOutH; ++y, dst += dstPitch) {
        const TTap& tap = FRows[static_cast<std::size_t>(y)];
        if (dstKept && !FChanged[static_cast<std::size_t>(tap.A)] &&
            !FChanged[static_cast<std::size_t>(tap.B)])
            continue;
        if (tap.Weight == 0) {
            std::memcpy(dst, FCoarse.data() + static_cast<std::size_t>(tap.A) * FOutW, rowBytes);
            continue;
        }
        // A column that takes one picture pixel has no fraction: its value is the rounded
        // one times 256, and (c * 256 * w + 2^23) >> 24 is (c * w + 2^15) >> 16. The blending
        // columns are then done again from their fractions.
        const std::uint32_t* ca = FCoarse.data() + static_cast<std::size_t>(tap.A) * FOutW;
        const std::uint32_t* cb = FCoarse.data() + static_cast<std::size_t>(tap.B) * FOutW;
        const std::uint32_t wb = tap.Weight, wa = 65536 - wb;
        for (int x = 0; x < FOutW; ++x) {
            std::uint32_t packed = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                const std::uint32_t v =
                    ((ca[x] >> shift) & 0xFF) * wa + ((cb[x] >> shift) & 0xFF) * wb;
                packed |= ((v + (1u << 15)) >> 16) << shift;
            }
            dst[x] = packed;
        }
        const std::size_t blended = FBlended.size();
        const std::uint16_t* fa = FFine.data() + static_cast<std::size_t>(tap.A) * blended * 3;
        const std::uint16_t* fb = FFine.data() + static_cast<std::size_t>(tap.B) * blended * 3;
        // Rounding twice can be one off: halfway between the fractions 38528 and 38400 this gives
        // 150, where the rounded 151 and 150 gave 151.
        for (std::size_t k = 0; k < blended; ++k, fa += 3, fb += 3) {
            std::uint32_t packed = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const std::uint64_t v = fa[c] * std::uint64_t{wa} + fb[c] * std::uint64_t{wb};
                packed |= static_cast<std::uint32_t>((v + (1u << 23)) >> 24) << (16 - 8 * c);
            }
            dst[FBlended[k]] = packed;
        }
    }
}
