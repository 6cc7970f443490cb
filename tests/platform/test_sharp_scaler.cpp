// The processor's sharp scaling against the model of nearest to a whole multiple, then linear.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pixels/Blit.h"
#include "pixels/SharpScaler.h"
#include "support/SharpScale.h"

namespace {

// A 320x240 picture of random RGB565 pixels.
std::vector<std::uint16_t> RandomFrame(std::mt19937& rng) {
    std::uniform_int_distribution<int> any(0, 0xFFFF);
    std::vector<std::uint16_t> frame(320 * 240);
    for (auto& p : frame)
        p = static_cast<std::uint16_t>(any(rng));
    return frame;
}

TEST(SharpScaler, MatchesNearestThenLinearWithinOneLevel) {
    struct Size {
        int w, h;
    };
    // Blending at 3x and 5x, exact multiples, a 4x with fractions both ways, one pixel over.
    const Size sizes[] = {{800, 600},  {1440, 1080}, {640, 480}, {1280, 960},
                          {1024, 768}, {324, 243},   {320, 240}};
    std::mt19937 rng(7);
    const std::vector<std::uint16_t> frame = RandomFrame(rng);
    std::vector<std::uint32_t> wide(frame.size());
    Widen565To8888(wide.data(), 320, frame.data(), 320, 320, 240);
    for (const Size s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        TSharpScaler scaler;
        scaler.Prepare(320, 240, s.w, s.h);
        ASSERT_TRUE(scaler.PreparedFor(320, 240, s.w, s.h));
        // A row gap in the destination: the pitch is honoured and the gap left alone.
        const int pitch = s.w + 3;
        std::vector<std::uint32_t> out(static_cast<std::size_t>(pitch) * s.h, 0x12345678u);
        scaler.Scale(wide.data(), out.data(), pitch);
        sharp::Picture got{s.w, s.h, {}};
        for (int y = 0; y < s.h; ++y) {
            for (int x = 0; x < s.w; ++x) {
                const std::uint32_t p = out[static_cast<std::size_t>(y) * pitch + x];
                ASSERT_EQ(p >> 24, 0xFFu);
                got.Pixels.push_back(p & 0xFFFFFF);
            }
            ASSERT_EQ(out[static_cast<std::size_t>(y) * pitch + s.w], 0x12345678u);
        }
        EXPECT_EQ(sharp::Difference(got, sharp::Model(frame.data(), 320, 240, s.w, s.h), 1), "");
    }
}

// Frame after frame into the same destination, only the rows the scene changed are worked out
// and written again: every picture must still equal the one a fresh scaler makes of it.
TEST(SharpScaler, RepeatedPicturesEqualFreshOnes) {
    struct Step {
        const char* what;
        int firstRow, rows; // the picture rows this step changes
    };
    const Step steps[] = {
        {"first picture", 0, 0},   {"unchanged", 0, 0},
        {"top row", 0, 1},         {"bottom row", 239, 1},
        {"a band", 100, 37},       {"every row", 0, 240},
        {"one row again", 120, 1}, {"rows left as they were", 0, 0},
    };
    const int outW = 1440, outH = 1080, pitch = outW + 5;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> any(0, 0xFFFF);
    std::vector<std::uint16_t> frame = RandomFrame(rng);
    std::vector<std::uint32_t> wide(frame.size());
    TSharpScaler scaler;
    scaler.Prepare(320, 240, outW, outH);
    std::vector<std::uint32_t> kept(static_cast<std::size_t>(pitch) * outH, 0);
    std::vector<std::uint32_t> fresh(kept.size());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (int y = step.firstRow; y < step.firstRow + step.rows; ++y)
            frame[static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(any(rng) % 320)] ^=
                static_cast<std::uint16_t>(1 + any(rng) % 0xFFFF);
        Widen565To8888(wide.data(), 320, frame.data(), 320, 320, 240);
        scaler.Scale(wide.data(), kept.data(), pitch, true);
        TSharpScaler alone;
        alone.Prepare(320, 240, outW, outH);
        std::fill(fresh.begin(), fresh.end(), 0u);
        alone.Scale(wide.data(), fresh.data(), pitch);
        ASSERT_EQ(kept, fresh);
    }
    // Prepared again, the next picture is written whole even into a destination that holds
    // something else.
    scaler.Prepare(320, 240, outW, outH);
    std::fill(kept.begin(), kept.end(), 0x12345678u);
    scaler.Scale(wide.data(), kept.data(), pitch, true);
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x)
            ASSERT_EQ(kept[static_cast<std::size_t>(y) * pitch + x],
                      fresh[static_cast<std::size_t>(y) * pitch + x]);
}

} // namespace
