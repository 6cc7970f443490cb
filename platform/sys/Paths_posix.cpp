/*
 * Cuts and joins paths as text at "/" and takes the user's directories from the environment,
 * without asking the file system whether they exist.
 */
#include "sys/Paths.h"

#include <unistd.h>

#include <cstdlib>

namespace {

// Only an absolute path counts: a relative one would depend on where the program was started.
std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : "";
}

} // namespace

std::string ExtractFilePath(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    return slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
}

std::string DirectoryOfFile(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return fileName.substr(0, slash);
}

std::string ExtractFileName(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    // Adding a delimiter to "" would turn it into the root, so it is returned as it is.
    return path.empty() || path.back() == '/' ? path : path + '/';
}

std::string DirectoryIn(const std::string& dir, const std::string& name) {
    return dir + "/" + name + "/";
}

std::string TempDirectory() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string base = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
    // A TMPDIR of "/" ends up as "", from which DirectoryIn still makes "/a/" for the name "a".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

std::string RuntimeDirectory() {
    return AbsoluteVariable("XDG_RUNTIME_DIR");
}

std::string CacheDirectory() {
    // A relative XDG_CACHE_HOME counts as unset, so the choice falls to .cache under HOME.
    const std::string cache = AbsoluteVariable("XDG_CACHE_HOME");
    if (!cache.empty()) return cache;
    const std::string home = AbsoluteVariable("HOME");
    return home.empty() ? "" : home + "/.cache";
}

std::string UserTagged(const std::string& base) {
    // The effective id is also what TPrivateDir::Open compares the directory's owner with.
    return base + "-" + std::to_string(::geteuid());
}
