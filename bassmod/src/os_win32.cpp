// The library's own calls to the operating system (Windows): its start-up, and reading module
// files. File names arrive as UTF-8.
#include "os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace bassmod::os {

namespace {

std::wstring WideOf(const char* text) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide.data(), length);
    wide.pop_back(); // the terminator counted in length
    return wide;
}

} // namespace

// Reads `length` bytes at `offset` of a file on a disk (length 0: to its end). A pipe, a
// console or a device is refused before anything is read: it could block the read.
int readFilePart(const char* path, BASSMOD_DWORD offset, BASSMOD_DWORD length,
                 std::vector<unsigned char>& bytes) {
    const std::wstring wide = WideOf(path);
    if (wide.empty()) return BASSMOD_ERROR_FILEOPEN;
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return BASSMOD_ERROR_FILEOPEN;
    struct Closer {
        HANDLE file;
        ~Closer() { CloseHandle(file); }
    } closer{file};
    LARGE_INTEGER size{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !GetFileSizeEx(file, &size) ||
        size.QuadPart < 0)
        return BASSMOD_ERROR_FILEOPEN;
    const auto total = static_cast<unsigned long long>(size.QuadPart);
    if (const int sized = sizeFilePart(total, offset, length, bytes); sized != BASSMOD_OK)
        return sized;
    std::size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED at{};
        const unsigned long long position = offset + done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const std::size_t rest = bytes.size() - done;
        const DWORD chunk = rest > (1u << 30) ? (1u << 30) : static_cast<DWORD>(rest);
        DWORD read = 0;
        if (!ReadFile(file, bytes.data() + done, chunk, &read, &at) || read == 0)
            return BASSMOD_ERROR_FILEOPEN; // shrunk under us, or unreadable
        done += read;
    }
    return BASSMOD_OK;
}

// SDL is linked into this library, not shared with the host: it goes with the library, and
// pinning it would keep the library's own file loaded (and undeletable) until the process ends.
void keepLoaded(void*) {}

} // namespace bassmod::os

// The library's start-up. SDL inside it loads DirectSound, the WASAPI helpers and more by name
// when the sound starts: from System32 only, never from the folder of whatever program loaded
// the library, where a planted dsound.dll would run in its place. The host may have done the
// same already (the intro does, at entry); asking again changes nothing.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH && !SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryW(L"");
    return TRUE;
}
