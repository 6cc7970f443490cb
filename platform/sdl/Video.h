// SDL's video as the platform's own sources share it: starting it, whether anyone can see it,
// the display's start-up error, and the SDL objects behind the toolkit's handles. Only the
// platform's sources include this; the rest of the program sees no SDL type.
#pragma once

#include <SDL.h>

#include <string>

#include "toolkit/Forms.h"

// Starts SDL's video once. A headless driver (one that shows nothing: dummy, offscreen, evdev)
// runs only where SDL_VIDEODRIVER asks for it; otherwise the display drivers are tried in SDL's
// order and, failing all, there is no display. Raises EDirectDrawError; EAbort when it fails
// again as it did the last time, which was reported then.
void StartVideo();

// True when a person can see what video shows: no headless driver asked for or running, and a
// display to show it on.
bool VideoReachesScreen();

// The display's start-up error, "<what> (<reason>: <SDL's error>) cannot be initialized",
// always carrying what SDL last said.
[[noreturn]] void CannotInitialize(const char* what, const std::string& reason = {});

// The SDL window behind a form's handle; nullptr for 0 or a window that is gone.
inline SDL_Window* WindowOf(HWND handle) {
    return handle ? SDL_GetWindowFromID(handle) : nullptr;
}

// The application's icon; nullptr when it has none.
SDL_Surface* ApplicationIcon();
