#include "BASSMOD_Dynamic.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstddef>

// Every export the intro binds, in the order they are looked up (MusicGetName is not used).
#define VORTANE_BASSMOD_SLOTS(X)                                                                   \
    X(BASSMOD_GetVersion)                                                                          \
    X(BASSMOD_GetDeviceDescription)                                                                \
    X(BASSMOD_ErrorGetCode)                                                                        \
    X(BASSMOD_Init)                                                                                \
    X(BASSMOD_Free)                                                                                \
    X(BASSMOD_GetCPU)                                                                              \
    X(BASSMOD_GetVolume)                                                                           \
    X(BASSMOD_SetVolume)                                                                           \
    X(BASSMOD_MusicLoad)                                                                           \
    X(BASSMOD_MusicFree)                                                                           \
    X(BASSMOD_MusicPlay)                                                                           \
    X(BASSMOD_MusicPlayEx)                                                                         \
    X(BASSMOD_MusicSetAmplify)                                                                     \
    X(BASSMOD_MusicSetPanSep)                                                                      \
    X(BASSMOD_MusicSetPositionScaler)                                                              \
    X(BASSMOD_MusicIsActive)                                                                       \
    X(BASSMOD_MusicStop)                                                                           \
    X(BASSMOD_MusicPause)                                                                          \
    X(BASSMOD_MusicGetLength)                                                                      \
    X(BASSMOD_MusicSetPosition)                                                                    \
    X(BASSMOD_MusicGetPosition)                                                                    \
    X(BASSMOD_MusicSetSync)                                                                        \
    X(BASSMOD_MusicRemoveSync)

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

#define VORTANE_DEFINE_SLOT(name) decltype(name) name = nullptr;
VORTANE_BASSMOD_SLOTS(VORTANE_DEFINE_SLOT)
#undef VORTANE_DEFINE_SLOT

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

#define VORTANE_SLOT_NAME(name) #name,
    static const char* const names[] = {VORTANE_BASSMOD_SLOTS(VORTANE_SLOT_NAME)};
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
#define VORTANE_ASSIGN_SLOT(name) name = reinterpret_cast<decltype(name)>(found[next++]);
    VORTANE_BASSMOD_SLOTS(VORTANE_ASSIGN_SLOT)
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
}
