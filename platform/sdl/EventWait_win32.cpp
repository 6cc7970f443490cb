// SDL's timed wait on Windows arms a window-message timer (SetTimer) for each pass of its wait:
// such a timer never fires sooner than 10 ms, and each window message that is not an SDL event
// starts another pass with the rest of the time, raised to those 10 ms. The next tick is due
// 16 ms after this one began, so every late wake-up slows the scene: under Wine it woke 2.7 ms
// late on average (52 ticks a second on a loaded machine, 55 on an idle one). Here the wait is
// for a waitable timer or the window's messages, whichever comes first, and the timer keeps
// its deadline across the passes (0.9-1.3 ms late on the same machine, 57 ticks a second).
//
// The timer is set for the moment the millisecond clock turns to the value the tick waits for,
// not for whole milliseconds from now: those end as far past that turn as the clock had already
// gone into its millisecond, half a millisecond on average, and with the wake-up's own delay on
// top most ticks began a millisecond late (58.8 ticks a second under Wine, 60.6 now; Wine rounds
// every timed wait up to whole milliseconds from when its server takes it, which costs the rest).
#include "sdl/EventWait.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "sys/Clock_win32.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

// Made once, kept for the life of the process. High resolution where Windows has it (10,
// version 1803 on): it wakes within a fraction of a millisecond whatever the system's timer
// resolution.
HANDLE Timer() {
    static const HANDLE timer = [] {
        const HANDLE fine = CreateWaitableTimerExW(
            nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        return fine != nullptr ? fine : CreateWaitableTimerW(nullptr, FALSE, nullptr);
    }();
    return timer;
}

} // namespace

int WaitSdlEvent(SDL_Event* event, int timeoutMs) {
    const HANDLE timer = Timer();
    if (timeoutMs < 0 || timer == nullptr)
        return timeoutMs < 0 ? SDL_WaitEvent(event) : SDL_WaitEventTimeout(event, timeoutMs);
    LARGE_INTEGER due{};
    due.QuadPart = -HundredNsUntilClockPasses(timeoutMs); // relative
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
        return SDL_WaitEventTimeout(event, timeoutMs);
    for (;;) {
        // Reads every waiting window message, so the wait below sleeps until a new one comes.
        if (SDL_PollEvent(event)) {
            CancelWaitableTimer(timer);
            return 1;
        }
        const DWORD woke =
            MsgWaitForMultipleObjectsEx(1, &timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) return SDL_PollEvent(event); // due: one last look
        if (woke == WAIT_FAILED) {
            CancelWaitableTimer(timer);
            return SDL_WaitEventTimeout(event, timeoutMs);
        }
    }
}
