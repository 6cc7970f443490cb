// Nothing is allocated per frame: every operator new is counted while the intro runs ticks,
// music playing, across slides and a restart of the scroller.
#include <atomic>
#include <cstdlib>
#include <new>

#include "Clock.h"
#include "IntroFixture.h"
#include "WindowProbe.h"

namespace {
std::atomic<bool> Counting{false};
std::atomic<long> Allocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (Counting) ++Allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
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
}

} // namespace
