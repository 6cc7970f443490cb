// Run-time binding of the music library: one pointer per export, filled from the library file
// by LoadMusicLibrary.
#pragma once

#include <string>

#if defined(VORTANE_BASSMOD_H) && !defined(BASSMOD_NO_PROTOTYPES)
#error "bassmod.h was included with its prototypes; they clash with the pointers declared here"
#endif
#define BASSMOD_NO_PROTOTYPES
#include "bassmod.h"

#include "sys/LoadLib.h"

// The bound library, nullptr while none is.
extern TLibHandle MusicLibHandle;

// One pointer per export the intro binds, named as the export.
#define VORTANE_DECLARE_SLOT(type, name, params, args) extern type(*BASSMOD_##name) params;
BASSMOD_EXPORTS(VORTANE_DECLARE_SLOT)
#undef VORTANE_DECLARE_SLOT

// Binds the library at Dir + "/" + FileName ("/" left out when Dir ends in one or is empty).
// All pointers or none: a library lacking one export is released again. While bound its file
// counts as in use (LoadLib.h). True when bound,
// also when a library was bound already (then nothing changes). Why it failed goes to the
// diagnostic log only (VORTANE_DEBUG=1).
bool LoadMusicLibrary(const std::string& Dir, const std::string& FileName);
// Frees the module (when MusicFree is bound), releases the library and sets every pointer back
// to nullptr, so a late call cannot jump into unloaded code.
void UnloadMusicLibrary();
