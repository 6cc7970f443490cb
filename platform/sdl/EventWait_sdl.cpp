/*
 * Waits through SDL itself, with no limit when timeoutMs is negative.
 */
#include "sdl/EventWait.h"

int WaitSdlEvent(SDL_Event* event, int timeoutMs) {
    return timeoutMs < 0 ? SDL_WaitEvent(event) : SDL_WaitEventTimeout(event, timeoutMs);
}
