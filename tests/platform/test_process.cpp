// What both programs set up at entry, and the bound on a close: checked in child processes,
// since they change the process itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sys/Process.h"
#include "sys/Signals.h"

namespace {

// Runs body in a child; its wait status.
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

bool IsNullDevice(int fd) {
    struct stat info {
    }, null{};
    return ::fstat(fd, &info) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(info.st_mode) &&
           info.st_rdev == null.st_rdev;
}

// A closed standard stream gets the null device, so the next file opened (a display's socket,
// a video's temporary file) cannot take its number; open ones are left as they are.
TEST(PrepareProcess, PutsTheNullDeviceOnClosedStandardStreams) {
    const std::vector<std::vector<int>> closedSets = {{2}, {1}, {0, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : closedSets) {
        std::string label;
        for (int fd : closed)
            label += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + label);
        const int status = InChild([&] {
            // A pipe stands for the streams left open, so they can be told from /dev/null.
            int keep[2];
            if (::pipe(keep) != 0) return 10;
            for (int fd = 0; fd <= 2; ++fd)
                ::dup2(fd == 0 ? keep[0] : keep[1], fd);
            ::close(keep[0]);
            ::close(keep[1]);
            for (int fd : closed)
                ::close(fd);
            PrepareProcess();
            for (int fd = 0; fd <= 2; ++fd) {
                const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
                if (IsNullDevice(fd) != wasClosed) return 20 + fd;
            }
            const int next = ::open("/dev/null", O_RDONLY);
            return next > 2 ? 0 : 30;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// A write to a pipe no one reads and one past the file-size limit fail with their errors,
// which the program reports, instead of killing it.
TEST(PrepareProcess, WritesFailInsteadOfKilling) {
    char scratch[] = "/tmp/vortane-process-XXXXXX";
    const int file = ::mkstemp(scratch);
    ASSERT_GE(file, 0);
    ::unlink(scratch);
    const int status = InChild([&] {
        PrepareProcess();
        int ends[2];
        if (::pipe(ends) != 0) return 10;
        ::close(ends[0]);
        if (::write(ends[1], "x", 1) != -1 || errno != EPIPE) return 11;
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0) return 12;
        if (::write(file, "x", 1) != -1 || errno != EFBIG) return 13;
        return 0;
    });
    ::close(file);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Asked when something could not be opened: only a full or nearly full descriptor table
// answers true.
TEST(DescriptorsExhausted, TellsAFullTableFromOneWithRoom) {
    const int status = InChild([] {
        if (DescriptorsExhausted()) return 1;
        const rlimit few{32, 32};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return 2;
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        if (!DescriptorsExhausted()) return 3;
        ::close(31);
        if (!DescriptorsExhausted()) return 4; // one is not enough to load a library
        for (int fd = 20; fd < 31; ++fd)
            ::close(fd);
        return DescriptorsExhausted() ? 5 : 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

volatile std::sig_atomic_t Arrived = 0;

// A quit signal during start-up waits, then reaches the handler installed by then, as itself.
TEST(QuitSignalsHeld, DeliversToTheHandlerInstalledAtTheEnd) {
    const int status = InChild([] {
        {
            const TQuitSignalsHeld held;
            ::raise(SIGINT);
            if (Arrived != 0) return 1;
            ::signal(SIGINT, [](int signal) { Arrived = signal; });
        }
        return Arrived == SIGINT ? 0 : 2;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A close that never finishes ends the process; one that finishes leaves no alarm behind, and
// an alarm someone else set stays theirs.
TEST(CloseDeadline, EndsAHungCloseAndLeavesNothingPendingOtherwise) {
    const int hung = InChild([] {
        const TCloseDeadline deadline;
        for (;;)
            ::pause();
        return 0;
    });
    EXPECT_TRUE(WIFSIGNALED(hung) && WTERMSIG(hung) == SIGALRM) << hung;

    const int finished = InChild([] {
        { const TCloseDeadline deadline; }
        if (::alarm(0) != 0) return 1;
        ::alarm(1000);
        { const TCloseDeadline deadline; }
        const unsigned left = ::alarm(0);
        return left > CloseSeconds ? 0 : 2;
    });
    EXPECT_TRUE(WIFEXITED(finished) && WEXITSTATUS(finished) == 0) << finished;
}

} // namespace
