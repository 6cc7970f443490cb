#include "LoadLib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

struct TLoadedLibrary {
    void* Code;
    int File; // open and share-locked while the library is loaded
};

TLibHandle LoadLibraryFile(const std::string& path) {
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0) return nullptr;
    ::flock(file, LOCK_SH);
    // Loaded through the descriptor, so the file locked is the file loaded, whatever the path
    // names by the time the loader opens it.
    const std::string opened = "/proc/self/fd/" + std::to_string(file);
    void* code = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (code == nullptr) {
        ::dlerror(); // clears the loader's message; callers only learn that it failed
        ::close(file);
        return nullptr;
    }
    return new TLoadedLibrary{code, file};
}

void* LibraryFunction(TLibHandle library, const char* name) {
    void* function = ::dlsym(library->Code, name);
    if (function == nullptr) ::dlerror();
    return function;
}

void ReleaseLibrary(TLibHandle library) {
    if (library == nullptr) return;
    ::dlclose(library->Code);
    ::close(library->File);
    delete library;
}
