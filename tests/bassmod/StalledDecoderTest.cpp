// The mixing core when the decoder stops yielding sound: a damaged module can drive libxmp to a
// tempo of 0, after which every tick it plays holds no samples. The modules this suite can
// generate never get there (libxmp keeps their tempo at 20 or more), so this program stands in
// for such a module: it wraps the decoder's frame report, a plain module plays normally, and
// from a chosen tick on the report says tempo 0 with an empty buffer, as that module makes it
// say. Mixing must end play there instead of asking for tick after tick forever.
#include "ModulePlayer.h"
#include "TestModule.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <xmp.h>

using bassmod::FiredSync;
using bassmod::ModulePlayer;
using bassmod::PlayState;
using namespace bassmod_test;

namespace {

std::atomic<int> ticksBeforeStall{-1}; // -1: the decoder reports as it is
std::atomic<int> ticksReported{0};

} // namespace

// Linked into this program ahead of libxmp's own, which it calls.
extern "C" void xmp_get_frame_info(xmp_context ctx, struct xmp_frame_info* info) {
    using Report = void (*)(xmp_context, struct xmp_frame_info*);
    static const auto real = reinterpret_cast<Report>(dlsym(RTLD_NEXT, "xmp_get_frame_info"));
    real(ctx, info);
    const int stallAt = ticksBeforeStall.load();
    if (stallAt >= 0 && ticksReported.fetch_add(1) >= stallAt) {
        info->bpm = 0;
        info->buffer_size = 0;
    }
}

namespace {

constexpr int kRate = 44100;
constexpr std::uint32_t kIntroFlags = BASSMOD_FLAG_RAMP | BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET;

void ignoreSync(BASSMOD_HSYNC, BASSMOD_DWORD, BASSMOD_DWORD) {}

TEST(StalledDecoder, ATickWithoutSoundEndsPlayAsTheEndOfTheModuleWould) {
    const std::vector<std::uint8_t> image = makeTestModule();
    int error = -1;
    auto player = ModulePlayer::load(image.data(), image.size(), kRate, kIntroFlags, error);
    ASSERT_TRUE(player) << "error " << error;
    const BASSMOD_HSYNC end = player->addSync(BASSMOD_SYNC_END, 0, ignoreSync, 0);
    player->play();

    ticksReported = 0;
    ticksBeforeStall = 5;
    std::vector<std::int16_t> out(2 * kRate / 2, 1);
    std::vector<FiredSync> fired;
    // Rendering runs apart, so a mixer that never returns fails the test instead of hanging it.
    auto rendered =
        std::async(std::launch::async, [&] { player->render(out.data(), kRate / 2, fired); });
    if (rendered.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "the mixer keeps asking for ticks that hold no sound\n");
        std::abort(); // the render thread cannot be stopped
    }
    ticksBeforeStall = -1;

    EXPECT_EQ(player->state(), PlayState::Stopped);
    EXPECT_EQ(player->position(), 0u); // back at the start, as after the last tick of a pass
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].handle, end);
    // Five ticks of sound (882 frames each at 125 BPM), then silence.
    EXPECT_NE(out[2 * (5 * 882 - 1)], 0);
    for (std::size_t i = 2 * 5 * 882; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << "sample " << i;

    // Played again, the module sounds until the decoder stalls once more.
    ticksReported = 0;
    ticksBeforeStall = 2;
    player->play();
    fired.clear();
    player->render(out.data(), kRate / 2, fired);
    ticksBeforeStall = -1;
    EXPECT_EQ(player->state(), PlayState::Stopped);
    EXPECT_EQ(fired.size(), 1u);
}

} // namespace
