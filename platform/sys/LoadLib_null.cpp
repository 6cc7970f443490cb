// Where the system loads no library files at run time: every load fails, saying so.
#include "sys/LoadLib.h"

namespace {
const std::string NoLoader = "libraries cannot be loaded at run time here";
}

TLibHandle LoadLibraryFile(const std::string&) {
    return nullptr;
}

void* LibraryFunction(TLibHandle, const char*) {
    return nullptr;
}

void ReleaseLibrary(TLibHandle) {}

const std::string& LibraryError() {
    return NoLoader;
}
