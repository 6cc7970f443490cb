// The events of a web page: its key presses and visibility changes (page.js hands them over).
// One canvas stands for every window (ScreenlessWindows.cpp).
#include "headless/ScreenlessWindows.h"
#include "toolkit/WindowSystem.h"

#include <emscripten.h>

namespace {

// Events wait here between two animation frames; a person cannot press keys fast enough to
// fill it, and the ones past it are dropped.
constexpr int kQueueSize = 64;
TWsEvent Queue[kQueueSize];
int QueueHead = 0;
int QueueCount = 0;

void Push(const TWsEvent& event) {
    if (QueueCount == kQueueSize) return;
    Queue[(QueueHead + QueueCount) % kQueueSize] = event;
    ++QueueCount;
}

} // namespace

void WsStartEvents() {}
void WsShutdown() {}
void WsSetDisplayLostHandler(void (*)()) {}

bool WsPollEvent(TWsEvent& event) {
    if (QueueCount == 0) return false;
    event = Queue[QueueHead];
    QueueHead = (QueueHead + 1) % kQueueSize;
    --QueueCount;
    return true;
}

// The browser drives the loop and never lets it wait.
bool WsWaitEvent(TWsEvent& event, int) {
    return WsPollEvent(event);
}

extern "C" {

// A key pressed in the page: its key code and ssShift/ssAlt/ssCtrl.
EMSCRIPTEN_KEEPALIVE void vortane_web_key(int key, int shift) {
    TWsEvent event;
    event.Kind = TWsEvent::KeyDown;
    event.Key = static_cast<std::uint16_t>(key > 0 && key < 256 ? key : 0);
    event.Shift = static_cast<TShiftState>(shift);
    Push(event);
}

// The page became visible (+1) or hidden (-1): the window got or lost the focus.
EMSCRIPTEN_KEEPALIVE void vortane_web_focus(int focus) {
    TWsEvent event;
    event.Kind = TWsEvent::WindowChanged;
    event.Window = ScreenlessShownWindow();
    event.Focus = focus > 0 ? 1 : -1;
    Push(event);
}

} // extern "C"
