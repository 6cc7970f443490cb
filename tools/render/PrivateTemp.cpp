#include "PrivateTemp.h"

#include "sys/Paths.h"

PrivateTemp::PrivateTemp() : FDir(TempDirectory(), "vortane-render-") {
    if (!FDir.Ok()) return;
    // Every place the start-up may put its payload files, a fallback for a temporary directory
    // mounted noexec included, is inside this one.
    for (const char* variable : {"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
        SetEnvironment(variable, FDir.Path());
}
