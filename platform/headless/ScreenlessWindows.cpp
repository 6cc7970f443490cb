// The window calls of a device with no window system of its own. Its events are its own
// (WindowSystem_headless.cpp, WindowSystem_web.cpp); what a window is, is the same for both.
#include "headless/ScreenlessWindows.h"
#include "toolkit/WindowSystem.h"

namespace {
HWND LastWindow = 0;
HWND ShownWindow = 0;
} // namespace

HWND ScreenlessShownWindow() {
    return ShownWindow;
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

// Nobody could answer a box: the text has gone to stderr (the page's console) already.
void WsShowErrorBox(const std::string&, const std::string&, HWND) {}
