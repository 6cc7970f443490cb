// The music library through its shared object, bound with dlopen as the intro binds it, on SDL's
// dummy and disk audio drivers. Audio runs in real time here, so waits poll with a generous
// limit; sample-exact behaviour is tested on the mixing core in PlayerCoreTest.cpp.
#include "Library.h"
#include "TestModule.h"
#include "support/TestFiles.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace bassmod_test;
using namespace std::chrono_literals;

namespace {

// What the intro passes: ramp, loop, reset the position on stop.
constexpr BASSMOD_DWORD kIntroFlags = BASSMOD_FLAG_RAMP | BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET;
// Ties the named flags to the number 261, which the output driver test passes as a literal.
static_assert(kIntroFlags == 261);

// The order is in the low half and the row in the high half: pos(1, 5) is 1 + 5 * 65536 = 327681.
// Comparing two positions with >= therefore compares rows first, and pos(1, 0) is less than pos(0,
// 4).
constexpr BASSMOD_DWORD pos(BASSMOD_DWORD order, BASSMOD_DWORD row) {
    return order | row << 16;
}

// Tests the condition before the clock, so one that already holds returns true without sleeping.
// Otherwise it polls every 5 ms and returns false once the limit has passed; the steady clock
// keeps changes of the system time out of it.
template <class Done> bool waitFor(Done done, std::chrono::milliseconds limit = 8000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Records what sync procedures receive on the audio thread, for the test thread to read.
struct SyncLog {
    // Guards the three vectors, which grow together, so that one index belongs to one call. The
    // atomic count can be polled without it.
    std::mutex lock;
    std::vector<BASSMOD_DWORD> data;
    std::vector<BASSMOD_HSYNC> handles;
    std::vector<BASSMOD_DWORD> users;
    std::atomic<int> count{0};

    void add(BASSMOD_HSYNC handle, BASSMOD_DWORD d, BASSMOD_DWORD user) {
        std::lock_guard<std::mutex> hold(lock);
        data.push_back(d);
        handles.push_back(handle);
        users.push_back(user);
        // Counted after the entries are stored: a test that has seen a count of n and then takes
        // the lock finds at least n entries.
        count.fetch_add(1);
    }
};

// A sync procedure is a plain function that gets only numbers, so it reaches the running test's
// log through this pointer. SetUp sets it before the test body can set a sync.
SyncLog* syncLog = nullptr;
void recordSync(BASSMOD_HSYNC handle, BASSMOD_DWORD data, BASSMOD_DWORD user) {
    if (syncLog) syncLog->add(handle, data, user);
}

class BassmodLibrary : public ::testing::Test {
  protected:
    const Library& lib = library();
    // SDL's silent driver unless a test picks another, whatever sound the machine has.
    ScopedEnv audioDriver_{"SDL_AUDIODRIVER", "dummy"};

    void SetUp() override {
        ASSERT_NE(lib.Free, nullptr);
        syncLog = &syncs;
    }
    void TearDown() override {
        // The output closes before syncLog is cleared and the log goes away with the fixture,
        // because the procedures write to it from the audio thread. The temporary files go last,
        // when the library has no more use for them.
        lib.Free();
        syncLog = nullptr;
        for (const std::string& path : files_)
            std::remove(path.c_str());
    }

    // Keeps the path so that TearDown removes the file even when the test fails early. The path is
    // returned as a copy, since a later call may move the strings in files_.
    std::string tempFile(const std::vector<std::uint8_t>& bytes, const char* stem = "bassmod") {
        files_.push_back(writeTempFile(bytes, stem));
        return files_.back();
    }

    // Opens the default output and loads a module file.
    void openWithModule(const TestModuleShape& shape = {}, BASSMOD_DWORD flags = kIntroFlags) {
        // A fatal failure here ends only this helper; the calling test goes on and fails at its
        // own checks.
        ASSERT_TRUE(lib.Init(-1, 44100, 0)) << "error " << lib.ErrorGetCode();
        const std::string path = tempFile(makeTestModule(shape), "bassmod-module");
        ASSERT_TRUE(lib.MusicLoad(0, path.c_str(), 0, 0, flags)) << "error " << lib.ErrorGetCode();
    }

    // Belongs to the fixture, which is new for each test, so counts and entries start empty.
    SyncLog syncs;

  private:
    std::vector<std::string> files_;
};

// --- The shared object ----------------------------------------------------------------------

bool isStandardLibrarySymbol(const std::string& name) {
    int status = 0;
    // With no buffer given, the demangler allocates the text with malloc, hence free as the
    // deleter. A plain C name does not demangle and returns false below, so a stray C function
    // counts as leaked.
    std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !readable) return false;
    const std::string text = readable.get();
    // Template and inline code of the standard library can end up among a shared object's exports.
    // A demangled template function begins with its return type, which is why "void std::" and
    // "bool std::" are listed beside "std::".
    for (const char* prefix :
         {"std::", "__gnu_cxx::", "typeinfo for std::", "typeinfo name for std::",
          "vtable for std::", "guard variable for std::", "void std::", "bool std::"})
        if (text.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(BassmodExports, SharedObjectExportsExactlyTheLibraryFunctions) {
    std::set<std::string> expected;
// The expected names come from the same macro list that library() binds. The fixed count below
// makes a change to that list show up here as well.
#define BASSMOD_TEST_NAME(type, name, params, args) expected.insert("BASSMOD_" #name);
    BASSMOD_TEST_EXPORTS(BASSMOD_TEST_NAME)
#undef BASSMOD_TEST_NAME
    ASSERT_EQ(expected.size(), 24u);

    // -D reads the dynamic symbols, the ones dlsym can find, and --defined-only drops what the
    // library merely imports. The path is joined in as a string literal, so BASSMOD_PATH must stay
    // one.
    std::FILE* nm = popen("nm -D --defined-only --format=posix '" BASSMOD_PATH "'", "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> exported;
    std::vector<std::string> leaked;
    char line[4096];
    while (std::fgets(line, sizeof line, nm)) {
        // In the posix format the name comes first on the line, followed by a blank and the type,
        // so the text up to the first blank or line end is the name.
        std::string name(line, std::strcspn(line, " \n"));
        // A name with the library's prefix is compared with the list below, even if it is
        // unexpected. Others count as leaked unless they are section and start-up symbols of the
        // toolchain or come from the standard library.
        if (name.rfind("BASSMOD_", 0) == 0)
            exported.insert(name);
        else if (name != "_init" && name != "_fini" && name != "__bss_start" && name != "_edata" &&
                 name != "_end" && !isStandardLibrarySymbol(name))
            leaked.push_back(name);
    }
    // The exit status is checked before the names are compared, so a missing tool or file is not
    // reported as missing exports.
    ASSERT_EQ(pclose(nm), 0) << "nm failed on " << BASSMOD_PATH;
    EXPECT_EQ(exported, expected);
    EXPECT_TRUE(leaked.empty()) << "exported by mistake: " << ::testing::PrintToString(leaked);
}

TEST(BassmodExports, ReportsVersionSeven) {
    // 458752 is 7 * 65536: the version is in the high half and the low half is zero.
    EXPECT_EQ(library().GetVersion(), 458752u); // what the intro checks for
}

// --- The output -----------------------------------------------------------------------------

class BassmodOutputDriver : public BassmodLibrary,
                            public ::testing::WithParamInterface<const char*> {};

// The intro's own sequence of calls, on each audio driver.
TEST_P(BassmodOutputDriver, PlaysTheModuleThroughTheDefaultOutput) {
    const std::string driver = GetParam();
    const std::string diskFile = tempFile({}, "bassmod-disk");
    // Overrides the fixture's dummy driver until the end of this body. It has to be set before
    // Init, which opens the output.
    ScopedEnv audioDriver("SDL_AUDIODRIVER", driver);
    // SDL's disk driver writes the raw samples to this file instead of a sound device.
    ScopedEnv diskOutput("SDL_DISKAUDIOFILE", diskFile);

    ASSERT_TRUE(lib.Init(-1, 44100, 0)) << "error " << lib.ErrorGetCode();
    const std::string module = tempFile(makeTestModule(), "bassmod-module");
    ASSERT_TRUE(lib.MusicLoad(0, module.c_str(), 0, 0, 261)) << "error " << lib.ErrorGetCode();
    ASSERT_TRUE(lib.MusicPlay());
    EXPECT_EQ(lib.MusicIsActive(), BASSMOD_ACTIVE_PLAYING);
    // Since the row is in the high half, this waits for row 4 or later in whichever order is
    // playing. It shows that the mixer is being called, not just that the state says playing.
    EXPECT_TRUE(waitFor([&] { return lib.MusicGetPosition() >= pos(0, 4); }))
        << "the mixer does not advance";
    // Lets more sound reach the output: 200 ms of stereo at 44100 Hz is 17640 samples, four times
    // the 4410 loud ones asked for below.
    std::this_thread::sleep_for(200ms);

    lib.MusicFree();
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_OK);
    lib.MusicFree(); // twice in a row, as the intro's shutdown may
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_OK);
    lib.Free();
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_OK);

    // Only the disk driver leaves something to examine. The file is read after Free has closed the
    // output.
    if (driver == "disk") {
        const std::vector<std::uint8_t> raw = ReadBytes(diskFile);
        // Two bytes make one 16-bit sample, and an odd byte at the end is dropped. memcpy moves
        // them without reading the byte buffer through a pointer of another type.
        std::vector<std::int16_t> samples(raw.size() / 2);
        std::memcpy(samples.data(), raw.data(), samples.size() * 2);
        const auto loud = std::count_if(samples.begin(), samples.end(),
                                        [](std::int16_t s) { return s > 1000 || s < -1000; });
        EXPECT_GT(loud, 44100 / 10)
            << "the written sound is silent (" << samples.size() << " samples)";
    }
}

// Runs the test once for each name; the names are SDL's own and go into SDL_AUDIODRIVER unchanged.
INSTANTIATE_TEST_SUITE_P(Drivers, BassmodOutputDriver, ::testing::Values("dummy", "disk"));

TEST_F(BassmodLibrary, OutputOpensOnceAndReopensAfterFree) {
    ASSERT_TRUE(lib.Init(-1, 44100, 0));
    EXPECT_FALSE(lib.Init(-1, 44100, 0));
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_ERROR_ALREADY);
    // The refused second Init must leave the first output as it was, and one Free must be enough
    // to open again.
    lib.Free();
    EXPECT_TRUE(lib.Init(-1, 44100, 0)) << "error " << lib.ErrorGetCode();
}

