// The event wait between two ticks, one file per OS: SDL's own where it wakes up on time, a
// wait of the system's own where it does not (Windows).
#pragma once

#include <SDL.h>

// Waits until an event arrives (1, the event in *event) or timeoutMs milliseconds have passed
// (0); timeoutMs < 0 waits for an event however long it takes.
int WaitSdlEvent(SDL_Event* event, int timeoutMs);
