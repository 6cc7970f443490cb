#include "sdl/WindowManager.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

TWindowManager WindowManagerOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info)) return TWindowManager::Other;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        // A window manager owns the selection named after its screen for as long as it runs
        // (a property on the root window could outlive it).
        Display* display = info.info.x11.display;
        const std::string name = "WM_S" + std::to_string(DefaultScreen(display));
        const Atom selection = XInternAtom(display, name.c_str(), False);
        return XGetSelectionOwner(display, selection) != None ? TWindowManager::X11
                                                              : TWindowManager::BareX11;
    }
#endif
    return TWindowManager::Other;
}
