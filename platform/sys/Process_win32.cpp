// What the program sets up about its own process on Windows before anything else runs.
#include "sys/Process.h"

#include "sys/Text_win32.h"

namespace {

// DLLs loaded by name come from System32 only: SDL's at run time (Direct3D, DXGI, DirectSound,
// XInput, shcore...) and the delay-loaded version.dll and winmm.dll (cmake/windows.cmake). Left
// to the default search, each name is looked for first in the folder the program sits in,
// often Downloads, where anyone's dxgi.dll would run as part of the intro. The music library is
// loaded by full path with its own search flags and is not affected.
void LockDllSearch() {
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        // Without it (no such call before Windows 8): at least not the current directory.
        SetDllDirectoryW(L"");
    }
}

// Before every other static initializer of the program: the clock's asks winmm for its 1 ms
// timer resolution, and that first call loads winmm.
struct TDllSearchLock {
    TDllSearchLock() { LockDllSearch(); }
};
__attribute__((init_priority(101))) TDllSearchLock DllSearchLock;

} // namespace

void PrepareProcess() {
    LockDllSearch(); // done already; kept here, where a reader looks for the entry's set-up
}

// Windows gives a process handles enough; a library load never fails for want of them.
bool DescriptorsExhausted() {
    return false;
}
