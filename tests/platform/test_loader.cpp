// The system's loader: a library file is loaded only while share-locked, and a lock that cannot
// be taken fails the load, naming the file and the reason. The lock's failures are staged by
// this program's own flock, which stands in for the system's.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/TestFiles.h"
#include "sys/LoadLib.h"

namespace {

int FailuresLeft = 0;
int FailureErrno = 0;

} // namespace

extern "C" int flock(int fd, int operation) noexcept {
    if (FailuresLeft > 0) {
        --FailuresLeft;
        errno = FailureErrno;
        return -1;
    }
    using TFlock = int (*)(int, int);
    static const auto real = reinterpret_cast<TFlock>(::dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}

namespace {

TEST(SystemLoader, LoadsOnlyUnderTheLockAndSaysWhyWhenItCannotTakeIt) {
    const struct {
        const char* label;
        int failures, error;
        bool loads;
    } cases[] = {
        {"lock taken", 0, 0, true},
        {"interrupted twice, then taken", 2, EINTR, true},
        {"no locks left", 1, ENOLCK, false},
        {"not lockable", 1, EINVAL, false},
    };
    for (const auto& c : cases) {
        FailuresLeft = c.failures;
        FailureErrno = c.error;
        const int before = OpenDescriptors();
        TLibHandle library = LoadLibraryFile(BASSMOD_PATH);
        EXPECT_EQ(library != nullptr, c.loads) << c.label;
        if (library != nullptr) {
            EXPECT_NE(LibraryFunction(library, "BASSMOD_Init"), nullptr) << c.label;
            ReleaseLibrary(library);
        } else {
            EXPECT_EQ(LibraryError(), std::string(BASSMOD_PATH) + ": " + std::strerror(c.error))
                << c.label;
        }
        EXPECT_EQ(OpenDescriptors(), before) << c.label; // nothing left open either way
        EXPECT_EQ(FailuresLeft, 0) << c.label;
    }
}

} // namespace
