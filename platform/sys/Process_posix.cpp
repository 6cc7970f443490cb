#include "sys/Process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

void PrepareProcess() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        // Opened lowest number first, so it lands on the closed one.
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) ::close(null);
    }
    // EPIPE and EFBIG then come back from the write; the caller reports them and cleans up.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool DescriptorsExhausted() {
    constexpr int Few = 4;
    int spare[Few];
    int got = 0;
    while (got < Few && (spare[got] = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0)
        ++got;
    const bool exhausted = got < Few && (errno == EMFILE || errno == ENFILE);
    while (got > 0)
        ::close(spare[--got]);
    return exhausted;
}
