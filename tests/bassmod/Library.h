// The music library as the intro binds it: dlopen of the built shared object and dlsym of each
// export. Loaded once per process and never closed.
#pragma once

#include "bassmod.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "ScopedEnv.h"

namespace bassmod_test {

#define BASSMOD_TEST_EXPORTS(X)                                                                    \
    X(GetVersion)                                                                                  \
    X(ErrorGetCode)                                                                                \
    X(GetDeviceDescription)                                                                        \
    X(Init)                                                                                        \
    X(Free)                                                                                        \
    X(GetCPU)                                                                                      \
    X(GetVolume)                                                                                   \
    X(SetVolume)                                                                                   \
    X(MusicLoad)                                                                                   \
    X(MusicFree)                                                                                   \
    X(MusicGetName)                                                                                \
    X(MusicGetLength)                                                                              \
    X(MusicPlay)                                                                                   \
    X(MusicPlayEx)                                                                                 \
    X(MusicIsActive)                                                                               \
    X(MusicStop)                                                                                   \
    X(MusicPause)                                                                                  \
    X(MusicSetPosition)                                                                            \
    X(MusicGetPosition)                                                                            \
    X(MusicSetAmplify)                                                                             \
    X(MusicSetPanSep)                                                                              \
    X(MusicSetPositionScaler)                                                                      \
    X(MusicSetSync)                                                                                \
    X(MusicRemoveSync)

struct Library {
#define BASSMOD_TEST_POINTER(name) decltype(&BASSMOD_##name) name = nullptr;
    BASSMOD_TEST_EXPORTS(BASSMOD_TEST_POINTER)
#undef BASSMOD_TEST_POINTER
};

// The bound library; a missing file or export fails the calling test.
const Library& library();

} // namespace bassmod_test
