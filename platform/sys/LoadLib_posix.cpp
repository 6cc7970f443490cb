#include "sys/LoadLib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
std::string LastError;

// Takes the loader's message, which it keeps only until the next call, naming `path` (when
// given) where the loader named the descriptor it was handed.
void KeepLoaderError(const std::string& path, const std::string& opened = {}) {
    const char* said = ::dlerror();
    std::string reason = said ? said : "unknown loader error";
    if (!opened.empty() && reason.rfind(opened + ": ", 0) == 0) reason.erase(0, opened.size() + 2);
    LastError = path.empty() ? reason : path + ": " + reason;
}
} // namespace

struct TLoadedLibrary {
    void* Code;
    int File; // open and share-locked while the library is loaded
};

TLibHandle LoadLibraryFile(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0) {
        LastError = path + ": " + std::strerror(errno);
        return nullptr;
    }
    ::flock(file, LOCK_SH);
    // Loaded through the descriptor, so the file locked is the file loaded, whatever the path
    // names by the time the loader opens it.
    const std::string opened = "/proc/self/fd/" + std::to_string(file);
    void* code = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (code == nullptr) {
        KeepLoaderError(path, opened);
        ::close(file);
        return nullptr;
    }
    return new TLoadedLibrary{code, file};
}

void* LibraryFunction(TLibHandle library, const char* name) {
    void* function = ::dlsym(library->Code, name);
    if (function == nullptr) KeepLoaderError({});
    return function;
}

const std::string& LibraryError() {
    return LastError;
}

void ReleaseLibrary(TLibHandle library) {
    if (library == nullptr) return;
    ::dlclose(library->Code);
    ::close(library->File);
    delete library;
}
