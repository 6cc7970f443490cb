// Diagnostic lines on stderr, only when the environment asks for them (VORTANE_DEBUG=1): what
// the program chose for the machine, how long things took, and why something it could go on
// without (the music) is missing. Silent otherwise.
#pragma once

#include "sys/Clock.h"

bool DiagnosticsWanted();

// One line, prefixed with the program's name; nothing unless DiagnosticsWanted().
void Diagnose(const char* format, ...) __attribute__((format(printf, 1, 2)));