TEST_F(BassmodLibrary, InitFailsWhenNoOutputCanBeOpened) {
    // Replaces the fixture's dummy driver for this test, so Init finds no driver under the given
    // name.
    ScopedEnv driver("SDL_AUDIODRIVER", "nonexistent");
    EXPECT_FALSE(lib.Init(-1, 44100, 0));
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_ERROR_DRIVER);
    EXPECT_EQ(lib.GetVolume(), -1); // nothing was left half open
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_ERROR_INIT);
}

TEST_F(BassmodLibrary, InitRefusesBadArgumentsAndLeavesNothingOpen) {
    struct Case {
        const char* what;
        int device;
        BASSMOD_DWORD freq, flags;
        int error;
    };
    // A device of -2 or a rate outside the mixer's range is a bad argument, while 100000 is a
    // valid kind of number for a device that does not exist, hence the different code.
    const Case cases[] = {
        {"device below -1", -2, 44100, 0, BASSMOD_ERROR_ILLPARAM},
        {"rate too low for the mixer", -1, 4000, 0, BASSMOD_ERROR_ILLPARAM},
        {"rate too high for the mixer", -1, 96000, 0, BASSMOD_ERROR_ILLPARAM},
        {"flags", -1, 44100, 1, BASSMOD_ERROR_ILLPARAM},
        {"no such device", 100000, 44100, 0, BASSMOD_ERROR_DEVICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(lib.Init(c.device, c.freq, c.flags));
        EXPECT_EQ(lib.ErrorGetCode(), c.error);
        // A good Init right after each refused one proves that nothing stayed open; a leftover
        // output would make it fail with BASSMOD_ERROR_ALREADY.
        EXPECT_TRUE(lib.Init(-1, 44100, 0)) << "error " << lib.ErrorGetCode();
        lib.Free();
    }
}

TEST_F(BassmodLibrary, FreeingWhatIsNotThereIsHarmless) {
    // No Init has run yet. Unlike the other music calls, which fail with BASSMOD_ERROR_INIT in
    // this state, the two free calls must succeed.
    lib.Free();
    lib.Free();
    lib.MusicFree();
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_OK);

    openWithModule();
    lib.MusicFree();
    lib.MusicFree();
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_OK);
    // Shows that the module is really gone and leaves BASSMOD_ERROR_NOMUSIC behind, so the
    // BASSMOD_OK checked after the two Free calls must come from them.
    EXPECT_EQ(lib.MusicGetName(), nullptr);
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_ERROR_NOMUSIC);
    lib.Free();
    lib.Free();
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_OK);
}

