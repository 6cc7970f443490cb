// Windows paths: either slash separates, a backslash is what the program writes.
#include "sys/Paths.h"

#include "sys/Text_win32.h"

namespace {

std::size_t LastDelimiter(const std::string& path) {
    return path.find_last_of("\\/");
}

bool EndsInDelimiter(const std::string& path) {
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

} // namespace

std::string ExtractFilePath(const std::string& fileName) {
    const auto slash = LastDelimiter(fileName);
    return slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
}

std::string DirectoryOfFile(const std::string& fileName) {
    const auto slash = LastDelimiter(fileName);
    if (slash == std::string::npos) return ".";
    // "C:\name" -> "C:\", not the drive's current directory "C:".
    if (slash == 0 || (slash == 2 && fileName[1] == ':')) return fileName.substr(0, slash + 1);
    return fileName.substr(0, slash);
}

std::string ExtractFileName(const std::string& fileName) {
    const auto slash = LastDelimiter(fileName);
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    return path.empty() || EndsInDelimiter(path) ? path : path + '\\';
}

std::string DirectoryIn(const std::string& dir, const std::string& name) {
    return IncludeTrailingPathDelimiter(dir) + name + '\\';
}

std::string TempDirectory() {
    // GetTempPathW: %TMP%, %TEMP%, %USERPROFILE% or the Windows directory, ending in "\". The
    // room is the system's longest path; a longer answer counts as none.
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    std::string dir =
        length > 0 && length <= MAX_PATH ? Utf8Of(buffer, static_cast<int>(length)) : std::string();
    while (dir.size() > 3 && EndsInDelimiter(dir))
        dir.pop_back();
    return dir;
}

// Windows keeps no per-login runtime directory, and %TEMP% is never mounted noexec: the
// payloads have no fallback to go to.
std::string RuntimeDirectory() {
    return "";
}

std::string CacheDirectory() {
    return "";
}

// %TEMP% is the user's own already; the name carries no user id.
std::string UserTagged(const std::string& base) {
    return base;
}
