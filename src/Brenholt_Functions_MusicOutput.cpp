// Starting and stopping the music, the same wherever the intro runs.
#include "BASSMOD_Dynamic.h"
#include "Brenholt_Functions.h"
#include "IntroMusic.h"
#include "MusicOutput.h"
#include "sys/Diagnostics.h"

bool MusicTried = false;

void NoteMusicTried(const std::string& Dir, const std::string& LibName,
                    const std::string& ModulePath) {
    MusicTried = true;
    ModuleFilePath = ModulePath;
    LibFilePath = Dir + LibName;
}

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

bool PlayLoadedMusic() {
    BASSMOD_MusicPlay();
    MusicActive = true;
    return MusicActive;
}

void StopMusic() {
    if (!MusicTried) return;
    // Unloading nulls every pointer: a second stop must find nothing to do.
    MusicTried = false;
    MusicActive = false;
    // Whatever the start got to: a library that was bound is released, as after playing.
    if (MusicLibHandle != nullptr) {
        BASSMOD_MusicFree();
        BASSMOD_Free();
    }
    UnloadMusicLibrary();
    DeleteTempFiles();
}
