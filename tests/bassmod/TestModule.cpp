/*
 * Builds a ProTracker module in memory at fixed offsets, works out how long one pass lasts and can
 * save bytes to a temporary file. makeTestModule starts from a zeroed buffer, so a cell it leaves
 * alone is an empty one, and places the sample data after the last pattern. putBe16 and putCell
 * write without a bounds check and rely on the shape test at its start.
 */
#include "TestModule.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace bassmod_test {
namespace {

constexpr int kSampleHeaderAt = 20;
constexpr int kOrderCountAt = 950;
constexpr int kOrderTableAt = 952;
constexpr int kTagAt = 1080;
constexpr int kPatternsAt = 1084;
constexpr int kPatternBytes = 64 * 4 * 4;
constexpr int kSquareLength = 32; // bytes: one period, looped

void putBe16(std::vector<std::uint8_t>& out, int at, int value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value);
}

void putCell(std::vector<std::uint8_t>& out, int pattern, int row, int channel, int sample,
             int period, int effect, int param) {
    // A cell packs its fields in 4 bytes with the sample number split in two: sample 1, period 428
    // (0x1AC) and no effect give 01 AC 10 00.
    const int at = kPatternsAt + pattern * kPatternBytes + (row * 4 + channel) * 4;
    out[at] = static_cast<std::uint8_t>((sample & 0xf0) | ((period >> 8) & 0x0f));
    out[at + 1] = static_cast<std::uint8_t>(period);
    out[at + 2] = static_cast<std::uint8_t>(((sample & 0x0f) << 4) | (effect & 0x0f));
    out[at + 3] = static_cast<std::uint8_t>(param);
}

} // namespace

std::vector<std::uint8_t> makeTestModule(const TestModuleShape& shape) {
    // Each order gets its own pattern, and a pattern holds 64 rows. Speed stops at 31 because
    // effect F takes 32 and above as a tempo.
    if (shape.orders < 1 || shape.orders > 64 || shape.rows < 1 || shape.rows > 64 ||
        shape.speed < 1 || shape.speed > 31)
        throw std::invalid_argument("test module shape out of range");
    const int patterns = shape.orders;
    std::vector<std::uint8_t> out(kPatternsAt + patterns * kPatternBytes + kSquareLength, 0);

    std::copy_n(shape.title.begin(), std::min<std::size_t>(shape.title.size(), 20), out.begin());
    const int sample = kSampleHeaderAt; // sample 1's header
    const char name[] = "square";
    std::copy_n(name, sizeof name - 1, out.begin() + sample);
    // Lengths and loop points count 16-bit words, so 32 bytes are stored as 16.
    putBe16(out, sample + 22, kSquareLength / 2);
    out[sample + 24] = 0; // finetune
    out[sample + 25] = static_cast<std::uint8_t>(shape.volume);
    putBe16(out, sample + 26, 0);
    putBe16(out, sample + 28, kSquareLength / 2);
    for (int s = 1; s < 31; ++s)
        putBe16(out, kSampleHeaderAt + s * 30 + 28, 1); // empty, unlooped

    out[kOrderCountAt] = static_cast<std::uint8_t>(shape.orders);
    out[kOrderCountAt + 1] = 127;
    for (int o = 0; o < shape.orders; ++o)
        out[kOrderTableAt + o] = static_cast<std::uint8_t>(o);
    std::copy_n("M.K.", 4, out.begin() + kTagAt);

    // A different pitch in each pattern; channels 0 and 1 sit left and right.
    static const int periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
    for (int p = 0; p < patterns; ++p) {
        const int period = periods[p % 8];
        putCell(out, p, 0, 0, 1, period, 0, 0);
        putCell(out, p, 0, 1, 1, period / 2, 0, 0);
        if (p == 0) putCell(out, p, 0, 3, 0, 0, 0xf, shape.speed);
        // The break sits on channel 2, away from the notes and the speed command, so a one-row
        // pattern can hold all of them in row 0.
        if (shape.rows < 64) putCell(out, p, shape.rows - 1, 2, 0, 0, 0xd, 0);
    }

    const int data = kPatternsAt + patterns * kPatternBytes;
    // Within 1..127 the wave is never silent, and both level and -level fit a signed byte.
    const int level = std::clamp(shape.sampleLevel, 1, 127);
    for (int i = 0; i < kSquareLength; ++i)
        out[data + i] = static_cast<std::uint8_t>(
            static_cast<std::int8_t>(i < kSquareLength / 2 ? level : -level));
    return out;
}

int testModulePassMs(const TestModuleShape& shape) {
    return shape.orders * shape.rows * shape.speed * 20;
}

std::string writeTempFile(const std::vector<std::uint8_t>& bytes, const std::string& stem) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "-XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable, terminated copy of the path.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("cannot write a temporary file");
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return name.data();
}

} // namespace bassmod_test
