// The suite's environment reaches every test, whichever way this CMake wraps the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TestEnvironment, ReachesEveryTest) {
    for (const char* name : {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "LSAN_OPTIONS",
                             "VORTANE_SOURCE_DIR", "VORTANE_BINARY_DIR"})
        EXPECT_NE(std::getenv(name), nullptr) << name;
    const char* video = std::getenv("SDL_VIDEODRIVER");
    EXPECT_EQ(std::string(video ? video : ""), "dummy");
}

} // namespace
