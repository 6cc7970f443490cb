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
