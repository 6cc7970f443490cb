// Payload files and music control of the intro.
#include <cstdio>
#include <cstdlib>

#include "BASSMOD_Dynamic.h"
#include "Brenholt_Functions.h"
#include "Classes.h"
#include "Messages.h"
#include "PrivateDir.h"
#include "SysUtils.h"

std::string LibraryFileName = "BassMod.DLL";
std::string ModuleFileName = "Module.MOD";

bool MusicActive = false;
std::string ModuleFilePath;
std::string LibFilePath;

namespace {

// The only library version the intro opens the output with: 7.0.
constexpr BASSMOD_DWORD RequiredLibraryVersion = 0x00070000;
constexpr BASSMOD_DWORD ModuleFlags =
    BASSMOD_FLAG_RAMP | BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET; // 261

// The payload directory, held open from start-up to the end: the library file in it is loaded
// and run, so the files are written, loaded and deleted through this one checked directory,
// never again through its path, which another user could have swapped meanwhile.
TPrivateDir PayloadDir;
// The directory under the temporary directory that PayloadDir was chosen for.
std::string PayloadDirChosenFor;

std::string DirectoryOf(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    return slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
}

std::string NameOf(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// The payload directory if dir names it, else dir opened now (nullptr when it is not private).
const TPrivateDir* OpenDirectory(const std::string& dir, TPrivateDir& other) {
    if (PayloadDir.IsOpen() && dir == PayloadDir.Path()) return &PayloadDir;
    return other.Open(dir, false) ? &other : nullptr;
}

std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : "";
}

// Where the payloads go when the temporary directory does not let the library be run.
bool OpenFallbackDirectory() {
    const std::string runtime = AbsoluteVariable("XDG_RUNTIME_DIR");
    if (!runtime.empty() && PayloadDir.Open(runtime + "/vortane/") && !PayloadDir.NoExec())
        return true;
    std::string cache = AbsoluteVariable("XDG_CACHE_HOME");
    if (cache.empty() && !AbsoluteVariable("HOME").empty())
        cache = AbsoluteVariable("HOME") + "/.cache";
    if (!cache.empty() && PayloadDir.Open(cache + "/vortane/", true, true) && !PayloadDir.NoExec())
        return true;
    PayloadDir.Close();
    return false;
}

} // namespace

// No length limit of our own: a path too long for the system fails on creation of the file.
std::string GetTempDirectory() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string base = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    const std::string dir = base + "/vortane-" + std::to_string(CurrentUserId()) + "/";
    if (dir == PayloadDirChosenFor && PayloadDir.StillPrivate()) return PayloadDir.Path();

    PayloadDirChosenFor = dir;
    // Not private: the payload files are refused when they are written.
    if (!PayloadDir.Open(dir) || !PayloadDir.NoExec()) return dir;
    if (OpenFallbackDirectory()) return PayloadDir.Path();
    PayloadDir.Open(dir);
    std::fprintf(stderr,
                 "vortane: %s is on a file system mounted noexec, and neither "
                 "$XDG_RUNTIME_DIR/vortane/ nor the cache directory's vortane/ can take its "
                 "place: the music library cannot be loaded, the intro plays without music\n",
                 dir.c_str());
    return dir;
}

void SaveDataToFile(const std::string& FileName, const std::uint8_t* Data, std::size_t Size) {
    TMemoryStream stream;
    for (std::size_t i = 0; i < Size; ++i)
        stream.Write(&Data[i], 1);
    TPrivateDir other;
    const TPrivateDir* dir = OpenDirectory(DirectoryOf(FileName), other);
    if (dir == nullptr) throw FileCreateError(FileName);
    dir->SaveFile(NameOf(FileName), stream.Memory(), stream.Size());
    ProcessWaitingMessages();
}

void DeleteTempFiles() {
    for (const std::string* path : {&ModuleFilePath, &LibFilePath}) {
        if (PayloadDir.IsOpen() && DirectoryOf(*path) == PayloadDir.Path())
            PayloadDir.DeleteFile(NameOf(*path));
        else
            DeleteRegularFile(*path);
    }
}

bool StartMusic(const std::string& Dir, const std::string& LibName, const std::string& ModulePath) {
    // Through the directory the files were written to, checked once more: whatever has been
    // put at its path since cannot hand the intro another library or module.
    TPrivateDir other;
    const TPrivateDir* dir = OpenDirectory(Dir, other);
    if (dir == nullptr || !dir->StillPrivate() || !LoadMusicLibrary(dir->Through(), LibName)) {
        UnloadMusicLibrary();
        return false;
    }
    // A wrong version or no output still goes on to the load, which then fails by itself.
    if (BASSMOD_GetVersion() != RequiredLibraryVersion) {
        BASSMOD_Free();
    } else if (BASSMOD_Init(-1, 44100, 0) == 0) {
        BASSMOD_Free();
    }
    const std::string module =
        DirectoryOf(ModulePath) == dir->Path() ? dir->Through(NameOf(ModulePath)) : ModulePath;
    if (BASSMOD_MusicLoad(0, module.c_str(), 0, 0, ModuleFlags) == 0) return false;
    BASSMOD_MusicPlay();
    MusicActive = true;
    ModuleFilePath = ModulePath;
    LibFilePath = Dir + LibName;
    return MusicActive;
}

void StopMusic() {
    if (!MusicActive) return;
    BASSMOD_MusicFree();
    BASSMOD_Free();
    UnloadMusicLibrary();
    DeleteTempFiles();
}
