// Whole frames: what vortane-render writes, compared with frames composed independently from
// the asset files and the scene's rules; and the flapping cycle tick by tick.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "IntroFixture.h"
#include "Reference.h"

namespace {

// Checks the intro's drawing by two routes. The first runs the render tool as a separate process
// and compares its output files with reference::Compose or checks its exit status. The second runs
// the real form inside the test and reads pixels from its draw surface after each tick.
std::string RenderTool() {
    return VORTANE_RENDER_PATH;
}

int RunRender(const std::string& args) {
    const std::string command = RenderTool() + " " + args + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // Death by a signal, or a failed system call, gives -1, so neither can pass for exit status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RenderTest : public IntroFixture {};

TEST_F(RenderTest, RenderedFramesMatchFramesComposedFromTheAssets) {
    const std::string out = tmpRoot + "/frames";
    // Tick 101 is the first with a scene. Tick 5251 is step 5151, and (5151 - 1) % 5150 + 1 = 1,
    // so the glyph procession starts over there.
    ASSERT_EQ(RunRender("--raw --ticks 101,110,127,140,2000,5251,5400 --out " + out), 0);
    for (long tick : {101L, 110L, 127L, 140L, 2000L, 5251L, 5400L}) {
        char name[32];
        std::snprintf(name, sizeof name, "/tick-%06ld.rgb565", tick);
        const std::vector<std::uint8_t> raw = ReadBytes(out + name);
        // 320 * 240 pixels of two bytes each, low byte first.
        ASSERT_EQ(raw.size(), 153600u) << tick;
        const reference::Frame expected = reference::Compose(tick, ScrollMessage, ScrollCharset);
        int differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::uint16_t got = static_cast<std::uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
            differing += got != expected[i];
        }
        EXPECT_EQ(differing, 0) << "tick " << tick;
    }
}

TEST_F(RenderTest, WritesPngFilesAndRefusesBadArguments) {
    const std::string out = tmpRoot + "/png";
    ASSERT_EQ(RunRender("--ticks 101 --out " + out), 0);
    std::ifstream png(out + "/tick-000101.png", std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    // The PNG signature has its letters in bytes 1 to 3, after a non-text byte.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    for (const char* bad : {"", "--ticks 101", "--out x", "--ticks abc --out x",
                            "--ticks 0 --out x", "--ticks 5-2 --out x", "--bogus"})
        EXPECT_NE(RunRender(bad), 0) << bad;
}

TEST_F(RenderTest, TheFlapFrameFollowsThe19TickCycle) {
    Start();
    const reference::Picture angel1 = reference::LoadBmp("assets/angel1.bmp");
    const reference::Picture angel2 = reference::LoadBmp("assets/angel2.bmp");
    // Pixels where the two frames differ and both are lit tell which frame was drawn.
    std::vector<std::pair<int, int>> telling;
    for (int y = 0; y < angel1.height; ++y)
        for (int x = 0; x < angel1.width; ++x)
            if (angel1.At(x, y) && angel2.At(x, y) && angel1.At(x, y) != angel2.At(x, y))
                telling.emplace_back(x, y);
    ASSERT_FALSE(telling.empty());
    auto frameShown = [&]() {
        const TDirectDrawSurface& buffer = frmMain->dxDraw->Surface();
        int one = 0, two = 0;
        for (auto [x, y] : telling) {
            one += buffer.Pixel(66 + x, 50 + y) == angel1.At(x, y);
            two += buffer.Pixel(66 + x, 50 + y) == angel2.At(x, y);
        }
        // Every telling pixel must agree; a mixed or missing sprite gives 0, which matches neither
        // expected frame.
        return one == static_cast<int>(telling.size())   ? 1
               : two == static_cast<int>(telling.size()) ? 2
                                                         : 0;
    };
    RunTo(100);
    for (long tick = 101; tick <= 140; ++tick) {
        RunTo(tick);
        // The phase is (tick - 100) % 19, and phases 10 to 18 show the second frame. Tick 110
        // gives 10, tick 119 wraps to 0, and tick 129 gives 10 again.
        const bool second = (tick >= 110 && tick <= 118) || (tick >= 129 && tick <= 137);
        EXPECT_EQ(frameShown(), second ? 2 : 1) << "tick " << tick;
    }
}

} // namespace
