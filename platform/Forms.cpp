/*
 * Creates a form's SDL window on first use from its description, and passes showings and messages
 * on to the components the form owns. The form keeps the window's SDL id and looks the window up
 * through WindowOf when it needs it. The creation and destruction steps call the form's handlers
 * and hand a std::exception to Application instead of letting it out.
 */
#include "Forms.h"

#include "Application.h"
#include "SysUtils.h"
#include "Video.h"

TComponent::TComponent(TForm* owner) : FOwner(owner) {}

TForm::TForm(const TFormDescription& description) : FDescription(description) {}

TForm::~TForm() {
    // Popping from the back gives newest-first order, which the vector's own destructor does not
    // promise, and finishes while the window still exists.
    while (!FComponents.empty())
        FComponents.pop_back();
    if (SDL_Window* window = WindowOf(FWindow)) SDL_DestroyWindow(window);
}

HWND TForm::Handle(bool fullScreen, bool openGL) {
    // An existing window is returned unchanged, so both arguments matter only on the call that
    // creates it.
    if (FWindow) return FWindow;
    StartVideo();
    Uint32 flags = SDL_WINDOW_HIDDEN | (openGL ? SDL_WINDOW_OPENGL : 0);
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
    SDL_Window* window =
        SDL_CreateWindow(FDescription.Caption.c_str(), place.x, place.y, place.w, place.h, flags);
    if (!window) CannotInitialize("SDL window");
    if (SDL_Surface* icon = ApplicationIcon()) SDL_SetWindowIcon(window, icon);
    FWindow = SDL_GetWindowID(window);
    return FWindow;
}

void TForm::SetBorderStyle(TBorderStyle style) {
    // Stored even without a window, so that Handle applies the style when it creates one.
    FDescription.BorderStyle = style;
    SDL_Window* window = WindowOf(FWindow);
    if (!window) return;
    SDL_SetWindowBordered(window, style == bsNone ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(window, style == bsSizeable ? SDL_TRUE : SDL_FALSE);
}

void TForm::Show() {
    SDL_ShowWindow(WindowOf(Handle()));
    FVisible = true;
    if (!FShownOnce) {
        // Set before the loop, so a component that shows the form again from FirstShowing does not
        // start a second round.
        FShownOnce = true;
        for (auto& component : FComponents)
            component->FirstShowing();
    }
}

void TForm::Hide() {
    if (SDL_Window* window = WindowOf(FWindow)) SDL_HideWindow(window);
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
    // A second call does nothing, so OnDestroy runs at most once.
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

void TForm::Perform(TWindowMessage message) {
    for (auto& component : FComponents)
        component->WindowMessage(message);
}
