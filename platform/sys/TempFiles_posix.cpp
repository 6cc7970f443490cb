/*
 * Makes files and directories that clean up after themselves, on POSIX calls. A TOutputFile opens
 * a hidden temporary file, takes writes and seeks on it, and ends in Commit, which renames it into
 * place, or in Discard, which unlinks it; an empty FTempPath means nothing is left to remove. A
 * TTempDirectory deletes its tree in Remove, and a static pointer to its path lets an exit handler
 * do the same.
 */
#include "sys/TempFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "sys/Paths.h"

namespace {

// The mask can be read only by setting it, so it is set to 0 and put straight back. A mask of 022
// gives 0666 & ~022 = 0644.
mode_t DefaultFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Points into a living TTempDirectory, whose destructor resets it, so the exit handler does not
// read a dead string.
std::string* RemoveAtExit = nullptr;

void RemoveLeftover() {
    if (RemoveAtExit == nullptr || RemoveAtExit->empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(*RemoveAtExit, ignored);
}

} // namespace

// --- TOutputFile ------------------------------------------------------------------------------

TOutputFile::TOutputFile(std::string finalPath) : FFinalPath(std::move(finalPath)) {
    // A hidden name in the same directory, so the rename stays on one file system, and of a
    // fixed 15 characters, so it fits wherever the final name does, however long that is.
    std::string pattern = DirectoryOfFile(FFinalPath) + "/.partial-XXXXXX";
    // mkostemp writes the six characters over the X's, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FHandle = ::mkostemp(name.data(), O_CLOEXEC);
    if (FHandle < 0) {
        FError = std::strerror(errno);
        return;
    }
    // Set only on success, so Discard has no path to unlink after a failed creation.
    FTempPath = name.data();
}

TOutputFile::~TOutputFile() {
    Discard();
}

bool TOutputFile::Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. A signal's
    // interruption is retried; a result of 0 counts as failure, or the loop could spin forever.
    while (size > 0) {
        const ssize_t n = ::write(FHandle, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            FError = n < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t TOutputFile::Seek(std::int64_t offset, int whence) {
    const int how = whence == SEEK_END ? SEEK_END : whence == SEEK_CUR ? SEEK_CUR : SEEK_SET;
    const off_t to = ::lseek(FHandle, static_cast<off_t>(offset), how);
    if (to < 0) FError = std::strerror(errno);
    return to;
}

std::int64_t TOutputFile::Size() {
    struct stat info {};
    if (::fstat(FHandle, &info) != 0) return -1;
    return info.st_size;
}

bool TOutputFile::Commit() {
    if (FHandle < 0) return false;
    bool ok = ::fchmod(FHandle, DefaultFileMode()) == 0;
    if (!ok) FError = std::strerror(errno);
    // Closing can report a write error that was held back until now, so it is checked before the
    // rename. An earlier fchmod error keeps its text.
    if (::close(FHandle) != 0 && ok) {
        FError = std::strerror(errno);
        ok = false;
    }
    // Cleared even when close failed, so Discard does not close the same number again.
    FHandle = -1;
    // rename replaces the final name in one step, whatever stood there.
    if (ok && ::rename(FTempPath.c_str(), FFinalPath.c_str()) != 0) {
        FError = std::strerror(errno);
        ok = false;
    }
    if (ok)
        FTempPath.clear();
    else
        Discard();
    return ok;
}

void TOutputFile::Discard() {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = -1;
    if (!FTempPath.empty()) ::unlink(FTempPath.c_str());
    FTempPath.clear();
}

// --- TTempDirectory ---------------------------------------------------------------------------

TTempDirectory::TTempDirectory(const std::string& parent, const std::string& prefix) {
    std::string base = parent;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string pattern = base + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        FError = base + ": " + std::strerror(errno);
        return;
    }
    FPath = name.data();
    // An exit() from deep inside the program must not leave the directory behind either.
    static bool registered = false;
    // Remove empties FPath, which turns the exit handler into a no-op for a directory already
    // gone.
    RemoveAtExit = &FPath;
    if (!registered) registered = std::atexit(RemoveLeftover) == 0;
}

TTempDirectory::~TTempDirectory() {
    Remove();
    if (RemoveAtExit == &FPath) RemoveAtExit = nullptr;
}

void TTempDirectory::Remove() {
    if (FPath.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored); // never follows symlinks inside
    FPath.clear();
}

// --- Questions to the file system -------------------------------------------------------------

TPathKind PathKind(const std::string& path, bool followLinks) {
    struct stat info {};
    const int got = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    // Any failure counts as None, a dangling link that was followed included.
    if (got != 0) return TPathKind::None;
    if (S_ISDIR(info.st_mode)) return TPathKind::Directory;
    if (S_ISREG(info.st_mode)) return TPathKind::File;
    if (S_ISLNK(info.st_mode)) return TPathKind::Link;
    return TPathKind::Other;
}

std::string CannotWriteIn(const std::string& dir) {
    if (::access(dir.c_str(), W_OK | X_OK) == 0) return {};
    return std::strerror(errno);
}

std::string MakeDirectories(const std::string& path) {
    // Starts at 1 so that a leading slash gives no empty part. "a/b" makes "a" at i = 1 and "a/b"
    // at i = 3.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return part + ": " + std::strerror(errno);
    }
    // EEXIST was accepted above, so this catches a dangling link at the path, and an empty path,
    // for which the loop never ran.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
    return {};
}

void SetEnvironment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}
