#include "sdl/XConnection.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "toolkit/WindowSystem.h"

namespace {

int (*XlibErrorHandler)(Display*, XErrorEvent*) = nullptr;
void (*DisplayLostHandler)() = nullptr;
// The process that installed the handlers: a box's process forked from it ends on its own.
pid_t GuardingProcess = 0;
std::atomic<bool> Losing{false};
std::thread::id LosingThread;

// SDL wakes its event wait by sending an event to the waiting window over a second connection.
// When a key in that wait closes the window, the server may see the destroy first, and the
// error would end the program at SDL's shutdown.
int OnXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return XlibErrorHandler != nullptr ? XlibErrorHandler(display, error) : 0;
}

// Xlib ends the process once this returns: nothing of the display can be used any more, so the
// tear-down that needs none runs here and the process ends with its status.
int OnXConnectionLost(Display*) {
    if (::getpid() != GuardingProcess || DisplayLostHandler == nullptr) std::_Exit(1);
    // Once only: the same thread coming back (its tear-down met the display again) ends at
    // once; another thread waits for the first to end the process.
    if (Losing.exchange(true)) {
        if (LosingThread == std::this_thread::get_id()) std::_Exit(1);
        for (;;)
            ::pause();
    }
    LosingThread = std::this_thread::get_id();
    DisplayLostHandler();
    std::_Exit(1); // the handler ends the process; should it not, as Xlib would
}

} // namespace

void GuardXConnections() {
    if (GuardingProcess != 0) return;
    GuardingProcess = ::getpid();
    // SDL keeps the handler it finds and hands errors on to it, and puts it back at its end.
    XlibErrorHandler = XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXConnectionLost);
}

void WsSetDisplayLostHandler(void (*handler)()) {
    DisplayLostHandler = handler;
}
