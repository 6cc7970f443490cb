// No Xlib here: nothing to guard, and a display is never lost for good.
#include "sdl/XConnection.h"
#include "toolkit/WindowSystem.h"

void GuardXConnections() {}

void WsSetDisplayLostHandler(void (*)()) {}