TEST_F(BassmodLibrary, DescribesTheDefaultDeviceAndRefusesUnknownOnes) {
    // Called without Init: describing a device needs no open output.
    EXPECT_STREQ(lib.GetDeviceDescription(-1), "Default");
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_OK);
    EXPECT_EQ(lib.GetDeviceDescription(100000), nullptr);
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_ERROR_DEVICE);
    EXPECT_EQ(lib.GetDeviceDescription(-2), nullptr);
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_ERROR_DEVICE);
}

// --- Loading --------------------------------------------------------------------------------

TEST_F(BassmodLibrary, LoadIsRefusedWhileNoOutputIsOpen) {
    const std::string path = tempFile(makeTestModule());
    EXPECT_FALSE(lib.MusicLoad(0, path.c_str(), 0, 0, kIntroFlags));
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_ERROR_INIT);
}

TEST_F(BassmodLibrary, BadModulesAreRefusedAndTheLoadedOneStays) {
    // The title is how the loop below recognises that this module is still loaded after each
    // refusal.
    const std::vector<std::uint8_t> module = makeTestModule({.title = "kept"});
    const std::string text = tempFile(bytesOf("this is no tracker module at all\n"));
    const std::string empty = tempFile({});
    const std::string truncated =
        tempFile(std::vector<std::uint8_t>(module.begin(), module.begin() + 1000));
    const std::string good = tempFile(module);
    const std::string missing = good + ".missing";
    const std::string folder = good.substr(0, good.rfind('/'));
    const std::vector<std::uint8_t> garbage(4096, 0x5a);

    ASSERT_TRUE(lib.Init(-1, 44100, 0));
    ASSERT_TRUE(lib.MusicLoad(0, good.c_str(), 0, 0, kIntroFlags));

    struct Case {
        const char* what;
        std::function<BASSMOD_BOOL()> load;
        int error;
    };
    const auto file = [this](const std::string& path, BASSMOD_DWORD offset, BASSMOD_DWORD length,
                             BASSMOD_DWORD flags = kIntroFlags) {
        // Copies the path and numbers, because the load runs later in the loop, when the
        // parameters of file no longer exist. The object pointer is captured by name for access to
        // lib.
        return [=, this] { return lib.MusicLoad(0, path.c_str(), offset, length, flags); };
    };
    // For a file, length 0 means up to its end; for memory it is refused, as nothing else tells
    // the size. Offset 16 with the full module size reaches 16 bytes past the end.
    const Case cases[] = {
        {"missing file", file(missing, 0, 0), BASSMOD_ERROR_FILEOPEN},
        {"folder", file(folder, 0, 0), BASSMOD_ERROR_FILEOPEN},
        {"text file", file(text, 0, 0), BASSMOD_ERROR_FORMAT},
        {"empty file", file(empty, 0, 0), BASSMOD_ERROR_FORMAT},
        {"truncated module", file(truncated, 0, 0), BASSMOD_ERROR_FORMAT},
        {"offset past the end", file(good, 1u << 20, 0), BASSMOD_ERROR_ILLPARAM},
        {"length past the end", file(good, 16, static_cast<BASSMOD_DWORD>(module.size())),
         BASSMOD_ERROR_ILLPARAM},
        {"unknown flag", file(good, 0, 0, kIntroFlags | 8), BASSMOD_ERROR_ILLPARAM},
        {"no path", [this] { return lib.MusicLoad(0, nullptr, 0, 0, kIntroFlags); },
         BASSMOD_ERROR_ILLPARAM},
        {"empty memory", [&, this] { return lib.MusicLoad(1, module.data(), 0, 0, kIntroFlags); },
         BASSMOD_ERROR_ILLPARAM},
        {"garbage in memory",
         [&, this] {
             return lib.MusicLoad(1, garbage.data(), 0, static_cast<BASSMOD_DWORD>(garbage.size()),
                                  kIntroFlags);
         },
         BASSMOD_ERROR_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.load());
        EXPECT_EQ(lib.ErrorGetCode(), c.error);
        // Asked after the error code has been checked, since this call may set a code of its own.
        const char* name = lib.MusicGetName();
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, "kept");
    }
}

