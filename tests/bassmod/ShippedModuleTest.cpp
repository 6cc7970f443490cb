// The intro's own module through the mixing core, as the library plays it: how long a pass
// lasts and whether a held note sounds at the pitch of the period table.
#include "ModulePlayer.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

using bassmod::FiredSync;
using bassmod::ModulePlayer;

namespace {

constexpr int kRate = 44100;
constexpr int kTickFrames = kRate / 50; // 125 BPM throughout
constexpr std::uint32_t kIntroFlags = BASSMOD_FLAG_RAMP | BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET;
constexpr double kPalClock = 3546894.6; // Amiga PAL: sample rate = clock / period

void ignoreSync(BASSMOD_HSYNC, BASSMOD_DWORD, BASSMOD_DWORD) {}

std::unique_ptr<ModulePlayer> loadShipped() {
    const std::vector<std::uint8_t> module = ReadBytes(SourcePath("assets/module.mod"));
    int error = -1;
    auto player = ModulePlayer::load(module.data(), module.size(), kRate, kIntroFlags, error);
    EXPECT_EQ(error, BASSMOD_OK);
    return player;
}

// Magnitude of one frequency in the Hann-windowed signal.
double magnitudeAt(const std::vector<double>& signal, double frequency) {
    double re = 0, im = 0;
    const double n = static_cast<double>(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1));
        const double phase = 2 * std::numbers::pi * frequency * i / kRate;
        re += signal[i] * window * std::cos(phase);
        im -= signal[i] * window * std::sin(phase);
    }
    return std::hypot(re, im);
}

// 64-bit FNV-1a of the samples' bytes (little-endian, as the machine holds them here).
std::uint64_t fnv1a(const std::vector<std::int16_t>& samples) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const std::int16_t sample : samples)
        for (const int shift : {0, 8}) {
            hash ^= static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> shift);
            hash *= 0x100000001b3ULL;
        }
    return hash;
}

std::vector<std::int16_t> renderInChunks(int frames, int chunk) {
    auto player = loadShipped();
    player->play();
    std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames));
    std::vector<FiredSync> fired;
    for (int at = 0; at < frames; at += chunk) {
        fired.clear();
        player->render(out.data() + 2 * static_cast<std::size_t>(at), std::min(chunk, frames - at),
                       fired);
    }
    return out;
}

// The first 10 s of the shipped module as the mixing core renders it: a libxmp whose mixing
// differs shows here. After the module itself changes (tools/gen_module.py), run
//   ctest -R ShippedModule.MixDoesNotDependOnHowItIsSliced
// and put the hash that the failure prints here.
constexpr std::uint64_t kFirstTenSecondsHash = 0x06ad4149dc6b634eULL;

// However a sound device slices its requests, the samples are the same, and they are the ones
// this libxmp has always mixed.
TEST(ShippedModule, MixDoesNotDependOnHowItIsSliced) {
    constexpr int kFrames = 10 * kRate;
    const std::vector<std::int16_t> whole = renderInChunks(kFrames, kFrames);
    EXPECT_EQ(fnv1a(whole), kFirstTenSecondsHash)
        << "the first 10 s now hash to 0x" << std::hex << fnv1a(whole);
    for (const int chunk : {1, 7, 313, 4097}) {
        const std::vector<std::int16_t> sliced = renderInChunks(kFrames, chunk);
        const auto differs = std::mismatch(whole.begin(), whole.end(), sliced.begin()).first;
        EXPECT_EQ(differs, whole.end())
            << "chunks of " << chunk << " differ from frame " << (differs - whole.begin()) / 2;
    }
}

// A pass is the whole tune once; the next goes on from the A theme (the module's position
// jump at the end of the turnaround), so the intro plays only the first time.
TEST(ShippedModule, OnePassLasts4992TicksAndTheNextSkipsTheIntro) {
    auto player = loadShipped();
    ASSERT_TRUE(player);
    player->addSync(BASSMOD_SYNC_END, 0, ignoreSync, 0);
    player->play();
    // Thirteen patterns of 64 rows at six ticks a row.
    constexpr int kPassFrames = 13 * 64 * 6 * kTickFrames;
    static_assert(kPassFrames == 4402944);
    EXPECT_EQ(player->passMilliseconds(), 99840);
    std::vector<std::int16_t> out(2 * kTickFrames);
    std::vector<FiredSync> fired;
    int endedAt = -1;
    for (int frame = 0; frame < kPassFrames + 4 * kTickFrames && endedAt < 0;
         frame += kTickFrames) {
        fired.clear();
        player->render(out.data(), kTickFrames, fired);
        if (!fired.empty()) endedAt = frame; // the first tick of the next pass
    }
    EXPECT_NEAR(endedAt, kPassFrames, kTickFrames);
    EXPECT_EQ(player->position() & 0xffff, 2u) << "the next pass starts at another order";
    EXPECT_EQ(player->position() >> 16, 0u);

    // The second pass is two patterns shorter: it ends after eleven more.
    constexpr int kLoopFrames = 11 * 64 * 6 * kTickFrames;
    int secondEnd = -1;
    for (int frame = 0; frame < kLoopFrames + 4 * kTickFrames && secondEnd < 0;
         frame += kTickFrames) {
        fired.clear();
        player->render(out.data(), kTickFrames, fired);
        if (!fired.empty()) secondEnd = frame;
    }
    EXPECT_NEAR(secondEnd, kLoopFrames, kTickFrames);
}

// The lead's D-3 at order 2, row 48 is held for eight rows without a pitch effect. Its sample
// holds one waveform cycle in 32 bytes, so it sounds at clock / period / 32.
TEST(ShippedModule, HeldLeadNoteSoundsAtItsTablePitch) {
    constexpr int kLeadChannel = 3, kPeriodD3 = 190, kCycleBytes = 32;
    const double expected = kPalClock / kPeriodD3 / kCycleBytes;
    auto player = loadShipped();
    ASSERT_TRUE(player);
    for (int channel = 0; channel < 4; ++channel)
        ASSERT_TRUE(player->setChannelMuted(channel, channel != kLeadChannel));
    ASSERT_TRUE(player->setPosition(2, 48));
    player->play();

    // Past the first row's attack, a little under half a second of the left side.
    std::vector<std::int16_t> out(2 * (6 * kTickFrames + kRate * 2 / 5));
    std::vector<FiredSync> fired;
    player->render(out.data(), static_cast<int>(out.size() / 2), fired);
    std::vector<double> left;
    for (std::size_t frame = 6 * kTickFrames; frame < out.size() / 2; ++frame)
        left.push_back(out[2 * frame]);

    // The strongest frequency within a quarter tone either side, in steps of half a cent.
    double best = 0, bestMagnitude = 0;
    for (double cents = -50; cents <= 50; cents += 0.5) {
        const double frequency = expected * std::pow(2.0, cents / 1200);
        const double magnitude = magnitudeAt(left, frequency);
        if (magnitude > bestMagnitude) bestMagnitude = magnitude, best = frequency;
    }
    ASSERT_GT(bestMagnitude, 1e6) << "the note is silent";
    EXPECT_NEAR(1200 * std::log2(best / expected), 0.0, 10.0)
        << best << " Hz against " << expected << " Hz";
}

} // namespace
