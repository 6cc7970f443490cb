// What the program sets up about its own process on Windows before anything else runs.
#include "sys/Process.h"

#include "sys/Text_win32.h"

// DLLs loaded at run time (SDL's Direct3D, DXGI, DirectSound, XInput, shcore...) come from
// System32 only. Left to the default search, each name is looked for first in the folder the
// program sits in, often Downloads, where anyone's dxgi.dll would be run as part of the intro.
// The music library is loaded by full path with its own search flags and is not affected.
void PrepareProcess() {
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        // Without it (no such call before Windows 8): at least not the current directory.
        SetDllDirectoryW(L"");
    }
}

// Windows gives a process handles enough; a library load never fails for want of them.
bool DescriptorsExhausted() {
    return false;
}
