#include "sys/Clock.h"

#include "sys/Text_win32.h"

// winmm's resolution calls, declared here: its header also declares a timeGetTime of its own,
// which Clock.h's would clash with.
extern "C" __declspec(dllimport) UINT WINAPI timeBeginPeriod(UINT period);
extern "C" __declspec(dllimport) UINT WINAPI timeEndPeriod(UINT period);

namespace {

double CounterSeconds() {
    static const double frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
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
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    const auto ticks = static_cast<unsigned long long>(now.QuadPart);
    const auto perSecond = static_cast<unsigned long long>(frequency.QuadPart);
    // Whole seconds and the rest apart, so the product cannot overflow.
    return static_cast<std::uint32_t>((ticks / perSecond) * 1000u +
                                      (ticks % perSecond) * 1000u / perSecond);
}

double MonotonicSeconds() {
    return CounterSeconds();
}

double ProcessorSeconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0.0;
    const auto hundredNs = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(hundredNs(kernel) + hundredNs(user)) / 1e7;
}
