#include "sys/Clock_win32.h"
#include "sys/Clock.h"

#include "sys/Text_win32.h"

// winmm's resolution calls, declared here: its header also declares a timeGetTime of its own,
// which Clock.h's would clash with.
extern "C" __declspec(dllimport) UINT WINAPI timeBeginPeriod(UINT period);
extern "C" __declspec(dllimport) UINT WINAPI timeEndPeriod(UINT period);

namespace {

unsigned long long CounterFrequency() {
    static const unsigned long long frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<unsigned long long>(f.QuadPart);
    }();
    return frequency;
}

unsigned long long Counter() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<unsigned long long>(now.QuadPart);
}

// The system's timer ticks every 15.6 ms unless asked for finer: the event wait between two
// 16 ms ticks would then wake up to a whole tick late. Asked for 1 ms for the life of the
// process.
struct TFineTimer {
    TFineTimer() { timeBeginPeriod(1); }
    ~TFineTimer() { timeEndPeriod(1); }
} FineTimer;

} // namespace

std::uint32_t SystemMilliseconds() {
    return static_cast<std::uint32_t>(MillisecondsOfCount(Counter(), CounterFrequency()));
}

long long HundredNsUntilClockPasses(int milliseconds) {
    const unsigned long long perSecond = CounterFrequency();
    const unsigned long long now = Counter();
    const unsigned long long due = CountAtMillisecond(
        MillisecondsOfCount(now, perSecond) + static_cast<unsigned>(milliseconds), perSecond);
    if (due <= now) return 0; // milliseconds 0: the clock shows it already
    // Rounded up: a wait that ends on time, never a count before the clock turns.
    return static_cast<long long>(RescaleCount(due - now, perSecond, 10'000'000u, true));
}

double MonotonicSeconds() {
    return static_cast<double>(Counter()) / static_cast<double>(CounterFrequency());
}

double ProcessorSeconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0.0;
    const auto hundredNs = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(hundredNs(kernel) + hundredNs(user)) / 1e7;
}
