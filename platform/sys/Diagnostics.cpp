#include "sys/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/Machine.h"

// Read each time: a look-up in the environment costs nothing beside a frame.
bool DiagnosticsWanted() {
    const char* value = std::getenv("VORTANE_DEBUG");
    return value && std::strcmp(value, "1") == 0;
}

void Diagnose(const char* format, ...) {
    if (!DiagnosticsWanted()) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s: %s\n", ProgramName(), line);
}
