/*
 * Reads the POSIX clocks through clock_gettime, as whole milliseconds or as seconds in a double.
 */
#include "sys/Clock.h"

#include <time.h>

namespace {
double SecondsOf(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
} // namespace

std::uint32_t SystemMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Multiplied in 64 bits; the last cast keeps the low 32, which makes the reading wrap at 2^32
    // ms.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(t.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(t.tv_nsec) / 1000000u);
}

double MonotonicSeconds() {
    return SecondsOf(CLOCK_MONOTONIC);
}

double ProcessorSeconds() {
    return SecondsOf(CLOCK_PROCESS_CPUTIME_ID);
}
