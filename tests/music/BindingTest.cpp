/*
 * Checks how the music library is bound to and released from the process, using one test library
 * with the full set of exports and one that lacks an export. The same state is looked at from
 * three sides: the unit's handle, its function pointers, and the dynamic loader's own record of
 * what is loaded. They have to agree, since a cleared handle alone would hide a library that was
 * never closed. All of this is process-wide, so the music unit is reset around each test.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BASSMOD_Dynamic.h"
#include "MusicTestSupport.h"

namespace {

const std::filesystem::path Complete = FAKE_BASSMOD_PATH;
const std::filesystem::path Partial = FAKE_BASSMOD_PARTIAL_PATH;

// The handle of the library at path if the process holds it, else nullptr.
void* LoadedHandle(const std::filesystem::path& path) {
    // RTLD_NOLOAD never loads anything, but a hit still adds a reference, which would keep the
    // library resident if it were not given back. The result is good only for comparing with
    // nullptr.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle); // only the reference just taken
    return handle;
}

// The names of the exports whose pointer is set.
std::vector<std::string> SetSlots() {
    std::vector<std::string> names;
// Expanded once for each entry of the export list, so a new export is covered here without a
// change; the literal count in the unload test is not.
#define VORTANE_SET_SLOT(type, name, params, args)                                                 \
    if (BASSMOD_##name != nullptr) names.push_back(#name);
    BASSMOD_EXPORTS(VORTANE_SET_SLOT)
#undef VORTANE_SET_SLOT
    return names;
}

// NoLog is a member, so it is constructed before SetUp and destroyed after TearDown, and its
// setting covers both resets.
class Binding : public ::testing::Test {
  protected:
    void SetUp() override { ResetMusicUnit(); }
    void TearDown() override { ResetMusicUnit(); }
    ScopedEnv NoLog{"FAKE_BASSMOD_LOG", nullptr};
};

TEST_F(Binding, JoinsDirectoryAndFileName) {
    const std::string dir = Complete.parent_path().string();
    const std::string name = Complete.filename().string();
    // The leading "./" matters: dlopen takes a name containing a slash as a path and looks up any
    // other name in the library search directories.
    const std::string relative =
        "./" + std::filesystem::relative(Complete, std::filesystem::current_path()).string();
    struct Case {
        std::string dir;
        std::string name;
        bool bound;
    };
    const Case cases[] = {
        {dir, name, true},    {dir + "/", name, true},         {"", Complete.string(), true},
        {"", relative, true}, {dir + "/missing", name, false}, {dir, "no-such-library.so", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("dir '" + c.dir + "', file '" + c.name + "'");
        ResetMusicUnit();
        // Cleared first, so that a pointer set afterwards can only come from this load.
        BASSMOD_GetVersion = nullptr;
        EXPECT_EQ(LoadMusicLibrary(c.dir, c.name), c.bound);
        if (c.bound) {
            EXPECT_NE(MusicLibHandle, nullptr);
            EXPECT_NE(LoadedHandle(Complete), nullptr);
            ASSERT_NE(BASSMOD_GetVersion, nullptr);
            EXPECT_EQ(BASSMOD_GetVersion(), BASSMOD_VERSION);
        } else {
            EXPECT_EQ(MusicLibHandle, nullptr);
            EXPECT_EQ(BASSMOD_GetVersion, nullptr);
        }
        UnloadMusicLibrary();
        EXPECT_EQ(LoadedHandle(Complete), nullptr);
    }
}

TEST_F(Binding, LibraryLackingAnExportIsRejectedAndReleased) {
    BASSMOD_GetVersion = nullptr;
    EXPECT_FALSE(LoadMusicLibrary(Partial.parent_path().string(), Partial.filename().string()));
    EXPECT_EQ(MusicLibHandle, nullptr);
    EXPECT_EQ(LoadedHandle(Partial), nullptr);
    // No pointer into the released library is left behind.
    EXPECT_EQ(BASSMOD_GetVersion, nullptr);
}

TEST_F(Binding, LoadWhileBoundChangesNothing) {
    const std::string dir = Complete.parent_path().string();
    ASSERT_TRUE(LoadMusicLibrary(dir, Complete.filename().string()));
    const TLibHandle handle = MusicLibHandle;
    const auto getVersion = BASSMOD_GetVersion;
    const auto removeSync = BASSMOD_MusicRemoveSync;

    // Success here means that some library is bound, not that the named one was loaded: an
    // incomplete library and a missing file both give true.
    EXPECT_TRUE(LoadMusicLibrary(Partial.parent_path().string(), Partial.filename().string()));
    EXPECT_TRUE(LoadMusicLibrary(dir, "no-such-library.so"));
    EXPECT_EQ(MusicLibHandle, handle);
    EXPECT_EQ(BASSMOD_GetVersion, getVersion);
    EXPECT_EQ(BASSMOD_MusicRemoveSync, removeSync);
    EXPECT_EQ(LoadedHandle(Partial), nullptr);
}

int MusicFreeCalls = 0;
void CountMusicFree() {
    ++MusicFreeCalls;
}

TEST_F(Binding, UnloadFreesTheModuleOnlyWhileBound) {
    MusicFreeCalls = 0;
    // A pointer is planted while no library is bound, to show that unloading goes by the handle
    // and not by whether the pointer is set.
    BASSMOD_MusicFree = &CountMusicFree;
    UnloadMusicLibrary();
    EXPECT_EQ(MusicFreeCalls, 0);
    EXPECT_EQ(MusicLibHandle, nullptr);

    TTempDir scratch;
    const std::string log = scratch.Path() + "/calls.log";
    ScopedEnv recording("FAKE_BASSMOD_LOG", log.c_str());
    ASSERT_TRUE(LoadMusicLibrary(Complete.parent_path().string(), Complete.filename().string()));
    EXPECT_EQ(SetSlots().size(), 23u);
    UnloadMusicLibrary();
    // The whole log is compared, so loading must call no export and unloading must call MusicFree
    // exactly once, while the library is still loaded.
    EXPECT_EQ(ReadFile(log), "MusicFree()\n");
    EXPECT_EQ(MusicLibHandle, nullptr);
    EXPECT_EQ(LoadedHandle(Complete), nullptr);
    // No pointer into the released library is left for a late call.
    EXPECT_EQ(SetSlots(), std::vector<std::string>{});
}

} // namespace
