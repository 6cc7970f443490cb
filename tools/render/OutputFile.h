// A file written under a temporary name beside its final one and renamed into place only when
// complete: an interrupted run leaves nothing under the final name, and whatever stood there
// before (a file, a symlink) is replaced, never written through.
#pragma once

#include <string>

class OutputFile {
  public:
    // Creates the temporary file (exclusively, owner-only) in the final name's directory. On
    // failure fd() is -1 and error() says why.
    explicit OutputFile(std::string finalPath);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return FFd; }
    const std::string& error() const { return FError; }
    const std::string& temporaryPath() const { return FTempPath; }

    // Closes the file, gives it the usual permissions (0666 less the umask) and renames it to
    // the final name. False, with error() set, when any step fails; the temporary file is then
    // removed.
    bool Commit();
    // Removes the temporary file now (also safe after Commit).
    void Discard();

  private:
    std::string FFinalPath;
    std::string FTempPath;
    std::string FError;
    int FFd = -1;
};

// "DIR/NAME" → "DIR"; a bare name → ".".
std::string DirectoryPart(const std::string& path);
