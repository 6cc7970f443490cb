#include "sdl/Video.h"

#include <cstdlib>
#include <cstring>

#include "sdl/XConnection.h"
#include "sys/Machine.h"
#include "toolkit/SysUtils.h"

namespace {

bool Headless(const char* driver) {
    return driver && (!SDL_strcasecmp(driver, "dummy") || !SDL_strcasecmp(driver, "offscreen") ||
                      !SDL_strcasecmp(driver, "evdev"));
}

// Whether SDL_VIDEODRIVER, a comma-separated list, names a headless driver.
bool HeadlessAskedFor() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked) return false;
    std::string list = asked;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (Headless(list.substr(start, end - start).c_str())) return true;
        start = end + 1;
    }
    return false;
}

// What the last start of video that failed said; empty once it started.
std::string VideoRefusal;

void StartVideoOnce() {
    const bool chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!chosen) {
        // SDL would fall back to drawing nowhere; without a choice, only real displays.
        std::string drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            const char* name = SDL_GetVideoDriver(i);
            if (Headless(name)) continue;
            if (!drivers.empty()) drivers += ',';
            drivers += name;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    SDL_ClearError();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
    if (chosen) CannotInitialize("SDL video");
    CannotInitialize("SDL video",
                     DisplayNamed()
                         ? "no display found"
                         : "no display found, neither DISPLAY nor WAYLAND_DISPLAY is set");
}

} // namespace

void CannotInitialize(const char* what, const std::string& reason) {
    const char* said = SDL_GetError();
    std::string detail = reason;
    if (said && *said) detail += detail.empty() ? said : std::string(": ") + said;
    const std::string subject = detail.empty() ? what : Format("%s (%s)", what, detail.c_str());
    throw EDirectDrawError(Format("%s cannot be initialized", subject.c_str()));
}

void StartVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return;
    GuardXConnections();
    try {
        StartVideoOnce();
        VideoRefusal.clear();
    } catch (const EDirectDrawError& error) {
        // Tried again for the same answer (the window's first showing, after start-up found no
        // display): it was said once, in its box, and is not said twice.
        if (error.Message() == VideoRefusal) throw EAbort(error.Message());
        VideoRefusal = error.Message();
        throw;
    }
}

bool VideoReachesScreen() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return !Headless(SDL_GetCurrentVideoDriver());
    return !HeadlessAskedFor() && DisplayNamed();
}
