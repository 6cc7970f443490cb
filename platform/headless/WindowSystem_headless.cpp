// The window system of a program with no screen: windows are only numbers, no event ever comes,
// and nothing is shown. The display, a message bus and the sound device are never reached,
// whatever the environment names.
#include "toolkit/WindowSystem.h"

#include <chrono>
#include <thread>

void WsStartEvents() {}
void WsShutdown() {}
void WsSetDisplayLostHandler(void (*)()) {}

bool WsPollEvent(TWsEvent&) {
    return false;
}

bool WsWaitEvent(TWsEvent&, int timeoutMs) {
    // Nothing will come: wait out the time asked for, so a loop that waits does not spin.
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
}
