/*
 * Takes the time from the replacement source when one is set, else from the system, and converts
 * counts between rates in integers.
 */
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

std::uint64_t RescaleCount(std::uint64_t count, std::uint64_t from, std::uint64_t to,
                           bool roundUp) {
    // Rounding 1 ms up at 3,579,545 counts a second: (3,579,545 + 999) / 1000 = 3580, while 3579
    // still reads 0.
    return (count / from) * to + ((count % from) * to + (roundUp ? from - 1 : 0)) / from;
}

std::uint64_t MillisecondsOfCount(std::uint64_t count, std::uint64_t perSecond) {
    return RescaleCount(count, perSecond, 1000u, false);
}

std::uint64_t CountAtMillisecond(std::uint64_t milliseconds, std::uint64_t perSecond) {
    // The least count whose reading is milliseconds.
    return RescaleCount(milliseconds, 1000u, perSecond, true);
}
