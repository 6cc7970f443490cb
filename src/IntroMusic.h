// How the intro plays its music: stated once for everything that must sound as the intro does
// (the intro itself, the renderer's offline mix, modwav).
#pragma once

#include "bassmod.h"

// The only library version the intro opens the output with: 7.0.
constexpr BASSMOD_DWORD IntroLibraryVersion = 0x00070000;
// The output rate the intro asks the library for, in Hz.
constexpr int IntroMusicRate = 44100;
// Ramping, looping, and position reset on stop: 261.
constexpr BASSMOD_DWORD IntroModuleFlags =
    BASSMOD_FLAG_RAMP | BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET;
static_assert(IntroModuleFlags == 261);
