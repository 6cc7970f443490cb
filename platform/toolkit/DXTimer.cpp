/*
 * Calls OnTimer from idle passes, timing from FOldTime, which enabling, each tick and the return
 * from inactivity set to the current time.
 */
#include "toolkit/DXTimer.h"

#include "sys/Clock.h"

TDXTimer::TDXTimer(TForm* owner) : TComponent(owner) {
    Application.AddIdleClient(this);
}

TDXTimer::~TDXTimer() {
    Application.RemoveIdleClient(this);
}

void TDXTimer::SetEnabled(bool enabled) {
    if (enabled && !FEnabled) FOldTime = timeGetTime();
    FEnabled = enabled;
}

void TDXTimer::ApplicationIdle() {
    if (!FEnabled) return;
    if (ActiveOnly && !Application.Active()) {
        FResting = true;
        return;
    }
    const std::uint32_t now = timeGetTime();
    if (FResting) {
        // Back from inactivity: start counting afresh, no burst of ticks.
        FResting = false;
        FOldTime = now;
        return;
    }
    // Unsigned subtraction stays right across the clock's wrap: 5 - 0xFFFFFFFB gives 10.
    const std::uint32_t elapsed = now - FOldTime;
    if (Interval == 0 || elapsed < Interval) return;
    // Set before the handler runs, so the handler's own time counts towards the next interval.
    // With 35 ms elapsed and Interval 10, LagCount is 3 and the spare 5 ms are dropped.
    FOldTime = now;
    if (OnTimer) OnTimer(this, static_cast<int>(elapsed / Interval));
}

int TDXTimer::MillisecondsUntilDue() const {
    if (!FEnabled || (ActiveOnly && !Application.Active())) return -1;
    if (FResting) return 0;
    const std::uint32_t elapsed = timeGetTime() - FOldTime;
    return elapsed >= Interval ? 0 : static_cast<int>(Interval - elapsed);
}
