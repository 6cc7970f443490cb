/*
 * Binds the music library at run time through one function pointer per BASSMOD_EXPORTS entry. The
 * same list is expanded to define, name, assign and clear the pointers, so these cannot drift
 * apart. Loading sets all of them or none, and MusicLibHandle last; unloading resets both.
 */
#include "BASSMOD_Dynamic.h"

#include <cstddef>

#include "sys/Diagnostics.h"
#include "sys/Paths.h"

TLibHandle MusicLibHandle = nullptr;

#define VORTANE_DEFINE_SLOT(type, name, params, args) type(*BASSMOD_##name) params = nullptr;
BASSMOD_EXPORTS(VORTANE_DEFINE_SLOT)
#undef VORTANE_DEFINE_SLOT

namespace {
void ClearSlots() {
#define VORTANE_CLEAR_SLOT(type, name, params, args) BASSMOD_##name = nullptr;
    BASSMOD_EXPORTS(VORTANE_CLEAR_SLOT)
#undef VORTANE_CLEAR_SLOT
}
} // namespace

bool LoadMusicLibrary(const std::string& Dir, const std::string& FileName) {
    // A repeated call succeeds without looking at Dir or FileName, so another library needs an
    // unload first.
    if (MusicLibHandle != nullptr) return true;

    const std::string path = IncludeTrailingPathDelimiter(Dir) + FileName;

    // The intro plays without music when this fails; the reason goes to the diagnostic log.
    TLibHandle library = LoadLibraryFile(path);
    if (library == nullptr) {
        Diagnose("no music: %s", LibraryError().c_str());
        return false;
    }

#define VORTANE_SLOT_NAME(type, name, params, args) "BASSMOD_" #name,
    static const char* const names[] = {BASSMOD_EXPORTS(VORTANE_SLOT_NAME)};
#undef VORTANE_SLOT_NAME
    constexpr std::size_t count = sizeof(names) / sizeof(names[0]);

    // Looked up completely before any pointer is set, so a rejected library leaves none behind.
    void* found[count];
    for (std::size_t i = 0; i < count; ++i) {
        found[i] = LibraryFunction(library, names[i]);
        if (found[i] == nullptr) {
            Diagnose("no music: %s", LibraryError().c_str());
            ReleaseLibrary(library);
            return false;
        }
    }

    // Both expansions follow list order, so the third entry takes found[2], looked up under
    // names[2].
    std::size_t next = 0;
#define VORTANE_ASSIGN_SLOT(type, name, params, args)                                              \
    BASSMOD_##name = reinterpret_cast<decltype(BASSMOD_##name)>(found[next++]);
    BASSMOD_EXPORTS(VORTANE_ASSIGN_SLOT)
#undef VORTANE_ASSIGN_SLOT

    MusicLibHandle = library;
    return true;
}

void UnloadMusicLibrary() {
    if (MusicLibHandle == nullptr) return;
    // Must come before the release: the function's code lies in the library.
    if (BASSMOD_MusicFree != nullptr) BASSMOD_MusicFree();
    ReleaseLibrary(MusicLibHandle);
    MusicLibHandle = nullptr;
    // Leaves no pointer into the released library, and a later load starts from null again.
    ClearSlots();
}
