#include "Classes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <stdexcept>

#include "SysUtils.h"

namespace {

// The stream errors' German wording is fixed (see FileCreateError).
[[noreturn]] void CannotGrow() {
    throw EStreamError("Expandieren des Speicher-Stream wegen Speichermangel nicht möglich");
}

} // namespace

void TMemoryStream::Write(const void* buffer, std::size_t count) {
    if (count == 0) return;
    if (count > MaxSize - FData.size()) CannotGrow();
    // The vector grows geometrically, so byte-by-byte appends stay linear overall.
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    try {
        FData.insert(FData.end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        CannotGrow();
    } catch (const std::length_error&) {
        CannotGrow();
    }
}

void TMemoryStream::Clear() {
    FData.clear();
    FData.shrink_to_fit();
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
    // O_NONBLOCK: a FIFO in the way must not hang the open. The truncation waits until the
    // file has proved to be a regular file of ours, so a refused file is left as it was. The
    // file is taken without sharing: one in use (a library another process has loaded holds a
    // shared lock on it) cannot be created anew.
    const int fd =
        ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) throw FileCreateError(fileName);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        throw FileCreateError(fileName);
    }
    bool written = true;
    if (!FData.empty()) {
        const ssize_t result = ::write(fd, FData.data(), FData.size());
        written = result >= 0 && static_cast<std::size_t>(result) == FData.size();
    }
    ::close(fd);
    if (!written) throw EWriteError("Stream-Write-Fehler");
}
