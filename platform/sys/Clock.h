// The clocks: the millisecond clock the frame timer reads, and the seconds the diagnostic log
// measures with.
#pragma once

#include <cstdint>

// Milliseconds on the system's monotonic clock. Wraps around after about 49.7 days; compare
// readings by unsigned subtraction.
std::uint32_t timeGetTime();

// Replaces the clock (a simulated one); nullptr restores the real one.
using TClockSource = std::uint32_t (*)();
void SetClockSource(TClockSource source);

// The operating system's own readings (one file per OS): milliseconds of the monotonic clock,
// monotonic seconds, and the process's own processor seconds.
std::uint32_t SystemMilliseconds();
double MonotonicSeconds();
double ProcessorSeconds();

// A count of `from` units a second in units of `to` a second, rounded down or up. Exact for any
// count: whole seconds and the rest are taken apart, so no product overflows.
std::uint64_t RescaleCount(std::uint64_t count, std::uint64_t from, std::uint64_t to, bool roundUp);

// A counter of perSecond counts a second read as whole milliseconds, rounded down (Windows'
// millisecond clock is its performance counter read so), and the first count at which it
// reads a given millisecond: where a wait for the clock to show that value ends.
std::uint64_t MillisecondsOfCount(std::uint64_t count, std::uint64_t perSecond);
std::uint64_t CountAtMillisecond(std::uint64_t milliseconds, std::uint64_t perSecond);
