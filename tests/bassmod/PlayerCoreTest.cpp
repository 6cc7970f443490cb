// The mixing core driven directly: sample-exact rendering, loop seams, syncs and gain, with no
// sound device and no real time involved.
#include "ModulePlayer.h"
#include "TestModule.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>
#include <xmp.h>

using bassmod::FiredSync;
using bassmod::MasterGain;
using bassmod::ModulePlayer;
using bassmod::PlayState;
using namespace bassmod_test;

namespace {

// Drives ModulePlayer and MasterGain on generated input and checks the samples, positions and
// fired syncs that come back. loadPlayer builds a module and its player, render pulls frames in
// chunks, and the quiet, longestQuietRun and rms helpers reduce the samples to something a test
// can compare. Time is counted in frames rendered, so play advances only when a test asks for
// more. The chunk length sets how finely syncs and positions can be observed: one tick gives exact
// frames, the default 1024 only a near one. Tests share no player.
constexpr int kRate = 44100;
constexpr int kTickFrames = kRate / 50; // one tick at 125 BPM

// Packs a position as the player reports it, order in the low 16 bits and row in the high 16:
// pos(1, 5) is 0x50001. As a sync parameter, 0xffff in either half matches any order or row.
constexpr std::uint32_t pos(std::uint32_t order, std::uint32_t row) {
    return order | row << 16;
}

// Multiplies before dividing, so only the final result is rounded down: 640 ms gives 28224 frames.
// The product is an int, which limits a pass to about 48 seconds at this rate.
int passFrames(const TestModuleShape& shape) {
    return testModulePassMs(shape) * kRate / 1000;
}

// The tests look at the list of fired syncs that render fills, so the callback itself has nothing
// to do.
void ignoreSync(BASSMOD_HSYNC, BASSMOD_DWORD, BASSMOD_DWORD) {}

// Loads from an image that is gone before the player is used.
std::unique_ptr<ModulePlayer> loadPlayer(const TestModuleShape& shape, std::uint32_t flags) {
    // Starts at a value other than BASSMOD_OK, so a load that never writes the error fails the
    // check below.
    int error = -1;
    std::unique_ptr<ModulePlayer> player;
    {
        const std::vector<std::uint8_t> image = makeTestModule(shape);
        player = ModulePlayer::load(image.data(), image.size(), kRate, flags, error);
    }
    // A failed expectation does not end the function, so a null player can still be returned;
    // callers assert on it before use.
    EXPECT_EQ(error, BASSMOD_OK);
    return player;
}

struct Rendered {
    std::vector<std::int16_t> samples;            // interleaved stereo
    std::vector<std::pair<int, FiredSync>> syncs; // with the first frame of their chunk
};

// Cuts the request into chunks as a sound device would, the last one shorter if need be: 2500
// frames become 1024, 1024 and 452. A sync is filed under the frame its chunk begins at, so it may
// have happened up to chunk - 1 frames later.
Rendered render(ModulePlayer& player, int frames, int chunk = 1024) {
    Rendered out;
    out.samples.resize(static_cast<std::size_t>(frames) * 2);
    std::vector<FiredSync> fired;
    for (int at = 0; at < frames; at += chunk) {
        const int n = std::min(chunk, frames - at);
        // Emptied for each chunk, so that what is copied below belongs to this chunk's frame
        // alone.
        fired.clear();
        player.render(out.samples.data() + 2 * at, n, fired);
        for (const FiredSync& f : fired)
            out.syncs.emplace_back(at, f);
    }
    return out;
}

// Takes a frame index, not a sample index, and needs both channels below the threshold. A
// threshold of 1 therefore means exact digital silence.
bool quiet(const std::vector<std::int16_t>& s, std::size_t frame, int threshold) {
    return std::abs(s[2 * frame]) < threshold && std::abs(s[2 * frame + 1]) < threshold;
}

int longestQuietRun(const std::vector<std::int16_t>& s, int threshold) {
    int longest = 0, run = 0;
    for (std::size_t f = 0; f < s.size() / 2; ++f) {
        // A loud frame sets the run back to 0. The maximum is taken on each frame, so a run that
        // reaches the end of the buffer counts too.
        run = quiet(s, f, threshold) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The start is an index into the interleaved samples, two per frame, and must lie below the size,
// or the division has no samples to count.
double rms(const std::vector<std::int16_t>& s, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < s.size(); ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(s.size() - from));
}

// --- Passes and loops -----------------------------------------------------------------------

TEST(ModulePlayerCore, LoopingModulePlaysOnWithoutAGapAtTheSeam) {
    const TestModuleShape shape;
    auto player = loadPlayer(shape, BASSMOD_FLAG_LOOP | BASSMOD_FLAG_RAMP);
    ASSERT_TRUE(player);
    const BASSMOD_HSYNC end = player->addSync(BASSMOD_SYNC_END, 0, ignoreSync, 0);
    player->play();

    // Two and a half passes cross the seam exactly twice, which is why two end syncs are expected.
    // A gap at either seam would show as a run of 16 or more frames below level 64.
    const Rendered out = render(*player, passFrames(shape) * 5 / 2);
    EXPECT_LT(longestQuietRun(out.samples, 64), 16);
    ASSERT_EQ(out.syncs.size(), 2u);
    for (const auto& [frame, sync] : out.syncs)
        EXPECT_EQ(sync.handle, end);
    // The tolerance is the default chunk length. With a pass of 28224 frames the seam falls in the
    // chunk that starts at 27648, 576 frames early.
    EXPECT_NEAR(out.syncs[0].first, passFrames(shape), 1024);
    EXPECT_NEAR(out.syncs[1].first, 2 * passFrames(shape), 1024);
    EXPECT_EQ(player->state(), PlayState::Playing);
}

TEST(ModulePlayerCore, WithoutLoopTheModuleFallsSilentAfterOnePass) {
    const TestModuleShape shape;
    auto player = loadPlayer(shape, BASSMOD_FLAG_RAMP);
    ASSERT_TRUE(player);
    player->addSync(BASSMOD_SYNC_END, 0, ignoreSync, 0);
    player->play();

    const int pass = passFrames(shape);
    const Rendered out = render(*player, pass * 2);
    // Ends up as the last frame with any nonzero sample. It has to fall in the final tick of the
    // pass: earlier means the module was cut short, later means it played on. If nothing sounds it
    // stays -1 and fails the lower bound.
    int lastSound = -1;
    for (int f = 0; f < pass * 2; ++f)
        if (!quiet(out.samples, static_cast<std::size_t>(f), 1)) lastSound = f;
    EXPECT_GE(lastSound, pass - kTickFrames);
    EXPECT_LT(lastSound, pass);
    EXPECT_EQ(out.syncs.size(), 1u);
    EXPECT_EQ(player->state(), PlayState::Stopped);
    EXPECT_EQ(player->position(), pos(0, 0));
}

TEST(ModulePlayerCore, EndOfPassIsFoundAfterASeekIntoTheLastPattern) {
    // Speed 6 is also the default a seek past the speed command leaves in force.
    auto player = loadPlayer({.speed = 6}, BASSMOD_FLAG_LOOP);
    ASSERT_TRUE(player);
    player->addSync(BASSMOD_SYNC_END, 0, ignoreSync, 0);
    ASSERT_TRUE(player->setPosition(1, 5));
    player->play();
    // Rows 5, 6 and 7 of six ticks each remain; the nineteenth tick begins the next pass.
    const Rendered out = render(*player, 24 * kTickFrames, kTickFrames);
    ASSERT_EQ(out.syncs.size(), 1u);
    // Chunks of one tick start on tick edges, so the frame can be compared exactly: three rows of
    // six ticks are 18 ticks, or 15876 frames.
    EXPECT_EQ(out.syncs[0].first, 18 * kTickFrames);
}

// --- Syncs and positions --------------------------------------------------------------------

TEST(ModulePlayerCore, SeeksLandOnTheRowAsked) {
    struct Case {
        int order, row;
    };
    // Ordered so that each target differs from the one before, with jumps both forwards and
    // backwards, within an order and across orders.
    const Case cases[] = {{1, 5}, {0, 7}, {0, 0}, {1, 0}, {0, 3}};
    auto player = loadPlayer({.speed = 6}, BASSMOD_FLAG_LOOP);
    ASSERT_TRUE(player);
    player->play();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.order << "," << c.row);
        // Three ticks plus the one rendered after the previous seek stay within a row of six, so
        // each seek after the first leaves from the middle of the previous case's row.
        render(*player, 3 * kTickFrames, kTickFrames); // somewhere else first
        ASSERT_TRUE(player->setPosition(c.order, c.row));
        // One tick is played before the check, so the position read is that of a row in play and
        // not just of a request.
        render(*player, kTickFrames, kTickFrames);
        EXPECT_EQ(player->position(), pos(c.order, c.row));
    }
}

