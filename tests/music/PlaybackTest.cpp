#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BASSMOD_Dynamic.h"
#include "Brenholt_Functions.h"
#include "MusicTestSupport.h"

namespace {

using Calls = std::vector<std::string>;

bool IsLoaded(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
}

// Names of the entries deleted from a directory, in order.
class TDeleteWatch {
  public:
    explicit TDeleteWatch(const std::string& dir) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(FFd, dir.c_str(), IN_DELETE);
    }
    ~TDeleteWatch() { ::close(FFd); }
    std::vector<std::string> Deleted() const {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(FFd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) names.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

  private:
    int FFd;
};

// The intro's way: both payloads written to the private directory, the music started there.
class Playback : public ::testing::Test {
  protected:
    void SetUp() override { Prepare(FAKE_BASSMOD_PATH); }
    void TearDown() override { ResetMusicUnit(); }

    void Prepare(const std::string& librarySource) {
        ResetMusicUnit();
        ::unlink(LogPath.c_str());
        const std::string library = ReadFile(librarySource).value();
        SaveDataToFile(LibPath, reinterpret_cast<const std::uint8_t*>(library.data()),
                       library.size());
        const std::string module = "M.K.module";
        SaveDataToFile(ModulePath, reinterpret_cast<const std::uint8_t*>(module.data()),
                       module.size());
    }

    // The calls the library recorded since the last look. A path through a held directory
    // descriptor is written "<held>/".
    Calls TakeCalls() {
        Calls calls;
        std::istringstream lines(ReadFile(LogPath).value_or(""));
        static const std::regex held("/proc/self/fd/[0-9]+/");
        for (std::string line; std::getline(lines, line);)
            calls.push_back(std::regex_replace(line, held, "<held>/"));
        ::unlink(LogPath.c_str());
        return calls;
    }

