// What the Windows files of sys/ share: the program speaks UTF-8, the system UTF-16, and the
// system's own words for an error code. Only sys/*_win32.cpp include this.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

std::wstring WideOf(const std::string& text);
std::string Utf8Of(const wchar_t* text, int length = -1);
inline std::string Utf8Of(const std::wstring& text) {
    return Utf8Of(text.c_str(), static_cast<int>(text.size()));
}

// FormatMessageW's text for `code` (GetLastError()), in UTF-8, without the full stop and line
// break the system ends it with; "error <code>" where the system has no text.
std::string SystemErrorText(DWORD code);