TEST(ModulePlayerCore, PositionSyncsFireOnTheRowsTheyWaitFor) {
    struct Case {
        const char* what;
        std::uint32_t param;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"any row of order 1",
         pos(1, 0xffff),
         {pos(1, 0), pos(1, 1), pos(1, 2), pos(1, 3), pos(1, 4), pos(1, 5), pos(1, 6), pos(1, 7)}},
        {"row 0 of any order", pos(0xffff, 0), {pos(0, 0), pos(1, 0)}},
        {"one row", pos(0, 3), {pos(0, 3)}},
        {"a row the pattern break skips", pos(1, 40), {}},
    };
    const TestModuleShape shape;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto player = loadPlayer(shape, BASSMOD_FLAG_LOOP);
        ASSERT_TRUE(player);
        // The 9 is a user value that must come back with each fired sync; a handle of 0 would mean
        // the sync was refused.
        ASSERT_NE(player->addSync(BASSMOD_SYNC_POS, c.param, ignoreSync, 9), 0u);
        player->play();
        // Exactly one pass, so row 0 of order 0 is met once and the wildcard case expects two
        // hits, not three.
        const Rendered out = render(*player, passFrames(shape), kTickFrames);
        std::vector<std::uint32_t> data;
        for (const auto& [frame, sync] : out.syncs) {
            data.push_back(sync.data);
            EXPECT_EQ(sync.user, 9u);
            // Each fires in the chunk of its row's first tick.
            const int order = sync.data & 0xffff, row = sync.data >> 16;
            // Each pattern plays eight rows of two ticks, so order 1, row 3 is due at (8 + 3) * 2
            // = 22 ticks, frame 19404.
            EXPECT_EQ(frame, (order * 8 + row) * 2 * kTickFrames);
        }
        EXPECT_EQ(data, c.expected);
    }
}

