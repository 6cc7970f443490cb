#include "sys/Clock.h"

namespace {
TClockSource CurrentSource = nullptr;
}

std::uint32_t timeGetTime() {
    if (CurrentSource) return CurrentSource();
    return SystemMilliseconds();
}

void SetClockSource(TClockSource source) {
    CurrentSource = source;
}

std::uint64_t MillisecondsOfCount(std::uint64_t count, std::uint64_t perSecond) {
    return (count / perSecond) * 1000u + (count % perSecond) * 1000u / perSecond;
}

std::uint64_t CountAtMillisecond(std::uint64_t milliseconds, std::uint64_t perSecond) {
    // The least count whose reading is milliseconds: the rest's share of a second, rounded up.
    return (milliseconds / 1000u) * perSecond + ((milliseconds % 1000u) * perSecond + 999u) / 1000u;
}
