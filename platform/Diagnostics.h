// Diagnostic lines on stderr, only when the environment asks for them (VORTANE_DEBUG=1): what
// the program chose for the machine and how long things took. Silent otherwise.
#pragma once

bool DiagnosticsWanted();

// One line, prefixed with the program's name; nothing unless DiagnosticsWanted().
void Diagnose(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Monotonic seconds and the process's own processor seconds, for the timings.
double MonotonicSeconds();
double ProcessorSeconds();
