// Payload files and music control of the intro.
#include <cstdio>

#include "BASSMOD_Dynamic.h"
#include "Brenholt_Functions.h"
#include "IntroMusic.h"
#include "MusicOutput.h"
#include "sys/Diagnostics.h"
#include "sys/Paths.h"
#include "sys/PrivateDir.h"
#include "sys/Process.h"
#include "toolkit/Classes.h"
#include "toolkit/Messages.h"
#include "toolkit/SysUtils.h"

std::string LibraryFileName = "BassMod.DLL";
std::string ModuleFileName = "Module.MOD";

bool MusicActive = false;
std::string ModuleFilePath;
std::string LibFilePath;

namespace {

// The payload directory, held open from start-up to the end: the library file in it is loaded
// and run, so the files are written, loaded and deleted through this one checked directory,
// never again through its path, which another user could have swapped meanwhile.
TPrivateDir PayloadDir;
// The directory under the temporary directory that PayloadDir was chosen for, and why it could
// not be opened or made, when it could not.
std::string PayloadDirChosenFor;
std::string PayloadDirRefusal;

// The payload directory if dir names it, else dir opened now (nullptr when it is not private;
// refusal then says why).
const TPrivateDir* OpenDirectory(const std::string& dir, TPrivateDir& other,
                                 std::string* refusal = nullptr) {
    if (PayloadDir.IsOpen() && dir == PayloadDir.Path()) return &PayloadDir;
    if (other.Open(dir, false)) return &other;
    if (refusal != nullptr)
        *refusal = !PayloadDirRefusal.empty() && dir == PayloadDirChosenFor ? PayloadDirRefusal
                                                                            : other.Refusal();
    return nullptr;
}

// Where the payloads go when the temporary directory does not let the library be run.
bool OpenFallbackDirectory() {
    const std::string runtime = RuntimeDirectory();
    if (!runtime.empty() && PayloadDir.Open(DirectoryIn(runtime, "vortane")) &&
        !PayloadDir.NoExec())
        return true;
    const std::string cache = CacheDirectory();
    if (!cache.empty() && PayloadDir.Open(DirectoryIn(cache, "vortane"), true, true) &&
        !PayloadDir.NoExec())
        return true;
    PayloadDir.Close();
    return false;
}

// The one cause of a silent intro that the user made and can undo, told as noexec is.
void SayIfOutOfDescriptors() {
    if (DescriptorsExhausted())
        std::fprintf(stderr,
                     "vortane: too few file descriptors left (ulimit -n): the music library "
                     "cannot open its files, the intro plays without music\n");
}

} // namespace

std::string GetTempDirectory() {
    const std::string dir = DirectoryIn(TempDirectory(), UserTagged("vortane"));
    if (dir == PayloadDirChosenFor && PayloadDir.StillPrivate()) return PayloadDir.Path();

    PayloadDirChosenFor = dir;
    PayloadDirRefusal.clear();
    // Not private: the payload files are refused, with the reason, when they are written.
    if (!PayloadDir.Open(dir)) {
        PayloadDirRefusal = PayloadDir.Refusal();
        return dir;
    }
    if (!PayloadDir.NoExec()) return dir;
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
    std::string reason;
    const TPrivateDir* dir = OpenDirectory(ExtractFilePath(FileName), other, &reason);
    if (dir == nullptr) throw FileCreateError(FileName, reason);
    switch (dir->SaveFile(ExtractFileName(FileName), stream.Memory(), stream.Size(), &reason)) {
    case TSaveResult::Saved:
        break;
    case TSaveResult::CannotCreate:
        throw FileCreateError(FileName, reason);
    case TSaveResult::WriteFailed:
        // Which file, and the system's reason ("No space left on device", "File too large").
        throw EWriteError(reason.empty() ? "Stream-Write-Fehler"
                                         : Format("Stream-Write-Fehler: %s: %s", FileName.c_str(),
                                                  reason.c_str()));
    }
    ProcessWaitingMessages();
}

void DeleteTempFiles() {
    for (const std::string* path : {&ModuleFilePath, &LibFilePath}) {
        if (PayloadDir.IsOpen() && ExtractFilePath(*path) == PayloadDir.Path())
            PayloadDir.DeleteFile(ExtractFileName(*path));
        else
            DeleteRegularFile(*path);
    }
}

bool StartMusic(const std::string& Dir, const std::string& LibName, const std::string& ModulePath) {
    NoteMusicTried(Dir, LibName, ModulePath);
    // Through the directory the files were written to, checked once more: whatever has been
    // put at its path since cannot hand the intro another library or module.
    TPrivateDir other;
    const TPrivateDir* dir = OpenDirectory(Dir, other);
    if (dir == nullptr || !dir->StillPrivate()) {
        Diagnose("no music: %s is not a private directory", Dir.c_str());
        UnloadMusicLibrary();
        return false;
    }
    if (!LoadMusicLibrary(dir->Through(), LibName)) {
        SayIfOutOfDescriptors();
        UnloadMusicLibrary();
        return false;
    }
    OpenMusicOutput();
    const std::string module = ExtractFilePath(ModulePath) == dir->Path()
                                   ? dir->Through(ExtractFileName(ModulePath))
                                   : ModulePath;
    if (BASSMOD_MusicLoad(0, module.c_str(), 0, 0, IntroModuleFlags) == 0) {
        SayIfOutOfDescriptors();
        if (DiagnosticsWanted())
            Diagnose("no music: BASSMOD_MusicLoad error %d", BASSMOD_ErrorGetCode());
        return false;
    }
    return PlayLoadedMusic();
}
