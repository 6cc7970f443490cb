// The processor's sharp scaling against the model of nearest to a whole multiple, then linear.
#include <gtest/gtest.h>

#include <random>

#include "Blit.h"
#include "SharpScale.h"
#include "SharpScaler.h"

namespace {

TEST(SharpScaler, MatchesNearestThenLinearWithinOneLevel) {
    struct Size {
        int w, h;
    };
    // Blending at 3x and 5x, exact multiples, a 4x with fractions both ways, one pixel over.
    const Size sizes[] = {{800, 600},  {1440, 1080}, {640, 480}, {1280, 960},
                          {1024, 768}, {324, 243},   {320, 240}};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(0, 0xFFFF);
    std::vector<std::uint16_t> frame(320 * 240);
    for (auto& p : frame)
        p = static_cast<std::uint16_t>(any(rng));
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

} // namespace
