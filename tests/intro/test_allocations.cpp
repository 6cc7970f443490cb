// Nothing is allocated per frame: every operator new, and every allocation SDL makes, is
// counted while the intro runs ticks, music playing, across slides and a restart of the
// scroller, and while it presents full screen on the present path the machine gets (or
// SDL_RENDER_DRIVER names).
#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "IntroFixture.h"
#include "support/WindowProbe.h"
#include "sys/Clock.h"

namespace {
std::atomic<bool> Counting{false};
std::atomic<long> Allocations{0};
std::atomic<long> SdlAllocations{0};

void* SdlMalloc(std::size_t size) {
    if (Counting) ++SdlAllocations;
    return std::malloc(size);
}
void* SdlCalloc(std::size_t count, std::size_t size) {
    if (Counting) ++SdlAllocations;
    return std::calloc(count, size);
}
void* SdlRealloc(void* p, std::size_t size) {
    if (Counting) ++SdlAllocations;
    return std::realloc(p, size);
}
// Before SDL allocates anything: it is started only by the tests below.
const bool SdlCounted = SDL_SetMemoryFunctions(SdlMalloc, SdlCalloc, SdlRealloc, std::free) == 0;
} // namespace

void* operator new(std::size_t size) {
    if (Counting) ++Allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Paired with the delete below: libraries loaded for OpenGL allocate this way too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (Counting) ++Allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

std::uint32_t FakeNow = 0;
std::uint32_t FakeClock() {
    return FakeNow;
}

using Allocations_ = IntroFixture;

TEST_F(Allocations_, NoTickAllocatesAnything) {
    Start();
    ASSERT_TRUE(shown.empty());
    // Present at 1:1: the headless driver's software scaling is not what is measured here.
    PresentAtOneToOne(*frmMain);
    RunTo(101); // music started, first frame drawn
    ASSERT_TRUE(MusicActive);
    Counting = true;
    delete new int(1); // the counter itself is live
    ASSERT_EQ(Allocations.exchange(0), 1);
    RunTo(101 + 5150 + 100); // past the scroller's restart
    Counting = false;
    EXPECT_EQ(Allocations.load(), 0);
    ASSERT_TRUE(SdlCounted);
    EXPECT_EQ(SdlAllocations.exchange(0), 0);
}

// Scaled to the whole screen, through the enlargement and the linear step, with the black
// bars filled: no texture, surface or buffer is made per tick on either present path.
TEST_F(Allocations_, FullScreenPresentationAllocatesNothingPerTick) {
    Start();
    ASSERT_TRUE(shown.empty());
    RunTo(101);
    Counting = true;
    RunTo(101 + 300);
    Counting = false;
    EXPECT_EQ(Allocations.exchange(0), 0);
    ASSERT_TRUE(SdlCounted);
    EXPECT_EQ(SdlAllocations.exchange(0), 0)
        << "present path " << PresentPathName(frmMain->dxDraw->PresentPath());
}

// The same through the message loop itself: the timer's idle passes and the events between
// them allocate nothing either.
TEST_F(Allocations_, TheMessageLoopAllocatesNothingBetweenTicks) {
    SetClockSource(FakeClock);
    FakeNow = 1000;
    Start();
    ASSERT_TRUE(shown.empty());
    PresentAtOneToOne(*frmMain);
    Application.SetActive(true);
    const auto runTo = [](long tick) {
        while (FrameCount < tick) {
            FakeNow += 4;
            Application.HandleMessage();
        }
    };
    runTo(101);
    ASSERT_TRUE(MusicActive);
    Counting = true;
    runTo(101 + 600);
    Counting = false;
    SetClockSource(nullptr);
    EXPECT_EQ(Allocations.load(), 0);
    EXPECT_EQ(SdlAllocations.exchange(0), 0);
}

} // namespace
