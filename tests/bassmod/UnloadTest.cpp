// A host that does not use SDL itself loads the music library, plays through it and unloads it,
// hundreds of times: nothing of the library or of SDL's audio may stay behind, and nothing may
// grow. (SDL itself stays loaded once used: it cannot be unloaded without leaking.) Built, with its
// own copy of the library, without sanitizers: their bookkeeping grows with every load of a library
// and would hide the figure measured here.
#include "TestModule.h"
#include "bassmod.h"

#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>

using namespace bassmod_test;

namespace {

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool mapped(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(part) != std::string::npos) return true;
    return false;
}

int threads() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// What SDL, if loaded, still has running.
std::uint32_t sdlSubsystems() {
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (sdl == nullptr) return 0;
    using WasInit = std::uint32_t (*)(std::uint32_t);
    const auto wasInit = reinterpret_cast<WasInit>(dlsym(sdl, "SDL_WasInit"));
    const std::uint32_t running = wasInit != nullptr ? wasInit(0) : 0;
    dlclose(sdl);
    return running;
}

// The lowest free thread-specific key: it climbs when a library leaves keys behind.
pthread_key_t lowestFreeKey() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) return static_cast<pthread_key_t>(-1);
    pthread_key_delete(key);
    return key;
}

template <class Function> Function lookUp(void* handle, const char* name) {
    return reinterpret_cast<Function>(dlsym(handle, name));
}

// dlopen, Init, MusicLoad, MusicPlay, MusicFree, Free, dlclose.
void cycle(const std::string& module) {
    void* handle = dlopen(BASSMOD_UNSANITIZED_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto init = lookUp<decltype(&BASSMOD_Init)>(handle, "BASSMOD_Init");
    const auto error = lookUp<decltype(&BASSMOD_ErrorGetCode)>(handle, "BASSMOD_ErrorGetCode");
    const auto load = lookUp<decltype(&BASSMOD_MusicLoad)>(handle, "BASSMOD_MusicLoad");
    const auto play = lookUp<decltype(&BASSMOD_MusicPlay)>(handle, "BASSMOD_MusicPlay");
    const auto musicFree = lookUp<decltype(&BASSMOD_MusicFree)>(handle, "BASSMOD_MusicFree");
    const auto closeOutput = lookUp<decltype(&BASSMOD_Free)>(handle, "BASSMOD_Free");
    ASSERT_TRUE(init && error && load && play && musicFree && closeOutput);
    EXPECT_TRUE(init(-1, 44100, 0)) << "error " << error();
    EXPECT_TRUE(load(0, module.c_str(), 0, 0, 261)) << "error " << error();
    EXPECT_TRUE(play());
    musicFree();
    closeOutput();
    ASSERT_EQ(dlclose(handle), 0) << dlerror();
}

TEST(BassmodUnload, LoadAndUnloadCyclesLeaveNothingBehind) {
    ASSERT_FALSE(mapped("libSDL2")) << "this host must not use SDL itself";
    const std::string module = writeTempFile(makeTestModule(), "bassmod-unload");
    const int threadsBefore = threads();
    for (int i = 0; i < 20; ++i) // the allocator's and the loader's own first-use growth
        cycle(module);
    const long before = residentKilobytes();
    const pthread_key_t keysBefore = lowestFreeKey();
    for (int i = 0; i < 500 && !HasFatalFailure(); ++i)
        cycle(module);
    const long grown = residentKilobytes() - before;
    std::remove(module.c_str());

    EXPECT_FALSE(mapped("libbassmod")) << "the library stayed loaded";
    EXPECT_EQ(sdlSubsystems(), 0u) << "SDL was left running";
    EXPECT_EQ(threads(), threadsBefore) << "a thread was left running";
    EXPECT_EQ(lowestFreeKey(), keysBefore) << "thread-specific keys were left behind";
    // Half a kilobyte a cycle was the leak; a few pages of allocator noise are not.
    EXPECT_LT(grown, 64) << "resident size grew by " << grown << " KB over 500 cycles";
}

} // namespace