// A FIFO or a device is not a module file: refused at once, without waiting for a writer.
TEST_F(BassmodLibrary, FifosAndDevicesAreRefusedWithoutWaiting) {
    // Reserves a unique path that TearDown will remove; the plain file then makes way for a FIFO
    // of the same name.
    const std::string fifo = tempFile({}, "bassmod-fifo");
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(lib.Init(-1, 44100, 0));

    // Opening the FIFO could block, and /dev/zero never ends when read. /dev/null reads as an
    // empty file, which would give BASSMOD_ERROR_FORMAT, so BASSMOD_ERROR_FILEOPEN shows that the
    // kind of file is what decides.
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        // Runs on its own thread so that a blocked open fails this test after five seconds and
        // does not stop the whole program. The error code is read there too, right after the load.
        auto load = std::async(std::launch::async, [&] {
            const BASSMOD_BOOL loaded = lib.MusicLoad(0, path.c_str(), 0, 0, kIntroFlags);
            return std::make_pair(loaded, lib.ErrorGetCode());
        });
        if (load.wait_for(5s) != std::future_status::ready) {
            ADD_FAILURE() << "the load waits for a writer";
            // Let it go: a writer that comes and goes ends the wait.
            const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
        }
        // get() waits for the thread, so a blocked load has to be released before this point.
        const auto [loaded, error] = load.get();
        EXPECT_FALSE(loaded);
        EXPECT_EQ(error, BASSMOD_ERROR_FILEOPEN);
    }
}

