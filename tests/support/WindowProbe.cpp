/*
 * Reaches a form's window through SDL alone, taking its handle as an SDL window ID.
 */
#include "WindowProbe.h"

#include <SDL.h>

#include "toolkit/Forms.h"

namespace {

SDL_Window* WindowOf(TForm& form) {
    return SDL_GetWindowFromID(form.Handle());
}

} // namespace

bool CoversScreen(TForm& form) {
    // The desktop flag contains the plain SDL_WINDOW_FULLSCREEN bit, so either full-screen mode
    // passes.
    return (SDL_GetWindowFlags(WindowOf(form)) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

bool PointerShown() {
    return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

void PressEscape(TForm& form) {
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    // ID 0 belongs to no window.
    escape.key.windowID = form.HandleAllocated() ? form.Handle() : 0;
    escape.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&escape);
}

void PresentAtOneToOne(TForm& form) {
    SDL_SetWindowFullscreen(WindowOf(form), 0);
    SDL_SetWindowSize(WindowOf(form), 320, 240);
}
