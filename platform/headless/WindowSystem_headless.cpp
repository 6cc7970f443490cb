// The window system of a program with no screen: windows are only numbers, no event ever comes,
// and nothing is shown. The display, a message bus and the sound device are never reached,
// whatever the environment names.
#include "WindowSystem.h"

#include <chrono>
#include <thread>

namespace {
HWND LastWindow = 0;
HWND ShownWindow = 0;
} // namespace

void WsStartEvents() {}
void WsShutdown() {}

bool WsPollEvent(TWsEvent&) {
    return false;
}

bool WsWaitEvent(TWsEvent&, int timeoutMs) {
    // Nothing will come: wait out the time asked for, so a loop that waits does not spin.
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
}

void WsSetIcon(const std::uint8_t*, std::size_t) {}
void WsFreeIcon() {}

HWND WsCreateWindow(const TFormDescription&, bool, bool) {
    return ++LastWindow;
}

void WsDestroyWindow(HWND window) {
    if (ShownWindow == window) ShownWindow = 0;
}

void WsShowWindow(HWND window) {
    ShownWindow = window;
}

void WsHideWindow(HWND window) {
    if (ShownWindow == window) ShownWindow = 0;
}

void WsSetBorderStyle(HWND, TBorderStyle) {}

bool WsWindowShowable(HWND window) {
    return window != 0 && window == ShownWindow;
}

void WsShowCursor(bool) {}

// Nobody could answer a box: the text has gone to stderr already.
void WsShowErrorBox(const std::string&, const std::string&, HWND) {}
