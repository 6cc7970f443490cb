// Payload files and music control of the intro.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "Application.h"
#include "BASSMOD_Dynamic.h"
#include "Brenholt_Functions.h"
#include "Classes.h"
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

// The payload directory must be a real directory of ours that no one else can enter: the
// library file in it is loaded and run, so no other user may plant or swap anything there.
bool IsPrivateDirectory(const std::string& dir) {
    struct stat info {};
    return ::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::string DirectoryOf(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return fileName.substr(0, slash);
}

void DeleteIfFile(const std::string& path) {
    if (path.empty()) return;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
}

} // namespace

// No length limit of our own: a path too long for the system fails on creation of the file.
std::string GetTempDirectory() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string base = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    const std::string dir = base + "/vortane-" + std::to_string(::geteuid()) + "/";
    // An existing entry is left as it is; SaveDataToFile refuses it unless it is private.
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

void SaveDataToFile(const std::string& FileName, const std::uint8_t* Data, std::size_t Size) {
    if (!IsPrivateDirectory(DirectoryOf(FileName))) throw FileCreateError(FileName);
    TMemoryStream stream;
    for (std::size_t i = 0; i < Size; ++i)
        stream.Write(&Data[i], 1);
    stream.SaveToFile(FileName);
    Application.ProcessMessages();
}

void DeleteTempFiles() {
    DeleteIfFile(ModuleFilePath);
    DeleteIfFile(LibFilePath);
}

bool StartMusic(const std::string& Dir, const std::string& LibName, const std::string& ModulePath) {
    if (!LoadMusicLibrary(Dir, LibName)) {
        UnloadMusicLibrary();
        return false;
    }
    // A wrong version or no output still goes on to the load, which then fails by itself.
    if (BASSMOD_GetVersion() != RequiredLibraryVersion) {
        BASSMOD_Free();
    } else if (BASSMOD_Init(-1, 44100, 0) == 0) {
        BASSMOD_Free();
    }
    if (BASSMOD_MusicLoad(0, ModulePath.c_str(), 0, 0, ModuleFlags) == 0) return false;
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
