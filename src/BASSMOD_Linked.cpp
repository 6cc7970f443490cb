// The binding of the music library where it is linked into the program (the web page): the
// same pointers as the run-time binding, each set to the linked function of its name. There is
// no file to load, so Dir and FileName are not looked at and binding always succeeds.
#include "BASSMOD_Dynamic.h"

#include "bassmod_linked.h"

// No loader exists here: the handle of the linked library only says "bound".
struct TLoadedLibrary {};

namespace {
TLoadedLibrary LinkedLibrary;
} // namespace

TLibHandle MusicLibHandle = nullptr;

#define VORTANE_DEFINE_SLOT(type, name, params, args) type(*BASSMOD_##name) params = nullptr;
BASSMOD_EXPORTS(VORTANE_DEFINE_SLOT)
#undef VORTANE_DEFINE_SLOT

bool LoadMusicLibrary(const std::string&, const std::string&) {
    if (MusicLibHandle != nullptr) return true;
#define VORTANE_BIND_SLOT(type, name, params, args) BASSMOD_##name = &bassmod::linked::name;
    BASSMOD_EXPORTS(VORTANE_BIND_SLOT)
#undef VORTANE_BIND_SLOT
    MusicLibHandle = &LinkedLibrary;
    return true;
}

void UnloadMusicLibrary() {
    if (MusicLibHandle == nullptr) return;
    if (BASSMOD_MusicFree != nullptr) BASSMOD_MusicFree();
    MusicLibHandle = nullptr;
#define VORTANE_CLEAR_SLOT(type, name, params, args) BASSMOD_##name = nullptr;
    BASSMOD_EXPORTS(VORTANE_CLEAR_SLOT)
#undef VORTANE_CLEAR_SLOT
}