TEST_F(BassmodLibrary, LoadsAModuleFromPartOfAFileOrFromMemory) {
    const std::vector<std::uint8_t> module = makeTestModule({.title = "embedded"});
    std::vector<std::uint8_t> wrapped(100, 0xee);
    wrapped.insert(wrapped.end(), module.begin(), module.end());
    // Written before the 50 trailing bytes are added: in this file the module runs to the end, so
    // length 0 is enough. In the second file and in memory, the length has to cut the trailing
    // bytes off.
    const std::string prefixed = tempFile(wrapped);
    wrapped.insert(wrapped.end(), 50, 0xee);
    const std::string enclosed = tempFile(wrapped);
    const auto size = static_cast<BASSMOD_DWORD>(module.size());
    ASSERT_TRUE(lib.Init(-1, 44100, 0));

    struct Case {
        const char* what;
        std::function<BASSMOD_BOOL()> load;
    };
    const Case cases[] = {
        {"file from an offset to its end",
         [&, this] { return lib.MusicLoad(0, prefixed.c_str(), 100, 0, kIntroFlags); }},
        {"part of a file", [&, this] { return lib.MusicLoad(0, enclosed.c_str(), 100, size, 0); }},
        {"memory", [&, this] { return lib.MusicLoad(1, wrapped.data(), 100, size, kIntroFlags); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Frees the previous case's module, so the title checked below can only come from this
        // load.
        lib.MusicFree();
        ASSERT_TRUE(c.load()) << "error " << lib.ErrorGetCode();
        EXPECT_STREQ(lib.MusicGetName(), "embedded");
        EXPECT_EQ(lib.MusicGetLength(0), 2u);
    }
}

TEST_F(BassmodLibrary, LoadingAnotherModuleReplacesThePlayingOne) {
    openWithModule({.title = "first", .orders = 2});
    ASSERT_TRUE(lib.MusicPlay());
    // Another title and another order count let the checks below tell the two modules apart.
    const std::string second = tempFile(makeTestModule({.title = "second", .orders = 3}));
    ASSERT_TRUE(lib.MusicLoad(0, second.c_str(), 0, 0, kIntroFlags));
    EXPECT_STREQ(lib.MusicGetName(), "second");
    EXPECT_EQ(lib.MusicGetLength(0), 3u);
    // The new module does not take over the playing state or the position of the old one; it needs
    // its own MusicPlay.
    EXPECT_EQ(lib.MusicIsActive(), BASSMOD_ACTIVE_STOPPED);
    EXPECT_EQ(lib.MusicGetPosition(), pos(0, 0));
}

TEST_F(BassmodLibrary, LengthIsCountedInOrdersAndInSecondsOfOnePass) {
    struct Case {
        TestModuleShape shape;
        BASSMOD_DWORD orders, seconds;
    };
    // Orders * rows * speed gives the ticks, each 20 ms at the usual tempo of 125: 3 * 16 * 6 =
    // 288 ticks are 5.76 s. Seconds are rounded up: 38.4 s is reported as 39, where rounding to
    // the nearest would give 38.
    const Case cases[] = {
        {{.orders = 2, .rows = 8, .speed = 2}, 2, 1},   // 0.64 s
        {{.orders = 3, .rows = 16, .speed = 6}, 3, 6},  // 5.76 s
        {{.orders = 5, .rows = 64, .speed = 6}, 5, 39}, // 38.4 s
    };
    ASSERT_TRUE(lib.Init(-1, 44100, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orders);
        const std::string path = tempFile(makeTestModule(c.shape));
        ASSERT_TRUE(lib.MusicLoad(0, path.c_str(), 0, 0, kIntroFlags));
        EXPECT_EQ(lib.MusicGetLength(0), c.orders);
        EXPECT_EQ(lib.MusicGetLength(1), c.seconds);
    }
}

// --- Calls in the wrong state ---------------------------------------------------------------

struct StateCall {
    const char* name;
    // Takes the library as an argument, so the table does not depend on a fixture and two tests
    // can share it.
    std::function<long long(const Library&)> call;
    // Wide enough for both failure values: an unsigned 0xffffffff stays 4294967295 and does not
    // turn into the -1 that GetVolume returns.
    long long failed; // the documented failure value
};

// These calls need both an open output and a loaded module. A new export of that kind belongs
// here, which covers it in both of the tests that follow.
const std::vector<StateCall>& moduleCalls() {
    static const std::vector<StateCall> calls = {
        {"MusicGetName", [](const Library& l) { return l.MusicGetName() != nullptr ? 1LL : 0LL; },
         0},
        {"MusicGetLength", [](const Library& l) { return l.MusicGetLength(0); }, 0xffffffffLL},
        {"MusicPlay", [](const Library& l) { return l.MusicPlay(); }, 0},
        {"MusicPlayEx", [](const Library& l) { return l.MusicPlayEx(0, -1, 0); }, 0},
        {"MusicIsActive", [](const Library& l) { return l.MusicIsActive(); },
         BASSMOD_ACTIVE_STOPPED},
        {"MusicStop", [](const Library& l) { return l.MusicStop(); }, 0},
        {"MusicPause", [](const Library& l) { return l.MusicPause(); }, 0},
        {"MusicSetPosition", [](const Library& l) { return l.MusicSetPosition(0); }, 0},
        {"MusicGetPosition", [](const Library& l) { return l.MusicGetPosition(); }, 0xffffffffLL},
        {"MusicSetAmplify", [](const Library& l) { return l.MusicSetAmplify(50); }, 0},
        {"MusicSetPanSep", [](const Library& l) { return l.MusicSetPanSep(50); }, 0},
        {"MusicSetPositionScaler", [](const Library& l) { return l.MusicSetPositionScaler(1); }, 0},
        {"MusicSetSync",
         [](const Library& l) { return l.MusicSetSync(BASSMOD_SYNC_END, 0, recordSync, 0); }, 0},
        {"MusicRemoveSync", [](const Library& l) { return l.MusicRemoveSync(1); }, 0},
    };
    return calls;
}

TEST_F(BassmodLibrary, CallsFailWithInitWhileNoOutputIsOpen) {
    std::vector<StateCall> calls = moduleCalls();
    // These three need an output but no module, so they join a copy of the list and stay out of
    // the test for a missing module.
    calls.push_back({"GetVolume", [](const Library& l) { return l.GetVolume(); }, -1});
    calls.push_back({"SetVolume", [](const Library& l) { return l.SetVolume(50); }, 0});
    calls.push_back(
        {"GetCPU", [](const Library& l) { return static_cast<long long>(l.GetCPU()); }, 0});
    for (const StateCall& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(lib), c.failed);
        // Some failure values are also ordinary results, such as 0 from GetCPU or the stopped
        // state, so only the error code proves the refusal.
        EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_ERROR_INIT);
    }
}

