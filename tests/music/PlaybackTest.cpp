#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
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

    // The calls the library recorded since the last look.
    Calls TakeCalls() {
        Calls calls;
        std::istringstream lines(ReadFile(LogPath).value_or(""));
        for (std::string line; std::getline(lines, line);)
            calls.push_back(line);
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
    const std::string Load = "MusicLoad(0," + ModulePath + ",0,0,261)";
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

        TDeleteWatch watch(Dir);
        StopMusic();
        if (c.plays) {
            EXPECT_EQ(ModuleFilePath, ModulePath);
            EXPECT_EQ(LibFilePath, LibPath);
            EXPECT_EQ(TakeCalls(), (Calls{"MusicFree()", "Free()", "MusicFree()"}));
            EXPECT_EQ(watch.Deleted(), (std::vector<std::string>{ModuleFileName, LibraryFileName}));
            EXPECT_EQ(MusicLibHandle, nullptr);
            EXPECT_FALSE(IsLoaded(LibPath));
        } else {
            EXPECT_EQ(TakeCalls(), Calls{});
            EXPECT_EQ(watch.Deleted(), std::vector<std::string>{});
            EXPECT_TRUE(Exists(LibPath));
            EXPECT_TRUE(Exists(ModulePath));
            UnloadMusicLibrary(); // a library still loaded keeps its file from being rewritten
        }
    }
}

// When the library cannot be bound nothing is called, nothing stays loaded and the stop that
// follows leaves the files alone.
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
        StopMusic();
        EXPECT_EQ(TakeCalls(), Calls{});
        EXPECT_TRUE(Exists(ModulePath));
    }
}

} // namespace
