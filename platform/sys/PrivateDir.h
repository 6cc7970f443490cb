// Directories that only their owner can enter, held open, and the files in them.
//
// A TPrivateDir keeps the directory it checked open: everything done through it (saving,
// deleting, paths handed to other code by Through) reaches that directory, even if its path
// has since been renamed away and something else put in its place.
#pragma once

#include <cstddef>
#include <string>

enum class TSaveResult { Saved, CannotCreate, WriteFailed };

class TPrivateDir {
  public:
    TPrivateDir() = default;
    ~TPrivateDir();
    TPrivateDir(const TPrivateDir&) = delete;
    TPrivateDir& operator=(const TPrivateDir&) = delete;

    // Opens the directory at path and holds it if it is private: a directory (a symlink is
    // refused), the effective user's, closed to group and others, inside a directory that no
    // one else may write to unless its sticky bit is set. With create, makes it first (mode
    // 0700) when nothing is there, and with createParent its parent as well. False, and
    // nothing held, when it is not private; Refusal() then says why.
    bool Open(const std::string& path, bool create = true, bool createParent = false);
    // Why the last Open refused the directory: the system's own text where it gave one
    // ("/tmp/vortane-1000: Read-only file system"), else what is wrong with the directory
    // ("/tmp/vortane-1000 is a symbolic link"). Empty after an Open that succeeded.
    const std::string& Refusal() const { return FRefusal; }
    void Close();
    bool IsOpen() const { return FFd >= 0; }
    // The path it was opened by, ending in "/".
    const std::string& Path() const { return FPath; }
    // Whether it is still a private directory, checked through the held descriptor.
    bool StillPrivate() const;
    // Whether files in it cannot be run: its file system is mounted without execute permission.
    bool NoExec() const;
    // A path to name inside the held directory that does not go through Path().
    std::string Through(const std::string& name = "") const;

    // Writes size bytes as a new owner-only file and renames it over name, so whatever was at
    // name (a hard link included) is replaced, never written through. CannotCreate when
    // something in the way is not a writable regular file of this user, or is a file in use
    // (see LoadLib.h); WriteFailed for a failed write. Either way name is left as it was, and
    // reason, when given, holds the system's own text for the failure. When the new file does
    // not fit beside the old one (a small, nearly full file system), the old one, ours and
    // locked, is deleted first and the write tried once more; should that fail too, name is
    // gone.
    TSaveResult SaveFile(const std::string& name, const void* data, std::size_t size,
                         std::string* reason = nullptr) const;
    // Deletes name if it is a regular file; reports nothing.
    void DeleteFile(const std::string& name) const;

  private:
    std::string FPath;
    std::string FRefusal;
    int FFd = -1;
};

// Deletes the regular file at path (not a directory, not through a symlink); reports nothing.
void DeleteRegularFile(const std::string& path);

// The effective user's id.
unsigned CurrentUserId();