TEST(ModulePlayerCore, RemovedSyncsNoLongerFire) {
    auto player = loadPlayer({}, BASSMOD_FLAG_LOOP);
    ASSERT_TRUE(player);
    const BASSMOD_HSYNC kept = player->addSync(BASSMOD_SYNC_POS, pos(0xffff, 0), ignoreSync, 0);
    // Same type and parameter as the first, yet it must get a handle of its own, so that removing
    // one leaves the other in place.
    const BASSMOD_HSYNC removed = player->addSync(BASSMOD_SYNC_POS, pos(0xffff, 0), ignoreSync, 0);
    ASSERT_NE(kept, removed);
    EXPECT_TRUE(player->removeSync(removed));
    EXPECT_FALSE(player->hasSync(removed));
    player->play();
    const Rendered out = render(*player, passFrames({}));
    // Row 0 comes up once in each of the two orders. Had the removed sync stayed active, there
    // would be four entries.
    ASSERT_EQ(out.syncs.size(), 2u);
    for (const auto& [frame, sync] : out.syncs)
        EXPECT_EQ(sync.handle, kept);
}

TEST(ModulePlayerCore, ScaledPositionCountsTheTicksOfTheRow) {
    auto player = loadPlayer({.speed = 2}, BASSMOD_FLAG_LOOP);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->setPositionScaler(4));
    player->play();
    for (std::uint32_t tick = 0; tick < 16; ++tick) {
        render(*player, kTickFrames, kTickFrames);
        // With a scaler of 4 and two ticks a row, the row half advances by 4 per row and by 2 at
        // the second tick. Tick 5 is row 2, share 2, so 10 is reported. Sixteen ticks cover the
        // eight rows of order 0, so the order stays 0.
        const std::uint32_t row = tick / 2, share = (tick % 2) * 4 / 2;
        EXPECT_EQ(player->position(), pos(0, row * 4 + share)) << "tick " << tick;
    }
}

