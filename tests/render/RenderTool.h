// Runs vortane-render as a user would, and the fixtures its tests share: a scratch directory
// (also the tool's TMPDIR, so what it leaves behind shows), raw frames and the offline mix.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ToolRun {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    std::string out, err;
};

// Runs the tool with `args`, its TMPDIR set to `tmpdir` and `over` ("NAME=value") over the rest of
// the environment. With `interruptWhen`, the tool is sent SIGINT as soon as that answers true
// (asked every 10 ms while the tool runs).
ToolRun RunTool(const std::vector<std::string>& args, const std::string& tmpdir,
                const std::function<bool()>& interruptWhen = nullptr,
                const std::vector<std::string>& over = {});

class RenderToolTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Names of everything in `dir`, sorted; hidden ones included.
    static std::vector<std::string> Entries(const std::string& dir);

    std::string root;   // scratch space of this test
    std::string tmpdir; // the tool's TMPDIR: must be empty after every run
};

// The back buffer of one tick as `vortane-render --raw` writes it.
using RawFrame = std::vector<std::uint16_t>;
std::vector<RawFrame> RawFrames(long first, long last, const std::string& scratch);

// Sample index (stereo frames) at which tick `tick` + 1 begins when tick 1 begins at 0.
std::int64_t SampleAt(long tick, int fpsNum, int fpsDen, int rate);

// The music as the intro's library plays it, from its first sample: `frames` stereo frames.
std::vector<std::int16_t> OfflineMix(std::size_t frames);
