#include "sys/ErrorBox.h"

#include "sys/Text_win32.h"

bool ShowSystemErrorBox(const std::string& title, const std::string& text) {
    // Task-modal: every window of the program waits for it, the full-screen one included, and
    // it comes to the front over it.
    MessageBoxW(nullptr, WideOf(text).c_str(), WideOf(title).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST);
    return true;
}
