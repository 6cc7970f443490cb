// Writes small four-channel ProTracker (M.K.) modules for the music library's tests and benchmark,
// so neither depends on the intro's real module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bassmod_test {

struct TestModuleShape {
    std::string title = "vortane test";
    int orders = 2;       // order i plays pattern i
    int rows = 8;         // rows played per pattern: a pattern break ends each one early
    int speed = 2;        // ticks per row, set on the first row
    int volume = 64;      // sample volume 0..64
    int sampleLevel = 64; // square wave amplitude in the sample, 1..127
};

// One looped square-wave sample struck on both a left and a right channel at the start of every
// pattern, so the tone sounds without a break for the whole pass. A pass lasts
// orders * rows * speed ticks of 20 ms (125 BPM).
std::vector<std::uint8_t> makeTestModule(const TestModuleShape& shape = {});

// Milliseconds one pass of `shape` lasts.
int testModulePassMs(const TestModuleShape& shape);

// Writes `bytes` to a new file under the temporary folder and returns its path.
std::string writeTempFile(const std::vector<std::uint8_t>& bytes, const std::string& stem);

} // namespace bassmod_test
