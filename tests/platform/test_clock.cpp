// The millisecond clock read from a counter, and the count a wait for a reading must end at.
#include <gtest/gtest.h>

#include <cstdint>

#include "sys/Clock.h"

namespace {

// Frequencies counters run at: Windows 10's usual 10 MHz, the ACPI power-management timer,
// the HPET's, a processor's time-stamp counter; one that divides no millisecond evenly.
constexpr std::uint64_t Frequencies[] = {10'000'000, 3'579'545, 14'318'180, 2'992'000'000, 1'001};

constexpr std::uint64_t Milliseconds[] = {
    // The first ones, and the tick's interval.
    1, 2, 15, 16,
    // Across second boundaries, and a day on.
    999, 1'000, 1'001, 86'400'017,
    // Past 32 bits, and far enough that a fast counter's count nears 64 bits' reach.
    2'147'483'648, 4'294'967'295, 4'294'967'296, 6'000'000'000'001};

TEST(ClockCounts, EachReadingStartsAtTheCountAWaitForItEndsAt) {
    for (const std::uint64_t perSecond : Frequencies)
        for (const std::uint64_t ms : Milliseconds) {
            const std::uint64_t count = CountAtMillisecond(ms, perSecond);
            // That count reads ms, the count before it still the millisecond before: a wait
            // that ends there neither wakes the tick a count early nor a millisecond late.
            EXPECT_EQ(MillisecondsOfCount(count, perSecond), ms) << perSecond << " Hz, " << ms;
            EXPECT_EQ(MillisecondsOfCount(count - 1, perSecond), ms - 1)
                << perSecond << " Hz, " << ms;
        }
}

TEST(ClockCounts, ReadingsRoundDown) {
    struct {
        std::uint64_t count, perSecond, ms;
    } const cases[] = {
        {0, 10'000'000, 0},
        {9'999, 10'000'000, 0},
        {10'000, 10'000'000, 1},
        {19'999'999, 10'000'000, 1'999},
        {3'579, 3'579'545, 0},
        {3'580, 3'579'545, 1},
        // A large count: the plain product count * 1000 would overflow 64 bits.
        {18'000'000'000'000'000'000u, 10'000'000, 1'800'000'000'000'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MillisecondsOfCount(c.count, c.perSecond), c.ms)
            << c.count << " / " << c.perSecond;
}

} // namespace
