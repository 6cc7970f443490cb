#include "Process.h"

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
    const int spare = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (spare >= 0) {
        ::close(spare);
        return false;
    }
    return errno == EMFILE || errno == ENFILE;
}
