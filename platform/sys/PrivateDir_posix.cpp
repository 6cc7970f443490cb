#include "sys/PrivateDir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
    FRefusal.clear();
    const auto refuse = [this](const std::string& why) {
        FRefusal = why;
        return false;
    };
    const auto failed = [&refuse](const std::string& where, int error) {
        return refuse(where + ": " + std::strerror(error));
    };
    std::string parentPath, leaf;
    SplitPath(path, parentPath, leaf);
    if (leaf.empty() || leaf == "/" || leaf == "." || leaf == "..")
        return refuse(path + " names no directory of its own");
    // Named in the reasons as the directory, without a final "/".
    std::string named = path;
    while (named.size() > 1 && named.back() == '/')
        named.pop_back();
    if (createParent) ::mkdir(parentPath.c_str(), 0700);
    const TDescriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat parentInfo {};
    if (parent.Get() < 0 || ::fstat(parent.Get(), &parentInfo) != 0)
        return failed(parentPath, errno);
    if (OthersMayRenameIn(parentInfo))
        return refuse("other users may rename what is in " + parentPath);
    int madeError = 0;
    if (create && ::mkdirat(parent.Get(), leaf.c_str(), 0700) != 0 && errno != EEXIST)
        madeError = errno;
    TDescriptor dir(
        ::openat(parent.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.Get() < 0) {
        const int openError = errno;
        struct stat info {};
        if (::fstatat(parent.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode))
            return refuse(named + " is a symbolic link");
        // Nothing there because it could not be made: why it could not.
        return failed(named, openError == ENOENT && madeError != 0 ? madeError : openError);
    }
    FFd = dir.Release();
    FPath = path;
    if (FPath.back() != '/') FPath += '/';
    struct stat info {};
    if (::fstat(FFd, &info) == 0 && info.st_uid != ::geteuid()) {
        Close();
        return refuse(named + " belongs to another user");
    }
    if (::fstat(FFd, &info) == 0 && (info.st_mode & 077) != 0) {
        Close();
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return refuse(named + " is open to other users (mode " + mode + ")");
    }
    if (!StillPrivate()) {
        Close();
        return refuse(named + " is not a private directory");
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
    TDescriptor old(::openat(FFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (old.Get() < 0 && errno != ENOENT) return fail(TSaveResult::CannotCreate, errno);
    struct stat oldInfo {};
    if (old.Get() >= 0) {
        if (::fstat(old.Get(), &oldInfo) != 0) return fail(TSaveResult::CannotCreate, errno);
        if (S_ISDIR(oldInfo.st_mode)) return fail(TSaveResult::CannotCreate, EISDIR);
        if (!S_ISREG(oldInfo.st_mode)) return fail(TSaveResult::CannotCreate, EEXIST);
        if (oldInfo.st_uid != ::geteuid()) return fail(TSaveResult::CannotCreate, EPERM);
        if (::faccessat(FFd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            return fail(TSaveResult::CannotCreate, errno);
        // Locked: a running copy has loaded it (LoadLib.h).
        if (::flock(old.Get(), LOCK_EX | LOCK_NB) != 0)
            return fail(TSaveResult::CannotCreate, ETXTBSY);
    }

    // A new name of our own: created exclusively, so nothing already there is opened.
    std::string temporary;
    int writeError = 0;
    int createError = 0;
    for (int round = 0; round < 2; ++round) {
        int fd = -1;
        for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            temporary =
                "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
            fd = ::openat(FFd, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            createError = errno;
            break;
        }
        // A short write is written on from where it stopped, so a full disk or the file-size
        // limit shows as the system's reason ("No space left on device", "File too large").
        writeError = 0;
        std::size_t left = size;
        for (const char* rest = static_cast<const char*>(data); left > 0 && writeError == 0;) {
            const ssize_t result = ::write(fd, rest, left);
            if (result > 0) {
                rest += result;
                left -= static_cast<std::size_t>(result);
            } else if (result == 0 || errno != EINTR) {
                writeError = result == 0 ? EIO : errno;
            }
        }
        ::close(fd);
        if (writeError == 0) break;
        ::unlinkat(FFd, temporary.c_str(), 0);
        // No room for both copies: the old one is ours and locked, it is replaced anyway, so
        // it goes first (its space is freed once the last descriptor on it is closed).
        struct stat now {};
        if (round > 0 || (writeError != ENOSPC && writeError != EDQUOT) || old.Get() < 0 ||
            ::fstatat(FFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_ino != oldInfo.st_ino || now.st_dev != oldInfo.st_dev)
            break;
        ::unlinkat(FFd, name.c_str(), 0);
        ::close(old.Release());
    }
    if (createError != 0) return fail(TSaveResult::CannotCreate, createError);
    if (writeError != 0) return fail(TSaveResult::WriteFailed, writeError);
    if (::renameat(FFd, temporary.c_str(), FFd, name.c_str()) != 0) {
        const int renameError = errno;
        ::unlinkat(FFd, temporary.c_str(), 0);
        return fail(TSaveResult::CannotCreate, renameError);
    }
    return TSaveResult::Saved;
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
