// Starting and stopping the music, the same wherever the intro runs.
#include "BASSMOD_Dynamic.h"
#include "Brenholt_Functions.h"
#include "IntroMusic.h"
#include "MusicOutput.h"
#include "sys/Diagnostics.h"

void OpenMusicOutput() {
    // The library is asked for its reasons only when they are to be told.
    const BASSMOD_DWORD version = BASSMOD_GetVersion();
    if (version != IntroLibraryVersion) {
        Diagnose("no music output: library version %#x, not %#x", version, IntroLibraryVersion);
        BASSMOD_Free();
    } else if (BASSMOD_Init(-1, IntroMusicRate, 0) == 0) {
        if (DiagnosticsWanted())
            Diagnose("no music output: BASSMOD_Init error %d", BASSMOD_ErrorGetCode());
        BASSMOD_Free();
    }
}

bool PlayLoadedMusic(const std::string& Dir, const std::string& LibName,
                     const std::string& ModulePath) {
    BASSMOD_MusicPlay();
    MusicActive = true;
    ModuleFilePath = ModulePath;
    LibFilePath = Dir + LibName;
    return MusicActive;
}

void StopMusic() {
    if (!MusicActive) return;
    // Unloading nulls every pointer: a second stop must find nothing to do.
    MusicActive = false;
    BASSMOD_MusicFree();
    BASSMOD_Free();
    UnloadMusicLibrary();
    DeleteTempFiles();
}
