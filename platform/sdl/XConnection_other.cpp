// No Xlib here: nothing to guard, and a display is never lost for good.
#include "WindowSystem.h"
#include "XConnection.h"

void GuardXConnections() {}

void WsSetDisplayLostHandler(void (*)()) {}
