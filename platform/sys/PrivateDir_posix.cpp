#include "sys/PrivateDir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Splits "a/b/c/" into "a/b" and "c".
void SplitPath(const std::string& path, std::string& parent, std::string& leaf) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
    leaf = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Someone else could rename entries here: its owner, unless that is the user or root (no
// sticky bit binds an owner), or anyone it is writable by (others, or a group other than the
// user's own) with no sticky bit to stop them touching what is not theirs.
bool OthersMayRenameIn(const struct stat& dir) {
    if (dir.st_uid != 0 && dir.st_uid != ::geteuid()) return true;
    if (dir.st_mode & S_ISVTX) return false;
    return (dir.st_mode & S_IWOTH) != 0 ||
           ((dir.st_mode & S_IWGRP) != 0 && dir.st_gid != ::getegid());
}

void DeleteRegularFileAt(int dirFd, const std::string& name) {
    struct stat info {};
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
        ::unlinkat(dirFd, name.c_str(), 0);
}

class TDescriptor {
  public:
    explicit TDescriptor(int fd) : FFd(fd) {}
    ~TDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FFd; }
    int Release() {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }

  private:
    int FFd;
};

} // namespace

TPrivateDir::~TPrivateDir() {
    Close();
}

void TPrivateDir::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FPath.clear();
}

bool TPrivateDir::Open(const std::string& path, bool create, bool createParent) {
    Close();
    std::string parentPath, leaf;
    SplitPath(path, parentPath, leaf);
    if (leaf.empty() || leaf == "/" || leaf == "." || leaf == "..") return false;
    if (createParent) ::mkdir(parentPath.c_str(), 0700);
    const TDescriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat parentInfo {};
    if (parent.Get() < 0 || ::fstat(parent.Get(), &parentInfo) != 0 ||
        OthersMayRenameIn(parentInfo))
        return false;
    if (create) ::mkdirat(parent.Get(), leaf.c_str(), 0700);
    TDescriptor dir(
        ::openat(parent.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.Get() < 0) return false;
    FFd = dir.Release();
    FPath = path;
    if (FPath.back() != '/') FPath += '/';
    if (!StillPrivate()) {
        Close();
        return false;
    }
    return true;
}

bool TPrivateDir::StillPrivate() const {
    struct stat info {};
    return FFd >= 0 && ::fstat(FFd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_nlink > 0 &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool TPrivateDir::NoExec() const {
    struct statvfs info {};
    return FFd >= 0 && ::fstatvfs(FFd, &info) == 0 && (info.f_flag & ST_NOEXEC) != 0;
}

std::string TPrivateDir::Through(const std::string& name) const {
    return "/proc/self/fd/" + std::to_string(FFd) + "/" + name;
}

TSaveResult TPrivateDir::SaveFile(const std::string& name, const void* data, std::size_t size,
                                  std::string* reason) const {
    const auto fail = [reason](TSaveResult result, int error) {
        if (reason != nullptr && error != 0) *reason = std::strerror(error);
        return result;
    };
    if (!StillPrivate()) return fail(TSaveResult::CannotCreate, EACCES);

    // What is at the name now must be a regular file of ours that we may write and that no one
    // has in use; its exclusive lock is held until the new file has replaced it. O_NONBLOCK: a
    // FIFO in the way must not hang the open.
    const TDescriptor old(
        ::openat(FFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (old.Get() < 0 && errno != ENOENT) return fail(TSaveResult::CannotCreate, errno);
    if (old.Get() >= 0) {
        struct stat info {};
        if (::fstat(old.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() ||
            ::faccessat(FFd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 ||
            ::flock(old.Get(), LOCK_EX | LOCK_NB) != 0)
            return fail(TSaveResult::CannotCreate, 0);
    }

    // A new name of our own: created exclusively, so nothing already there is opened.
    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        fd = ::openat(FFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(TSaveResult::CannotCreate, errno);
    // A short write is written on from where it stopped, so a full disk or the file-size limit
    // shows as the system's reason ("No space left on device", "File too large").
    int writeError = 0;
    for (const char* rest = static_cast<const char*>(data); size > 0 && writeError == 0;) {
        const ssize_t result = ::write(fd, rest, size);
        if (result > 0) {
            rest += result;
            size -= static_cast<std::size_t>(result);
        } else if (result == 0 || errno != EINTR) {
            writeError = result == 0 ? EIO : errno;
        }
    }
    ::close(fd);
    int renameError = 0;
    const bool replaced =
        writeError == 0 && (::renameat(FFd, temporary.c_str(), FFd, name.c_str()) == 0 ||
                            (renameError = errno, false));
    if (!replaced) ::unlinkat(FFd, temporary.c_str(), 0);
    if (writeError != 0) return fail(TSaveResult::WriteFailed, writeError);
    return replaced ? TSaveResult::Saved : fail(TSaveResult::CannotCreate, renameError);
}

void TPrivateDir::DeleteFile(const std::string& name) const {
    if (FFd >= 0) DeleteRegularFileAt(FFd, name);
}

void DeleteRegularFile(const std::string& path) {
    if (!path.empty()) DeleteRegularFileAt(AT_FDCWD, path);
}

unsigned CurrentUserId() {
    return ::geteuid();
}