TEST_F(BassmodLibrary, ModuleCallsFailWithNoMusicWhileNoneIsLoaded) {
    ASSERT_TRUE(lib.Init(-1, 44100, 0));
    for (const StateCall& c : moduleCalls()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(lib), c.failed);
        EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_ERROR_NOMUSIC);
    }
}

TEST_F(BassmodLibrary, OutOfRangeArgumentsAreRefusedWithoutEffect) {
    openWithModule(); // two orders of 64-row patterns
    struct Case {
        const char* what;
        std::function<long long()> call;
    };
    // The values lie just past the limits where there is one: 100 for the levels, 1 to 256 for the
    // scaler, orders 0 and 1, rows 0 to 63.
    const Case cases[] = {
        {"volume 101", [this] { return lib.SetVolume(101); }},
        {"amplification 101", [this] { return lib.MusicSetAmplify(101); }},
        {"separation 101", [this] { return lib.MusicSetPanSep(101); }},
        {"scaler 0", [this] { return lib.MusicSetPositionScaler(0); }},
        {"scaler 257", [this] { return lib.MusicSetPositionScaler(257); }},
        {"order past the end", [this] { return lib.MusicSetPosition(pos(2, 0)); }},
        {"row past the pattern", [this] { return lib.MusicSetPosition(pos(0, 64)); }},
        {"play at an order past the end", [this] { return lib.MusicPlayEx(pos(5, 0), -1, 0); }},
        {"play with an unknown flag", [this] { return lib.MusicPlayEx(0xffffffff, 8, 0); }},
        {"sync type", [this] { return lib.MusicSetSync(7, 0, recordSync, 0); }},
        {"sync without procedure",
         [this] { return lib.MusicSetSync(BASSMOD_SYNC_END, 0, nullptr, 0); }},
        {"sync at an order past the end",
         [this] { return lib.MusicSetSync(BASSMOD_SYNC_POS, pos(2, 0), recordSync, 0); }},
        {"removing an unknown sync", [this] { return lib.MusicRemoveSync(0x7fff1234); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_ERROR_ILLPARAM);
    }
    // None of the refused calls may have started the music, moved it or changed the volume.
    EXPECT_EQ(lib.MusicIsActive(), BASSMOD_ACTIVE_STOPPED);
    EXPECT_EQ(lib.MusicGetPosition(), pos(0, 0));
    EXPECT_EQ(lib.GetVolume(), 100);

    // Both ends of the range are valid; together with 101 above this pins the upper limit exactly.
    for (BASSMOD_DWORD edge : {0u, 100u}) {
        EXPECT_TRUE(lib.MusicSetAmplify(edge));
        EXPECT_TRUE(lib.MusicSetPanSep(edge));
        EXPECT_TRUE(lib.SetVolume(edge));
    }
}

// --- Playing --------------------------------------------------------------------------------

TEST_F(BassmodLibrary, PlayPauseAndStopMoveBetweenTheThreeStates) {
    openWithModule();
    EXPECT_EQ(lib.MusicIsActive(), BASSMOD_ACTIVE_STOPPED);
    // There is nothing to pause while stopped, and this has its own code, apart from those for a
    // missing output or module.
    EXPECT_FALSE(lib.MusicPause());
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_ERROR_NOTAVAIL);

    ASSERT_TRUE(lib.MusicPlay());
    EXPECT_EQ(lib.MusicIsActive(), BASSMOD_ACTIVE_PLAYING);
    // Moves the music off its start, so that the reset checked after the stop is a real change.
    ASSERT_TRUE(waitFor([&] { return lib.MusicGetPosition() >= pos(0, 2); }));

    ASSERT_TRUE(lib.MusicPause());
    EXPECT_EQ(lib.MusicIsActive(), BASSMOD_ACTIVE_PAUSED);
    const BASSMOD_DWORD paused = lib.MusicGetPosition();
    // At 40 ms a row, 150 ms is more than three rows, so a mixer that still ran would have moved
    // the position.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(lib.MusicGetPosition(), paused);

    // The same call that starts the music also ends the pause.
    ASSERT_TRUE(lib.MusicPlay());
    EXPECT_EQ(lib.MusicIsActive(), BASSMOD_ACTIVE_PLAYING);
    EXPECT_TRUE(waitFor([&] { return lib.MusicGetPosition() != paused; }));

    ASSERT_TRUE(lib.MusicStop());
    EXPECT_EQ(lib.MusicIsActive(), BASSMOD_ACTIVE_STOPPED);
    EXPECT_EQ(lib.MusicGetPosition(), pos(0, 0)); // BASSMOD_FLAG_POSRESET
}

