#include "Forms.h"

#include <cstdlib>
#include <cstring>

#include "Application.h"
#include "SysUtils.h"

TComponent::TComponent(TForm* owner) : FOwner(owner) {}

TForm::TForm(const TFormDescription& description) : FDescription(description) {}

TForm::~TForm() {
    while (!FComponents.empty())
        FComponents.pop_back();
    if (FWindow) SDL_DestroyWindow(FWindow);
}

std::uint32_t TForm::WindowID() const {
    return FWindow ? SDL_GetWindowID(FWindow) : 0;
}

SDL_Window* TForm::Handle(bool fullScreen) {
    if (FWindow) return FWindow;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw Exception(Format("Cannot create window: %s", SDL_GetError()));
    // Without a display SDL falls back to drawing nowhere; only a caller that asked for such a
    // driver (the tests, the frame renderer) gets a window there.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
        !(asked && std::strstr(asked, driver)))
        throw Exception("Cannot create window: no display to show it on");
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (fullScreen)
        flags |= SDL_WINDOW_BORDERLESS; // the display covers the screen with it
    else if (FDescription.BorderStyle == bsNone)
        flags |= SDL_WINDOW_BORDERLESS;
    else if (FDescription.BorderStyle == bsSizeable)
        flags |= SDL_WINDOW_RESIZABLE;
    const int where =
        FDescription.Position == poScreenCenter ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
    SDL_Rect place{where, where, FDescription.ClientWidth, FDescription.ClientHeight};
    if (fullScreen) SDL_GetDisplayBounds(0, &place);
    FWindow =
        SDL_CreateWindow(FDescription.Caption.c_str(), place.x, place.y, place.w, place.h, flags);
    if (!FWindow) throw Exception(Format("Cannot create window: %s", SDL_GetError()));
    if (Application.Icon()) SDL_SetWindowIcon(FWindow, Application.Icon());
    return FWindow;
}

void TForm::SetBorderStyle(TBorderStyle style) {
    FDescription.BorderStyle = style;
    if (!FWindow) return;
    SDL_SetWindowBordered(FWindow, style == bsNone ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(FWindow, style == bsSizeable ? SDL_TRUE : SDL_FALSE);
}

void TForm::Show() {
    SDL_Window* window = Handle();
    SDL_ShowWindow(window);
    FVisible = true;
    if (!FShownOnce) {
        FShownOnce = true;
        for (auto& component : FComponents)
            component->FirstShowing();
    }
}

void TForm::Hide() {
    if (FWindow) SDL_HideWindow(FWindow);
    FVisible = false;
}

void TForm::Close() {
    if (Application.MainForm() == this)
        Application.Terminate();
    else
        Hide();
}

void TForm::AfterConstruction() {
    if (!OnCreate) return;
    try {
        OnCreate(this);
    } catch (const std::exception& error) {
        Application.ShowException(error);
    }
}

void TForm::BeforeDestruction() {
    if (FDestroying) return;
    FDestroying = true;
    Hide();
    if (!OnDestroy) return;
    try {
        OnDestroy(this);
    } catch (const std::exception& error) {
        Application.ShowException(error);
    }
}

void TForm::KeyDown(std::uint16_t& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
}

namespace {

std::uint16_t VirtualKey(SDL_Keycode code) {
    if (code == SDLK_ESCAPE) return VK_ESCAPE;
    if (code >= SDLK_a && code <= SDLK_z) return static_cast<std::uint16_t>('A' + (code - SDLK_a));
    if (code >= SDLK_0 && code <= SDLK_9) return static_cast<std::uint16_t>(code);
    if (code == SDLK_RETURN) return 13;
    if (code == SDLK_SPACE) return 32;
    if (code >= SDLK_F1 && code <= SDLK_F12)
        return static_cast<std::uint16_t>(0x70 + (code - SDLK_F1));
    return 0;
}

TShiftState ShiftOf(Uint16 mod) {
    TShiftState shift = 0;
    if (mod & KMOD_SHIFT) shift |= ssShift;
    if (mod & KMOD_ALT) shift |= ssAlt;
    if (mod & KMOD_CTRL) shift |= ssCtrl;
    return shift;
}

} // namespace

void TForm::Dispatch(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT:
        for (auto& component : FComponents)
            component->WindowEvent(event);
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) Close();
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        for (auto& component : FComponents)
            component->WindowEvent(event);
        break;
    case SDL_KEYDOWN: {
        std::uint16_t key = VirtualKey(event.key.keysym.sym);
        if (key != 0) KeyDown(key, ShiftOf(event.key.keysym.mod));
        break;
    }
    default:
        break;
    }
}