TEST(ModulePlayerCore, StoppingResetsThePositionOnlyWhenAsked) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t afterStop;
    };
    const Case cases[] = {
        {BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET, pos(0, 0)},
        {BASSMOD_FLAG_LOOP, pos(1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        auto player = loadPlayer({}, c.flags);
        ASSERT_TRUE(player);
        player->play();
        // Ten rows of two ticks: the last tick rendered is the second one of order 1, row 1, which
        // is the position a stop without reset must keep.
        render(*player, (8 + 2) * 2 * kTickFrames, kTickFrames); // through order 1, row 1
        player->stop();
        EXPECT_EQ(player->state(), PlayState::Stopped);
        EXPECT_EQ(player->position(), c.afterStop);
        player->play();
        render(*player, kTickFrames, kTickFrames);
        // Only the order half is compared, so the test does not fix the row at which play resumes.
        EXPECT_EQ(player->position() & 0xffff, c.afterStop & 0xffff);
    }
}

TEST(ModulePlayerCore, ResetKeepsThePositionButSilencesTheChannels) {
    auto player = loadPlayer({.speed = 6}, BASSMOD_FLAG_LOOP);
    ASSERT_TRUE(player);
    player->play();
    render(*player, (8 + 3) * 6 * kTickFrames, kTickFrames); // through order 1, row 2
    ASSERT_TRUE(player->setPosition(1, 3));
    player->reset();
    EXPECT_EQ(player->position(), pos(1, 3));
    // The notes struck at row 0 of the pattern are gone: silence up to the next pattern.
    const Rendered out = render(*player, 5 * 6 * kTickFrames, kTickFrames);
    // Rows 3 to 7 are five rows of six ticks. The quiet run must equal the whole rendering, so a
    // single nonzero sample fails it.
    EXPECT_EQ(longestQuietRun(out.samples, 1), 5 * 6 * kTickFrames);
    EXPECT_EQ(player->position(), pos(1, 7));
    const Rendered next = render(*player, kTickFrames, kTickFrames);
    EXPECT_EQ(player->position(), pos(0, 0));
    // The next pattern strikes notes again, so a reset must not leave the channels mute: under 220
    // quiet frames in a row are allowed in this tick.
    EXPECT_LT(longestQuietRun(next.samples, 64), kTickFrames / 4);
}

// --- Replayer settings ----------------------------------------------------------------------

TEST(ModulePlayerCore, ReplayerSettingsSurviveEveryRestart) {
    struct Case {
        const char* what;
        // Puts the player through one kind of restart, after the settings were made and before
        // they are read back.
        std::function<void(ModulePlayer&)> act;
    };
    const Case cases[] = {
        {"after loading", [](ModulePlayer&) {}},
        {"after a reset", [](ModulePlayer& p) { p.reset(); }},
        {"after a stop with position reset", [](ModulePlayer& p) { p.stop(); }},
        {"after the module ended",
         [](ModulePlayer& p) {
             p.play();
             // The player is loaded without the loop flag, so rendering 2048 frames beyond one
             // pass makes it reach the end and stop.
             render(p, passFrames({}) + 2048);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto player = loadPlayer({}, BASSMOD_FLAG_POSRESET);
        ASSERT_TRUE(player);
        ASSERT_TRUE(player->setPanSeparation(30));
        ASSERT_TRUE(player->setAmplify(100));
        c.act(*player);
        EXPECT_EQ(player->playerParameter(XMP_PLAYER_MODE), XMP_MODE_PROTRACKER);
        EXPECT_EQ(player->playerParameter(XMP_PLAYER_INTERP), XMP_INTERP_LINEAR);
        EXPECT_EQ(player->playerParameter(XMP_PLAYER_MIX), 30);
        // Amplification 100 reaches libxmp as its factor 2.
        EXPECT_EQ(player->playerParameter(XMP_PLAYER_AMP), 2);
    }
}

TEST(ModulePlayerCore, OnlyProTrackerModulesAreForcedToProTrackerRules) {
    struct Case {
        const char tag[5];
        int mode;
    };
    const Case cases[] = {
        {"M.K.", XMP_MODE_PROTRACKER},
        {"M!K!", XMP_MODE_PROTRACKER},
        {"FLT4", XMP_MODE_AUTO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::vector<std::uint8_t> image = makeTestModule();
        // A MOD file keeps its four-character format tag at offset 1080, after the title (20), 31
        // sample headers of 30 bytes, two single bytes and the 128-byte order list. Only the four
        // characters are copied, not the terminator.
        std::copy_n(c.tag, 4, image.begin() + 1080);
        int error = -1;
        auto player = ModulePlayer::load(image.data(), image.size(), kRate, 0, error);
        ASSERT_TRUE(player) << "error " << error;
        EXPECT_EQ(player->playerParameter(XMP_PLAYER_MODE), c.mode);
    }
}

TEST(ModulePlayerCore, DefaultSeparationIsSoftAndZeroIsMono) {
    struct Case {
        int separation; // -1: as loaded
        bool mono;
    };
    const Case cases[] = {{-1, false}, {0, true}, {100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.separation);
        auto player = loadPlayer({}, BASSMOD_FLAG_LOOP);
        ASSERT_TRUE(player);
        if (c.separation >= 0) {
            ASSERT_TRUE(player->setPanSeparation(c.separation));
        }
        // The as-loaded case never calls the setter, so it checks the constant against what the
        // player set up by itself.
        const int expected = c.separation >= 0 ? c.separation : ModulePlayer::kDefaultPanSeparation;
        EXPECT_EQ(player->playerParameter(XMP_PLAYER_MIX), expected);
        player->play();
        const Rendered out = render(*player, kRate / 4);
        int widest = 0;
        // Finds the largest difference between left and right in any frame. Mono allows a
        // difference of 1 for rounding.
        for (std::size_t f = 0; f < out.samples.size() / 2; ++f)
            widest = std::max(widest, std::abs(out.samples[2 * f] - out.samples[2 * f + 1]));
        if (c.mono)
            EXPECT_LE(widest, 1);
        else
            EXPECT_GT(widest, 1000);
    }
}

TEST(ModulePlayerCore, AmplificationIsLinearAroundTheDefault) {
    struct Case {
        int amp;
        double ratio; // level against amplification 50
    };
    const Case cases[] = {{0, 0.0}, {25, 0.5}, {50, 1.0}, {75, 1.5}, {100, 2.0}};
    const TestModuleShape quietShape{.volume = 16, .sampleLevel = 32}; // far from clipping
    const auto level = [&](int amp) {
        auto player = loadPlayer(quietShape, BASSMOD_FLAG_LOOP);
        EXPECT_TRUE(player->setAmplify(amp));
        player->play();
        // The offset counts samples, so of the 22050 stereo frames the first 11025, a quarter of a
        // second, are left out.
        return rms(render(*player, kRate / 2).samples, kRate / 2); // past the start's ramp
    };
    const double reference = level(50);
    // Guards the divisions below: against a nearly silent reference the ratios would mean nothing.
    ASSERT_GT(reference, 100.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amp);
        EXPECT_NEAR(level(c.amp) / reference, c.ratio, 0.03);
    }
}

// --- Master gain ----------------------------------------------------------------------------

TEST(MasterGain, VolumeChangesGlideOnlyWhenRamping) {
    struct Case {
        bool ramp;
        int first, half, full; // frames 0, ramp/2 and ramp, volume 100 to 0
    };
    // The gain takes its step before a frame is scaled, so frame n has already moved n + 1 steps.
    // Were the ramp 100 frames long, frame 0 would give 9900, frame 50 would give 4900 and frame
    // 99 would reach 0.
    const int halfway = 10000 / 2 - 10000 / MasterGain::kRampFrames;
    const Case cases[] = {{true, 10000 - 10000 / MasterGain::kRampFrames, halfway, 0},
                          {false, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ramp);
        MasterGain gain;
        std::vector<std::int16_t> steady(2 * 64, 10000);
        // Plays some frames at the initial full volume, so that the change to 0 that follows has a
        // level to glide down from.
        gain.apply(steady.data(), 64, c.ramp);
        EXPECT_EQ(steady[0], 10000);
        gain.setVolume(0);
        // Twice the ramp's length in stereo frames, so the second half shows that the gain stays
        // at 0 once it arrives.
        std::vector<std::int16_t> out(2 * 2 * MasterGain::kRampFrames, 10000);
        gain.apply(out.data(), 2 * MasterGain::kRampFrames, c.ramp);
        EXPECT_NEAR(out[0], c.first, 1);
        EXPECT_NEAR(out[1], c.first, 1); // both channels alike
        // An index into interleaved samples: kRampFrames is the left sample of frame kRampFrames /
        // 2, the middle of the ramp.
        EXPECT_NEAR(out[MasterGain::kRampFrames], c.half, 40);
        EXPECT_EQ(out[2 * (MasterGain::kRampFrames - 1)], c.full);
        EXPECT_EQ(out.back(), 0);
    }
}

TEST(MasterGain, ScalesLinearly) {
    struct Case {
        int volume;
        std::int16_t in, expected;
    };
    // Full volume must leave even the largest sample unchanged, and negative input scales like
    // positive: -1000 at volume 30 is -1000 * 30 / 100 = -300.
    const Case cases[] = {{100, 32767, 32767},
                          {50, 10000, 5000},
                          {50, -32768, -16384},
                          {0, 12345, 0},
                          {30, -1000, -300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        MasterGain gain;
        gain.setVolume(c.volume);
        std::int16_t frame[2] = {c.in, c.in};
        // Without ramping the new volume holds from the first frame, so a single frame is enough
        // to see it.
        gain.apply(frame, 1, false);
        EXPECT_EQ(frame[0], c.expected);
        EXPECT_EQ(frame[1], c.expected);
    }
}

} // namespace
