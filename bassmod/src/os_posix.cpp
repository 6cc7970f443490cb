// The library's own calls to the operating system (POSIX): reading module files and keeping a
// shared object loaded.
#include "os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace bassmod::os {

// Reads `length` bytes at `offset` of a regular file (length 0: to its end). The file is opened
// without blocking and checked before anything is read: a FIFO or a device would otherwise
// block the open or the read for as long as no one writes to it.
int readFilePart(const char* path, BASSMOD_DWORD offset, BASSMOD_DWORD length,
                 std::vector<unsigned char>& bytes) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return BASSMOD_ERROR_FILEOPEN;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return BASSMOD_ERROR_FILEOPEN;
    const auto total = static_cast<unsigned long long>(info.st_size);
    if (const int sized = sizeFilePart(total, offset, length, bytes); sized != BASSMOD_OK)
        return sized;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return BASSMOD_ERROR_FILEOPEN; // shrunk under us, or unreadable
        done += static_cast<std::size_t>(n);
    }
    return BASSMOD_OK;
}

void keepLoaded(void* symbol) {
    Dl_info info;
    if (dladdr(symbol, &info) != 0 && info.dli_fname != nullptr)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace bassmod::os
