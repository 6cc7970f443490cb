/*
 * Reads milliseconds from the installed source, else from SDL.
 */
#include "Clock.h"

#include <SDL.h>

namespace {
TClockSource CurrentSource = nullptr;
}

std::uint32_t timeGetTime() {
    if (CurrentSource) return CurrentSource();
    // Keeping the low 32 bits makes 4294967296 read as 0.
    return static_cast<std::uint32_t>(SDL_GetTicks64());
}

void SetClockSource(TClockSource source) {
    CurrentSource = source;
}
