// Shared libraries loaded at run time: load, look up a function, release. Nothing above this
// unit calls the system's loader.
//
// As on the system the intro was first written for, a loaded library's file counts as in use
// until it is released: it is held with a shared lock, and a writer that wants the file to
// itself (an exclusive lock, as TPrivateDir::SaveFile takes) is refused.
#pragma once

#include <string>

struct TLoadedLibrary;
using TLibHandle = TLoadedLibrary*;

// Loads the library file at path (a symlink as its last part is refused); nullptr when it
// cannot be opened or loaded, LibraryError() then says why.
TLibHandle LoadLibraryFile(const std::string& path);
// The function of that name, nullptr when the library has none (LibraryError() says why).
void* LibraryFunction(TLibHandle library, const char* name);
// The system's own words for the last load or look-up that failed.
const std::string& LibraryError();
// Releases the library and its file. Nothing happens for nullptr.
void ReleaseLibrary(TLibHandle library);
