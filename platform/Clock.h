// The millisecond clock the frame timer reads. Wraps around after about 49.7 days; compare
// readings by unsigned subtraction.
#pragma once

#include <cstdint>

std::uint32_t timeGetTime();

// Replaces the clock (a simulated one); nullptr restores the real one.
using TClockSource = std::uint32_t (*)();
void SetClockSource(TClockSource source);
