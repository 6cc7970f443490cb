#include "PrivateTemp.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

std::string* RemoveAtExit = nullptr;

void RemoveLeftover() {
    if (RemoveAtExit == nullptr || RemoveAtExit->empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(*RemoveAtExit, ignored);
}

} // namespace

PrivateTemp::PrivateTemp() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
    while (pattern.size() > 1 && pattern.back() == '/')
        pattern.pop_back();
    pattern += "/vortane-render-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        FError = pattern.substr(0, pattern.size() - 23) + ": " + std::strerror(errno);
        return;
    }
    FPath = name.data();
    // Every place the start-up may put its payload files, a fallback for a temporary directory
    // mounted noexec included, is inside this one.
    for (const char* variable : {"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
        ::setenv(variable, FPath.c_str(), 1);
    // An exit() from deep inside start-up must not leave the directory behind either.
    static bool registered = false;
    RemoveAtExit = &FPath;
    if (!registered) registered = std::atexit(RemoveLeftover) == 0;
}

PrivateTemp::~PrivateTemp() {
    Remove();
    if (RemoveAtExit == &FPath) RemoveAtExit = nullptr;
}

void PrivateTemp::Remove() {
    if (FPath.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored); // never follows symlinks inside
    FPath.clear();
}
