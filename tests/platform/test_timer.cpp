// The frame timer's firing rule, driven by a fake clock through the application's idle passes.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "sys/Clock.h"
#include "toolkit/Application.h"
#include "toolkit/DXTimer.h"
#include "toolkit/Forms.h"

namespace {

// Drives the frame timer by hand: a test sets the fake time, runs one idle pass of the
// application, and the timer's handler records the time and lag of each tick. The clock source and
// the application are shared by the whole program, so the fixture sets them before each test and
// puts them back after it.
std::uint32_t FakeNow = 0;
std::uint32_t FakeClock() {
    return FakeNow;
}

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetClockSource(FakeClock);
        // Set before the timer is enabled, since the interval counts from that moment: with 16 ms
        // the first tick is due at 1016.
        FakeNow = 1000;
        Application.SetActive(true);
        form = std::make_unique<TForm>(TFormDescription{});
        timer = form->Own(std::make_unique<TDXTimer>(form.get()));
        timer->Interval = 16;
        timer->ActiveOnly = true;
        timer->OnTimer = [this](TObject*, int lag) {
            // Recorded before the handler's cost is added, so a tick carries the time of its pass.
            ticks.push_back(FakeNow);
            lags.push_back(lag);
            FakeNow += handlerCost;
        };
        timer->SetEnabled(true);
    }
    void TearDown() override {
        // The form owns the timer, so the raw pointer is dead from here on.
        form.reset();
        Application.SetActive(true);
        // A test's handler may refer to its own locals, which are gone by now.
        Application.OnException = nullptr;
        SetClockSource(nullptr);
    }
    // One idle pass of the message loop at time `now` (no window, so the queue is empty).
    void PassAt(std::uint32_t now) {
        FakeNow = now;
        Application.HandleMessage();
    }

    std::unique_ptr<TForm> form;
    TDXTimer* timer = nullptr;
    std::vector<std::uint32_t> ticks;
    std::vector<int> lags;
    std::uint32_t handlerCost = 0;
};

TEST_F(TimerTest, FiresOnceTheIntervalHasPassedSinceEnabling) {
    PassAt(1015);
    EXPECT_TRUE(ticks.empty());
    PassAt(1016);
    EXPECT_EQ(ticks, (std::vector<std::uint32_t>{1016}));
    EXPECT_EQ(lags, (std::vector<int>{1}));
}

TEST_F(TimerTest, LostTimeIsNeverMadeUpAndOnePassFiresAtMostOnce) {
    PassAt(1016);
    PassAt(1116); // six intervals late: one tick, reporting the lag
    // The late tick restarts the count at 1116: 1131 is 15 ms on and stays silent, 1132 fires. A
    // fixed grid from 1016 would have been due at 1128.
    PassAt(1116);
    PassAt(1131);
    PassAt(1132);
    EXPECT_EQ(ticks, (std::vector<std::uint32_t>{1016, 1116, 1132}));
    EXPECT_EQ(lags, (std::vector<int>{1, 6, 1}));
}

TEST_F(TimerTest, HandlerTimeCountsTowardTheInterval) {
    handlerCost = 10; // a slow frame, vertical-blank wait included
    PassAt(1016);
    PassAt(1031);
    // The handler left the clock at 1026, yet 1032 fires: the interval runs from the tick's start,
    // not the handler's end.
    PassAt(1032);
    EXPECT_EQ(ticks, (std::vector<std::uint32_t>{1016, 1032}));
}

TEST_F(TimerTest, RestsWhileInactiveAndResumesWithoutABurst) {
    PassAt(1016);
    Application.SetActive(false);
    PassAt(1100);
    PassAt(5000);
    EXPECT_EQ(ticks.size(), 1u);
    Application.SetActive(true);
    PassAt(5000); // back: counting starts afresh
    PassAt(5015);
    EXPECT_EQ(ticks.size(), 1u);
    PassAt(5016);
    EXPECT_EQ(ticks, (std::vector<std::uint32_t>{1016, 5016}));
    EXPECT_EQ(lags.back(), 1);
}

TEST_F(TimerTest, WithoutActiveOnlyFiresWhileInactive) {
    timer->ActiveOnly = false;
    Application.SetActive(false);
    PassAt(1016);
    EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(TimerTest, DisabledTimerIsSilentAndReenablingRestartsTheInterval) {
    timer->SetEnabled(false);
    PassAt(2000);
    EXPECT_TRUE(ticks.empty());
    timer->SetEnabled(true);
    PassAt(2015);
    EXPECT_TRUE(ticks.empty());
    PassAt(2016);
    EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(TimerTest, KeepsTimeAcrossTheClockWrappingAround) {
    timer->SetEnabled(false);
    FakeNow = 0xFFFFFFF8u;
    timer->SetEnabled(true);
    // Unsigned subtraction carries across zero: from 0xFFFFFFF8 to 7 is 15 ms, to 8 is 16.
    PassAt(0x00000007u);
    EXPECT_TRUE(ticks.empty());
    PassAt(0x00000008u);
    EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(TimerTest, AnErrorInTheHandlerIsShownAndTheNextTickRuns) {
    std::vector<std::string> shown;
    Application.OnException = [&](const std::exception& e) { shown.push_back(e.what()); };
    int calls = 0;
    timer->OnTimer = [&](TObject*, int) {
        if (++calls == 1) throw std::runtime_error("frame failed");
    };
    PassAt(1016);
    // The failed tick still used up its interval, so the next comes 16 ms later.
    PassAt(1032);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(shown, (std::vector<std::string>{"frame failed"}));
}

} // namespace
