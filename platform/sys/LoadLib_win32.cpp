#include "sys/LoadLib.h"

#include "sys/Text_win32.h"

namespace {
std::string LastError;

void KeepSystemError(const std::string& subject, DWORD code) {
    LastError = subject + ": " + SystemErrorText(code);
}
} // namespace

struct TLoadedLibrary {
    HMODULE Code;
    HANDLE File; // open without write or delete sharing while the library is loaded
};

TLibHandle LoadLibraryFile(const std::string& path) {
    const std::wstring wide = WideOf(path);
    // Held first, sharing only reading: from here until the release no one can write, replace,
    // rename or delete the file, so the loader maps the file that was opened. A reparse point
    // at the name is opened as itself and refused.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        KeepSystemError(path, GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        KeepSystemError(path, ERROR_ACCESS_DENIED);
        CloseHandle(file);
        return nullptr;
    }
    // No error boxes from the loader; the library's own imports come only from its own
    // directory and System32, never from the current directory or PATH.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const HMODULE code = LoadLibraryExW(
        wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    const DWORD error = GetLastError();
    SetErrorMode(oldMode);
    if (code == nullptr) {
        KeepSystemError(path, error);
        CloseHandle(file);
        return nullptr;
    }
    return new TLoadedLibrary{code, file};
}

void* LibraryFunction(TLibHandle library, const char* name) {
    FARPROC function = GetProcAddress(library->Code, name);
    if (function == nullptr) KeepSystemError(name, GetLastError());
    return reinterpret_cast<void*>(function);
}

const std::string& LibraryError() {
    return LastError;
}

void ReleaseLibrary(TLibHandle library) {
    if (library == nullptr) return;
    FreeLibrary(library->Code);
    CloseHandle(library->File);
    delete library;
}
