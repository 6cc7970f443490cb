// Files made whole before anyone sees them, temporary directories, and the questions a tool asks
// of the file system before it writes (one file per OS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A file written under a hidden temporary name beside its final one and put in place only when
// complete: an interrupted run leaves nothing under the final name, and whatever stood there
// before (a file, a symlink) is replaced, never written through.
class TOutputFile {
  public:
    // Creates the temporary file (exclusively, owner-only) in the final name's directory, as
    // ".partial-" and 6 characters. On failure Ok() is false and Error() says why.
    explicit TOutputFile(std::string finalPath);
    ~TOutputFile(); // removes the temporary file unless committed
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    bool Ok() const { return FHandle >= 0; }
    const std::string& Error() const { return FError; }
    const std::string& TemporaryPath() const { return FTempPath; }

    // Writes all of it at the current position; false, with Error() set, when it cannot.
    bool Write(const void* data, std::size_t size);
    // Moves the position as fseek does (SEEK_SET, SEEK_CUR, SEEK_END); the new position, or -1.
    std::int64_t Seek(std::int64_t offset, int whence);
    // The file's size; -1 when it cannot be told.
    std::int64_t Size() const;

    // Closes the file, gives it the usual permissions (what a new file of the user gets) and
    // puts it in place of whatever has the final name. False, with Error() set, when any step
    // fails; the temporary file is then removed.
    bool Commit();
    // Removes the temporary file now (also safe after Commit).
    void Discard();

  private:
    std::string FFinalPath;
    std::string FTempPath;
    std::string FError;
    int FHandle = -1;
};

// A new directory of the user's own with a unique name `prefix` + 6 characters inside `parent`,
// removed with everything in it by Remove, on destruction, or at exit if the program exits
// first.
class TTempDirectory {
  public:
    TTempDirectory(const std::string& parent, const std::string& prefix);
    ~TTempDirectory();
    TTempDirectory(const TTempDirectory&) = delete;
    TTempDirectory& operator=(const TTempDirectory&) = delete;

    bool Ok() const { return !FPath.empty(); }
    const std::string& Path() const { return FPath; }
    // "<parent>: <the system's reason>" when it could not be made.
    const std::string& Error() const { return FError; }
    // Removes the directory now; safe to repeat.
    void Remove();

  private:
    std::string FPath;
    std::string FError;
};

// What stands at a path: nothing, a directory, a regular file, a symlink (only when links are
// not followed) or something else.
enum class TPathKind { None, Directory, File, Link, Other };
TPathKind PathKind(const std::string& path, bool followLinks = true);
// Empty when new files can be made in the directory, else the system's reason.
std::string CannotWriteIn(const std::string& dir);
// Makes the directory and every missing one above it; empty when done, else "<which>: why".
std::string MakeDirectories(const std::string& path);
// Sets a variable of the process's environment, replacing its value.
void SetEnvironment(const std::string& name, const std::string& value);
