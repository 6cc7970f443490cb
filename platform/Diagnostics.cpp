/*
 * Reads the debug switch from the environment, formats lines for stderr and turns two system
 * clocks into seconds.
 */
#include "Diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

bool DiagnosticsWanted() {
    // Worked out on the first call and kept, so later changes to the variable have no effect; only
    // exactly "1" counts as on.
    static const bool wanted = [] {
        const char* value = std::getenv("VORTANE_DEBUG");
        return value && std::strcmp(value, "1") == 0;
    }();
    return wanted;
}

void Diagnose(const char* format, ...) {
    if (!DiagnosticsWanted()) return;
    char line[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters plus the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line);
}

namespace {
double SecondsOf(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
} // namespace

double MonotonicSeconds() {
    return SecondsOf(CLOCK_MONOTONIC);
}

double ProcessorSeconds() {
    return SecondsOf(CLOCK_PROCESS_CPUTIME_ID);
}
