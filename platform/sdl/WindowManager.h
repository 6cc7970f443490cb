// Who looks after the windows of the display a window is on. Only the platform's sources
// include this.
#pragma once

struct SDL_Window;

enum class TWindowManager {
    X11,     // an X server with a window manager
    BareX11, // an X server where none runs: nobody answers a request to go full screen
    Other    // Wayland, or a system whose windows are always managed
};

TWindowManager WindowManagerOf(SDL_Window* window);