TEST_F(BassmodLibrary, StopKeepsThePositionWithoutPositionReset) {
    // Looping keeps the module from ending by itself during the waits, and leaving out the reset
    // flag is what is tested.
    openWithModule({}, BASSMOD_FLAG_LOOP);
    ASSERT_TRUE(lib.MusicSetPosition(pos(1, 3)));
    ASSERT_TRUE(lib.MusicPlay());
    ASSERT_TRUE(waitFor([&] { return lib.MusicGetPosition() != pos(1, 3); }));
    ASSERT_TRUE(lib.MusicStop());
    const BASSMOD_DWORD stopped = lib.MusicGetPosition();
    // Differing from both the start of play and the start of the module, the position shows that
    // the stop kept the place reached.
    EXPECT_NE(stopped, pos(1, 3));
    EXPECT_NE(stopped, pos(0, 0));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(lib.MusicGetPosition(), stopped);
}

TEST_F(BassmodLibrary, PositionIsSetAndReadAsOrderAndScaledRow) {
    openWithModule();
    struct Case {
        BASSMOD_DWORD order, row, scaler, reported;
    };
    // The scaler multiplies only the row that is read back; the row passed in is unscaled. Row 7
    // with scaler 4 reads as 28, and the largest case, 63 * 256 = 16128, still fits the 16 bits of
    // the row.
    const Case cases[] = {
        {1, 5, 1, pos(1, 5)},
        {0, 7, 4, pos(0, 28)},
        {1, 63, 256, pos(1, 63 * 256)},
        {0, 0, 3, pos(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported);
        ASSERT_TRUE(lib.MusicSetPositionScaler(c.scaler));
        ASSERT_TRUE(lib.MusicSetPosition(pos(c.order, c.row)));
        EXPECT_EQ(lib.MusicGetPosition(), c.reported);
    }
}

TEST_F(BassmodLibrary, PlayExReplacesTheFlagsSoTheModuleEndsWithoutLoop) {
    openWithModule(); // loaded looping
    ASSERT_NE(lib.MusicSetSync(BASSMOD_SYNC_END, 0, recordSync, 3), 0u);
    // The flags given here leave out the loop, so they must replace those of the load; otherwise
    // the wait below would run into its limit. Starting at row 6 of the last order leaves about 80
    // ms to play.
    ASSERT_TRUE(lib.MusicPlayEx(pos(1, 6), BASSMOD_FLAG_POSRESET, 1));
    EXPECT_EQ(lib.MusicIsActive(), BASSMOD_ACTIVE_PLAYING);
    // Two rows of two ticks remain in the pass.
    ASSERT_TRUE(waitFor([&] { return lib.MusicIsActive() == BASSMOD_ACTIVE_STOPPED; }));
    // The reset flag also applies when the module ends by itself, not only on MusicStop.
    EXPECT_EQ(lib.MusicGetPosition(), pos(0, 0));
    // Time for a wrongly repeated end sync to arrive before the count is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(syncs.count.load(), 1);
}

// --- Syncs ----------------------------------------------------------------------------------

TEST_F(BassmodLibrary, EndSyncFiresEachTimeTheModuleLoops) {
    openWithModule(); // 0.64 s a pass
    const BASSMOD_HSYNC end = lib.MusicSetSync(BASSMOD_SYNC_END, 0, recordSync, 77);
    ASSERT_NE(end, 0u);
    ASSERT_TRUE(lib.MusicPlay());
    // A second call shows that the sync stays set after firing; that the state is still playing
    // shows that the module looped.
    ASSERT_TRUE(waitFor([&] { return syncs.count.load() >= 2; }));
    EXPECT_EQ(lib.MusicIsActive(), BASSMOD_ACTIVE_PLAYING);

    EXPECT_TRUE(lib.MusicRemoveSync(end));
    // The first removal made the handle invalid, so it is refused like one that never existed.
    EXPECT_FALSE(lib.MusicRemoveSync(end));
    EXPECT_EQ(lib.ErrorGetCode(), BASSMOD_ERROR_ILLPARAM);
    // The audio is still running, so the vectors are read under the lock. More than two calls may
    // have arrived, and the loop checks them all.
    std::lock_guard<std::mutex> hold(syncs.lock);
    for (std::size_t i = 0; i < syncs.handles.size(); ++i) {
        EXPECT_EQ(syncs.handles[i], end);
        EXPECT_EQ(syncs.users[i], 77u);
        EXPECT_EQ(syncs.data[i], 0u);
    }
}

TEST_F(BassmodLibrary, PositionSyncReportsEachRowItWaitsFor) {
    openWithModule();
    // A row of 0xffff matches each row of the order, and the procedure receives the position that
    // matched.
    ASSERT_NE(lib.MusicSetSync(BASSMOD_SYNC_POS, pos(1, 0xffff), recordSync, 0), 0u);
    ASSERT_TRUE(lib.MusicPlay());
    ASSERT_TRUE(waitFor([&] { return syncs.count.load() >= 8; }));
    lib.MusicStop();
    std::lock_guard<std::mutex> hold(syncs.lock);
    // The count of at least eight was seen before, so eight entries exist. Later calls come from
    // the next pass and are not checked.
    for (BASSMOD_DWORD row = 0; row < 8; ++row)
        EXPECT_EQ(syncs.data[row], pos(1, row));
}

// -100 means that the procedure has not run yet; the test waits for it to change.
std::atomic<int> freeFromSyncError{-100};
const Library* syncLibrary = nullptr;
// Runs on the audio thread in the middle of mixing, where freeing the module would take it away
// from the mixer that made the call. The code is read at once and passed on through the atomic.
void freeFromSync(BASSMOD_HSYNC, BASSMOD_DWORD, BASSMOD_DWORD) {
    syncLibrary->MusicFree();
    freeFromSyncError.store(syncLibrary->ErrorGetCode());
}

TEST_F(BassmodLibrary, SyncProceduresCannotFreeTheModuleUnderTheMixer) {
    openWithModule();
    syncLibrary = &lib;
    ASSERT_NE(lib.MusicSetSync(BASSMOD_SYNC_POS, pos(0, 1), freeFromSync, 0), 0u);
    ASSERT_TRUE(lib.MusicPlay());
    ASSERT_TRUE(waitFor([] { return freeFromSyncError.load() != -100; }));
    EXPECT_EQ(freeFromSyncError.load(), BASSMOD_ERROR_NOTAVAIL);
    // The title is still there, so the refused call left the module loaded.
    EXPECT_STREQ(lib.MusicGetName(), "vortane test");
}

// --- Volume and load ------------------------------------------------------------------------

TEST_F(BassmodLibrary, MasterVolumeStartsFullAndKeepsItsSetting) {
    ASSERT_TRUE(lib.Init(-1, 44100, 0));
    EXPECT_EQ(lib.GetVolume(), 100);
    ASSERT_TRUE(lib.SetVolume(30));
    EXPECT_EQ(lib.GetVolume(), 30);
    // The volume belongs to the open output: closing and opening again brings back 100, not the 30
    // set before.
    lib.Free();
    ASSERT_TRUE(lib.Init(-1, 44100, 0));
    EXPECT_EQ(lib.GetVolume(), 100);
}

TEST_F(BassmodLibrary, CpuShareIsMeasuredWhileMixing) {
    openWithModule();
    ASSERT_TRUE(lib.MusicPlay());
    // The share is 0 until some mixing has been measured, hence the wait.
    EXPECT_TRUE(waitFor([&] { return lib.GetCPU() > 0.0f; }));
    EXPECT_LT(lib.GetCPU(), 100.0f);
}

} // namespace
