/*
 * Creates a temporary file beside the target, lets the caller fill it through its descriptor, then
 * renames it over the target. FFd and FTempPath carry the state: a negative descriptor and an
 * empty path mean nothing is left to close or remove.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

std::string DirectoryPart(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t DefaultFileMode() {
    // The mask can only be read by setting it, so it is put back at once; 022 yields mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

OutputFile::OutputFile(std::string finalPath) : FFinalPath(std::move(finalPath)) {
    // A hidden name in the same directory, so the rename stays on one file system.
    std::string pattern =
        DirectoryPart(FFinalPath) + "/." + BaseName(FFinalPath) + ".partial-XXXXXX";
    // mkostemp overwrites the X's in place, hence the writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FFd = ::mkostemp(name.data(), O_CLOEXEC);
    if (FFd < 0) {
        FError = std::strerror(errno);
        return;
    }
    FTempPath = name.data();
}

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Commit() {
    if (FFd < 0) return false;
    bool ok = ::fchmod(FFd, DefaultFileMode()) == 0;
    if (!ok) FError = std::strerror(errno);
    // A close can report a late write error; an earlier message is kept.
    if (::close(FFd) != 0 && ok) {
        FError = std::strerror(errno);
        ok = false;
    }
    FFd = -1;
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

void OutputFile::Discard() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (!FTempPath.empty()) ::unlink(FTempPath.c_str());
    FTempPath.clear();
}
