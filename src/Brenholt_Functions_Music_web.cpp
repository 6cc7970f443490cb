// Payload files and music control of the intro in a web page. A page has no files of its own
// and the music library is linked in, so nothing is written or deleted: the payloads stay in
// the program, the library is bound to its linked functions and the module is played from the
// program's own copy. The calls, their order and their silent failures are the desktop's.
#include "Assets.h"
#include "BASSMOD_Dynamic.h"
#include "Brenholt_Functions.h"
#include "IntroMusic.h"
#include "MusicOutput.h"
#include "sys/Diagnostics.h"
#include "toolkit/Messages.h"

std::string LibraryFileName = "BassMod.DLL";
std::string ModuleFileName = "Module.MOD";

bool MusicActive = false;
std::string ModuleFilePath;
std::string LibFilePath;

// The library is part of the program here: there is no image of it to write.
const std::uint8_t LibraryImage[] = {0};
const std::size_t LibraryImage_Size = 0;

std::string GetTempDirectory() {
    return "/";
}

void SaveDataToFile(const std::string&, const std::uint8_t*, std::size_t) {
    ProcessWaitingMessages();
}

void DeleteTempFiles() {}

bool StartMusic(const std::string& Dir, const std::string& LibName, const std::string& ModulePath) {
    NoteMusicTried(Dir, LibName, ModulePath);
    if (!LoadMusicLibrary(Dir, LibName)) {
        UnloadMusicLibrary();
        return false;
    }
    OpenMusicOutput();
    if (BASSMOD_MusicLoad(1, ModuleImage, 0, static_cast<BASSMOD_DWORD>(ModuleImage_Size),
                          IntroModuleFlags) == 0) {
        Diagnose("no music: BASSMOD_MusicLoad error %d", BASSMOD_ErrorGetCode());
        return false;
    }
    return PlayLoadedMusic();
}