    TTempDir Base;
    ScopedEnv Tmp{"TMPDIR", Base.Path().c_str()};
    const std::string LogPath = Base.Path() + "/calls.log";
    ScopedEnv Log{"FAKE_BASSMOD_LOG", LogPath.c_str()};
    const std::string Dir = GetTempDirectory();
    const std::string LibPath = Dir + LibraryFileName;
    const std::string ModulePath = Dir + ModuleFileName;
    // The module is read through the directory it was written to.
    const std::string Load = "MusicLoad(0,<held>/" + ModuleFileName + ",0,0,261)";
};

TEST_F(Playback, StartAndStopAsTheLibraryAnswers) {
    struct Case {
        const char* name;
        const char* version; // what the library answers; nullptr: its defaults (7.0, success)
        const char* init;
        const char* load;
        bool plays;
        Calls start; // "load" stands for the module load call
    };
    const Case cases[] = {
        {"normal",
         nullptr,
         nullptr,
         nullptr,
         true,
         {"GetVersion()", "Init(-1,44100,0)", "load", "MusicPlay()"}},
        {"other version",
         "0x00060000",
         nullptr,
         nullptr,
         true,
         {"GetVersion()", "Free()", "load", "MusicPlay()"}},
        {"no output",
         nullptr,
         "0",
         nullptr,
         true,
         {"GetVersion()", "Init(-1,44100,0)", "Free()", "load", "MusicPlay()"}},
        {"module refused",
         nullptr,
         nullptr,
         "0",
         false,
         {"GetVersion()", "Init(-1,44100,0)", "load"}},
        {"other version, module refused",
         "0x00070001",
         nullptr,
         "0",
         false,
         {"GetVersion()", "Free()", "load"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(FAKE_BASSMOD_PATH);
        ScopedEnv version("FAKE_BASSMOD_GetVersion", c.version);
        ScopedEnv init("FAKE_BASSMOD_Init", c.init);
        ScopedEnv load("FAKE_BASSMOD_MusicLoad", c.load);
        Calls expected = c.start;
        for (std::string& call : expected)
            if (call == "load") call = Load;

        EXPECT_EQ(StartMusic(Dir, LibraryFileName, ModulePath), c.plays);
        EXPECT_EQ(TakeCalls(), expected);
        EXPECT_EQ(MusicActive, c.plays);
        EXPECT_NE(MusicLibHandle, nullptr); // bound even when the module was refused

        // Played or not, the stop releases the library and deletes both files.
        EXPECT_EQ(ModuleFilePath, ModulePath);
        EXPECT_EQ(LibFilePath, LibPath);
        TDeleteWatch watch(Dir);
        StopMusic();
        EXPECT_EQ(TakeCalls(), (Calls{"MusicFree()", "Free()", "MusicFree()"}));
        EXPECT_EQ(watch.Deleted(), (std::vector<std::string>{ModuleFileName, LibraryFileName}));
        EXPECT_EQ(MusicLibHandle, nullptr);
        EXPECT_FALSE(IsLoaded(LibPath));
        EXPECT_FALSE(MusicActive);
    }
}

// Closing twice over stops the music once: the second stop finds it stopped rather than calling
// through the pointers the unload cleared.
TEST_F(Playback, ASecondStopFindsNothingToDo) {
    ASSERT_TRUE(StartMusic(Dir, LibraryFileName, ModulePath));
    TakeCalls();
    StopMusic();
    EXPECT_FALSE(MusicActive);
    EXPECT_EQ(TakeCalls(), (Calls{"MusicFree()", "Free()", "MusicFree()"}));
    StopMusic();
    EXPECT_EQ(TakeCalls(), Calls{});
}

// With VORTANE_DEBUG=1 the log says why there is no music, the system's own words included.
TEST_F(Playback, TheDiagnosticLogSaysWhyThereIsNoMusic) {
    const ScopedEnv debug("VORTANE_DEBUG", "1");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"library file missing",
         [&] { ::unlink(LibPath.c_str()); },
         {"no music: ", LibraryFileName + ": No such file or directory"}},
        {"library file not a library",
         [&] { WriteFile(LibPath, "not an ELF file"); },
         {"no music: ", LibraryFileName + ": "}},
        {"library lacking an export",
         [&] { Prepare(FAKE_BASSMOD_PARTIAL_PATH); },
         {"no music: ", "BASSMOD_MusicRemoveSync"}},
        {"module refused",
         [&] { ::setenv("FAKE_BASSMOD_MusicLoad", "0", 1); },
         {"no music: BASSMOD_MusicLoad error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(FAKE_BASSMOD_PATH);
        c.prepare();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(StartMusic(Dir, LibraryFileName, ModulePath));
        const std::string log = testing::internal::GetCapturedStderr();
        for (const std::string& words : c.says)
            EXPECT_NE(log.find(words), std::string::npos) << log;
        ::unsetenv("FAKE_BASSMOD_MusicLoad");
        UnloadMusicLibrary();
    }
}

// When the library cannot be bound nothing is called and nothing stays loaded; the stop that
// follows still deletes what is there of the files, module first.
TEST_F(Playback, UnboundLibraryPlaysNothing) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"library file missing", [&] { ::unlink(LibPath.c_str()); }},
        {"library lacking an export", [&] { Prepare(FAKE_BASSMOD_PARTIAL_PATH); }},
        {"library file not a library", [&] { WriteFile(LibPath, "not an ELF file"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(FAKE_BASSMOD_PATH);
        c.prepare();
        EXPECT_FALSE(StartMusic(Dir, LibraryFileName, ModulePath));
        EXPECT_EQ(MusicLibHandle, nullptr);
        EXPECT_FALSE(IsLoaded(LibPath));
        EXPECT_FALSE(MusicActive);
        TDeleteWatch watch(Dir);
        StopMusic();
        EXPECT_EQ(TakeCalls(), Calls{});
        EXPECT_FALSE(Exists(ModulePath));
        EXPECT_FALSE(Exists(LibPath));
        EXPECT_EQ(watch.Deleted().front(), ModuleFileName);
    }
}

// Another user renames the payload directory away between start-up and the music's start and
// puts his own in its place, with his library and module: the intro still loads its own, from
// the directory it wrote them to, and deletes its own at the end.
TEST_F(Playback, ADirectorySwappedAfterStartUpCannotHandItAnotherLibrary) {
    const std::string path = Dir.substr(0, Dir.size() - 1);
    const std::string moved = Base.Path() + "/moved";
    ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    WriteFile(LibPath, ReadFile(FAKE_BASSMOD_PLANTED_PATH).value(), 0755);
    WriteFile(ModulePath, "theirs");
    if (::geteuid() == 0) {
        for (const std::string& planted : {path, LibPath, ModulePath})
            ASSERT_EQ(::chown(planted.c_str(), NobodyId, NobodyId), 0);
    }

    EXPECT_TRUE(StartMusic(Dir, LibraryFileName, ModulePath));
    EXPECT_EQ(TakeCalls(), (Calls{"GetVersion()", "Init(-1,44100,0)", Load, "MusicPlay()"}));
    EXPECT_FALSE(IsLoaded(LibPath));
    StopMusic();
    EXPECT_FALSE(Exists(moved + "/" + LibraryFileName));
    EXPECT_FALSE(Exists(moved + "/" + ModuleFileName));
    EXPECT_TRUE(Exists(LibPath));
    EXPECT_EQ(ReadFile(ModulePath), "theirs");
    EXPECT_EQ(TakeCalls(), (Calls{"MusicFree()", "Free()", "MusicFree()"}));
}

// A second copy started while this one plays is refused the library file, with the create
// error, and writes no module; this copy's files stay as they were and are the ones it
// deletes at exit.
TEST_F(Playback, ASecondCopyLeavesThePlayingCopysFilesAlone) {
    ASSERT_TRUE(StartMusic(Dir, LibraryFileName, ModulePath));
    TakeCalls();
    struct stat library {
    }, module{};
    ASSERT_EQ(::stat(LibPath.c_str(), &library), 0);
    ASSERT_EQ(::stat(ModulePath.c_str(), &module), 0);
    const auto before = Snapshot(Dir);

    const std::string secondCopy = InChild([&] {
        return Outcome([&] {
            SaveDataToFile(LibPath, reinterpret_cast<const std::uint8_t*>("new"), 3);
            SaveDataToFile(ModulePath, reinterpret_cast<const std::uint8_t*>("new"), 3);
        });
    });
    EXPECT_EQ(secondCopy, CreateError(LibPath, "Text file busy"));
    EXPECT_EQ(Snapshot(Dir), before);
    struct stat after {};
    ASSERT_EQ(::stat(LibPath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, library.st_ino);
    ASSERT_EQ(::stat(ModulePath.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, module.st_ino);

    TDeleteWatch watch(Dir);
    StopMusic();
    EXPECT_EQ(watch.Deleted(), (std::vector<std::string>{ModuleFileName, LibraryFileName}));
}

} // namespace
