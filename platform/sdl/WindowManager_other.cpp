// Where the X server cannot be asked (no Xlib here, or no X11 on the system), every window is
// taken as managed: full screen is asked of the window system.
#include "sdl/WindowManager.h"

TWindowManager WindowManagerOf(SDL_Window*) {
    return TWindowManager::Other;
}
