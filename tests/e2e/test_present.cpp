// The intro on a real X server, on each present path in turn (forced with SDL's render driver
// hint): what reaches the screen is the frame vortane-render makes for the same tick, scaled
// the sharp way, on both paths alike. Run by with_xvfb.sh at the screen size under test.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "intro/IntroFixture.h"
#include "support/ScopedEnv.h"
#include "support/SharpScale.h"
#include "support/TestFiles.h"

namespace {

// A tick well into the scene: logo, glyphs, guardian and frame bar are all on screen.
constexpr long kTick = 130;

int ScreenSize(const char* axis) {
    const std::string command = std::string("xdpyinfo | sed -n 's/.*dimensions: *\\([0-9]*\\)x"
                                            "\\([0-9]*\\) pixels.*/\\") +
                                axis + "/p'";
    FILE* pipe = popen(command.c_str(), "r");
    int value = 0;
    if (pipe) {
        if (std::fscanf(pipe, "%d", &value) != 1) value = 0;
        pclose(pipe);
    }
    return value;
}

// The whole screen as 0xRRGGBB.
sharp::Picture Screenshot(const std::string& file) {
    sharp::Picture shot;
    shot.Width = ScreenSize("1");
    shot.Height = ScreenSize("2");
    const std::string command = "import -window root -depth 8 rgb:" + file;
    if (shot.Width == 0 || std::system(command.c_str()) != 0) return {};
    const std::vector<std::uint8_t> rgb = ReadBytes(file);
    if (rgb.size() != static_cast<std::size_t>(shot.Width) * shot.Height * 3) return {};
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        shot.Pixels.push_back(static_cast<std::uint32_t>(rgb[i]) << 16 | rgb[i + 1] << 8 |
                              rgb[i + 2]);
    return shot;
}

// What vortane-render makes for a tick, as 16-bit pixels.
std::vector<std::uint16_t> RenderedFrame(const std::string& dir, long tick) {
    const std::string command = std::string(VORTANE_RENDER_PATH) + " --raw --ticks " +
                                std::to_string(tick) + " --out " + dir + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    char name[32];
    std::snprintf(name, sizeof name, "/tick-%06ld.rgb565", tick);
    const std::vector<std::uint8_t> raw = ReadBytes(dir + name);
    std::vector<std::uint16_t> frame(raw.size() / 2);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    return frame;
}

class PresentTest : public IntroFixture {
  protected:
    // Runs the intro on the given render driver to kTick and takes the screen.
    sharp::Picture ScreenOn(const char* driver) {
        const ScopedEnv forced("SDL_RENDER_DRIVER", driver);
        ResetIntroState();
        Start();
        EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown.front());
        if (!shown.empty()) return {};
        EXPECT_STREQ(PresentPathName(frmMain->dxDraw->PresentPath()),
                     driver == std::string("software") ? "software" : "gpu");
        RunTo(kTick);
        usleep(100000); // let the server take the last frame before another client reads it
        sharp::Picture shot = Screenshot(tmpRoot + "/" + driver + ".rgb");
        Application.DestroyForms();
        return shot;
    }
};

TEST_F(PresentTest, BothPathsShowTheRenderedFrameScaledTheSharpWay) {
    const std::vector<std::uint16_t> frame = RenderedFrame(tmpRoot, kTick);
    ASSERT_EQ(frame.size(), 320u * 240u);
    const sharp::Picture software = ScreenOn("software");
    const sharp::Picture gpu = ScreenOn("opengl");
    ASSERT_FALSE(software.Pixels.empty());
    ASSERT_FALSE(gpu.Pixels.empty());
    const sharp::Picture expected =
        sharp::Model(frame.data(), 320, 240, software.Width, software.Height);
    EXPECT_EQ(sharp::Difference(software, expected, 1), "") << "software path";
    EXPECT_EQ(sharp::Difference(gpu, expected, 1), "") << "GPU path";
    EXPECT_EQ(sharp::Difference(software, gpu, 1), "") << "software against GPU";
}

} // namespace
