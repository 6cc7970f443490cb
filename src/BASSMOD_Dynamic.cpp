#include "BASSMOD_Dynamic.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstddef>

void* MusicLibHandle = nullptr;

namespace {
// Held, with a shared lock, while the library is bound: the file is in use, and a second copy
// of the intro must not rewrite the code this one has mapped.
int MusicLibLock = -1;

void ReleaseLock() {
    if (MusicLibLock >= 0) ::close(MusicLibLock);
    MusicLibLock = -1;
}
} // namespace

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
    if (MusicLibHandle != nullptr) return true;

    std::string path = Dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += FileName;

    MusicLibLock = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (MusicLibLock >= 0) ::flock(MusicLibLock, LOCK_SH);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ::dlerror(); // the intro plays without music; the reason is not reported
        ReleaseLock();
        return false;
    }

#define VORTANE_SLOT_NAME(type, name, params, args) "BASSMOD_" #name,
    static const char* const names[] = {BASSMOD_EXPORTS(VORTANE_SLOT_NAME)};
#undef VORTANE_SLOT_NAME
    constexpr std::size_t count = sizeof(names) / sizeof(names[0]);

    // Looked up completely before any pointer is set, so a rejected library leaves none behind.
    void* found[count];
    for (std::size_t i = 0; i < count; ++i) {
        found[i] = ::dlsym(handle, names[i]);
        if (found[i] == nullptr) {
            ::dlerror();
            ::dlclose(handle);
            ReleaseLock();
            return false;
        }
    }

    std::size_t next = 0;
#define VORTANE_ASSIGN_SLOT(type, name, params, args)                                              \
    BASSMOD_##name = reinterpret_cast<decltype(BASSMOD_##name)>(found[next++]);
    BASSMOD_EXPORTS(VORTANE_ASSIGN_SLOT)
#undef VORTANE_ASSIGN_SLOT

    MusicLibHandle = handle;
    return true;
}

void UnloadMusicLibrary() {
    if (MusicLibHandle == nullptr) return;
    if (BASSMOD_MusicFree != nullptr) BASSMOD_MusicFree();
    ::dlclose(MusicLibHandle);
    ReleaseLock();
    MusicLibHandle = nullptr;
    ClearSlots();
}
