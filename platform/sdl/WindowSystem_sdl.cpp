// The window system on SDL: its events in the toolkit's terms, the forms' windows, the pointer
// and the error box.
#include "toolkit/WindowSystem.h"

#include <SDL.h>

#include "sdl/EventWait.h"
#include "sdl/Video.h"
#include "sys/ErrorBox.h"
#include "sys/Signals.h"

namespace {

// Owned by this file: WsSetIcon fills it and WsFreeIcon releases it. WsCreateWindow reads it once
// per window, so windows made earlier keep the icon they had.
SDL_Surface* Icon = nullptr;

// Gives Windows virtual-key codes, in which letters are upper case: SDLK_c becomes 'A' + 2, which
// is 'C'. A key outside these ranges gives 0, and EventOf still reports it as a KeyDown.
std::uint16_t VirtualKey(SDL_Keycode code) {
    if (code == SDLK_ESCAPE) return VK_ESCAPE;
    if (code >= SDLK_a && code <= SDLK_z) return static_cast<std::uint16_t>('A' + (code - SDLK_a));
    // SDL's digit key codes are the ASCII characters, the same values as the virtual keys. The
    // numeric keypad has codes of its own and ends at 0.
    if (code >= SDLK_0 && code <= SDLK_9) return static_cast<std::uint16_t>(code);
    if (code == SDLK_RETURN) return 13;
    if (code == SDLK_SPACE) return 32;
    if (code >= SDLK_F1 && code <= SDLK_F12)
        return static_cast<std::uint16_t>(0x70 + (code - SDLK_F1));
    return 0;
}

// Each KMOD mask covers the left and the right key, so either one sets the bit, and bits combine
// when several are held.
TShiftState ShiftOf(Uint16 mod) {
    TShiftState shift = 0;
    if (mod & KMOD_SHIFT) shift |= ssShift;
    if (mod & KMOD_ALT) shift |= ssAlt;
    if (mod & KMOD_CTRL) shift |= ssCtrl;
    return shift;
}

void WindowEventOf(const SDL_WindowEvent& window, TWsEvent& event) {
    event.Kind = TWsEvent::WindowChanged;
    event.Window = window.windowID;
    switch (window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        event.Focus = 1;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        event.Focus = -1;
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        // A minimized window counts as having lost the focus too, so this one event carries both
        // changes.
        event.Focus = -1;
        event.HasMessage = true;
        event.Message = TWindowMessage::Minimized;
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        event.HasMessage = true;
        event.Message = TWindowMessage::Hidden;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        event.HasMessage = true;
        event.Message = TWindowMessage::Exposed;
        break;
    case SDL_WINDOWEVENT_CLOSE:
        event.Close = true;
        break;
    // Moves, resizes and the like still go out as WindowChanged, with the window's id and nothing
    // more set.
    default:
        break;
    }
}

TWsEvent EventOf(const SDL_Event& sdl) {
    TWsEvent event;
    switch (sdl.type) {
    case SDL_QUIT:
        event.Kind = TWsEvent::Quit;
        break;
    case SDL_KEYDOWN:
        event.Kind = TWsEvent::KeyDown;
        event.Window = sdl.key.windowID;
        event.Key = VirtualKey(sdl.key.keysym.sym);
        event.Shift = ShiftOf(sdl.key.keysym.mod);
        break;
    case SDL_WINDOWEVENT:
        WindowEventOf(sdl.window, event);
        break;
    // After a targets reset only the contents of target textures are lost; after a device reset
    // every texture must be made again. Neither event names a window here.
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        event.Kind = TWsEvent::DevicesReset;
        event.HasMessage = true;
        event.Message = sdl.type == SDL_RENDER_DEVICE_RESET ? TWindowMessage::DeviceLost
                                                            : TWindowMessage::SurfacesLost;
        break;
    default:
        break;
    }
    return event;
}

} // namespace

// Lends the surface without giving it up: the pointer is dead after the next WsSetIcon or
// WsFreeIcon.
SDL_Surface* ApplicationIcon() {
    return Icon;
}

// Starts events alone, so the queue works without a display; video waits for StartVideo in
// WsCreateWindow.
void WsStartEvents() {
    SDL_InitSubSystem(SDL_INIT_EVENTS);
}

void WsShutdown() {
    WsFreeIcon();
    // Ends every subsystem whatever its start count, so WsStartEvents and StartVideo need no
    // matching stop.
    SDL_Quit();
}

// Takes one event per call and leaves `event` untouched when the queue is empty. True means only
// that something was taken: it may be a type EventOf does not translate.
bool WsPollEvent(TWsEvent& event) {
    SDL_Event sdl;
    if (!SDL_PollEvent(&sdl)) return false;
    event = EventOf(sdl);
    return true;
}

bool WsWaitEvent(TWsEvent& event, int timeoutMs) {
    SDL_Event sdl;
    if (!WaitSdlEvent(&sdl, timeoutMs)) return false;
    event = EventOf(sdl);
    return true;
}

// A 32-bit icon with colour 0 of the 16-colour picture made see-through.
void WsSetIcon(const std::uint8_t* bmp, std::size_t size) {
    // The old icon goes first, so a picture that cannot be read leaves no icon.
    WsFreeIcon();
    // The final 1 makes SDL close the memory stream itself, on failure as well.
    SDL_Surface* picture = SDL_LoadBMP_RW(SDL_RWFromConstMem(bmp, static_cast<int>(size)), 1);
    if (!picture) return;
    SDL_Surface* icon = SDL_ConvertSurfaceFormat(picture, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(picture);
    if (!icon) return;
    auto* pixels = static_cast<Uint32*>(icon->pixels);
    for (int y = 0; y < icon->h; ++y)
        for (int x = 0; x < icon->w; ++x) {
            // The pitch is in bytes, hence the division by 4 to step in pixels.
            Uint32& p = pixels[y * (icon->pitch / 4) + x];
            // The test is on colour, not palette index: 0xFF000000 becomes 0, while 0xFF000080
            // stays opaque.
            if ((p & 0x00FFFFFF) == 0) p = 0;
        }
    Icon = icon;
}

void WsFreeIcon() {
    if (Icon) SDL_FreeSurface(Icon);
    // Cleared so that a second call, as from WsSetIcon and then WsShutdown, does nothing.
    Icon = nullptr;
}

// Makes the window hidden, so its mode can be settled before WsShowWindow. Raises EDirectDrawError
// when SDL refuses the window; StartVideo may raise before that.
HWND WsCreateWindow(const TFormDescription& form, bool fullScreen, bool openGL) {
    StartVideo();
    Uint32 flags = SDL_WINDOW_HIDDEN | (openGL ? SDL_WINDOW_OPENGL : 0);
    // Full screen, the display covers the screen with it.
    if (fullScreen || form.BorderStyle == bsNone)
        flags |= SDL_WINDOW_BORDERLESS;
    else if (form.BorderStyle == bsSizeable)
        flags |= SDL_WINDOW_RESIZABLE;
    const int where =
        form.Position == poScreenCenter ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
    SDL_Rect place{where, where, form.ClientWidth, form.ClientHeight};
    // Replaces both position and size with the first display's: on a 1920 by 1080 screen at the
    // origin, the form's client size gives way to 1920 by 1080.
    if (fullScreen) SDL_GetDisplayBounds(0, &place);
    SDL_Window* window =
        SDL_CreateWindow(form.Caption.c_str(), place.x, place.y, place.w, place.h, flags);
    if (!window) CannotInitialize("SDL window");
    if (Icon) SDL_SetWindowIcon(window, Icon);
    // The handle is SDL's window id, not a pointer: WindowOf looks it up on each use, so a handle
    // kept after the window is destroyed finds nullptr.
    return SDL_GetWindowID(window);
}

void WsDestroyWindow(HWND window) {
    if (SDL_Window* w = WindowOf(window)) SDL_DestroyWindow(w);
}

void WsShowWindow(HWND window) {
    SDL_ShowWindow(WindowOf(window));
}

void WsHideWindow(HWND window) {
    if (SDL_Window* w = WindowOf(window)) SDL_HideWindow(w);
}

void WsSetBorderStyle(HWND window, TBorderStyle style) {
    SDL_Window* w = WindowOf(window);
    if (!w) return;
    SDL_SetWindowBordered(w, style == bsNone ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(w, style == bsSizeable ? SDL_TRUE : SDL_FALSE);
}

bool WsWindowShowable(HWND window) {
    SDL_Window* w = WindowOf(window);
    return w && (SDL_GetWindowFlags(w) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

void WsShowCursor(bool shown) {
    // The cursor belongs to video: before that starts, the request is dropped and not remembered.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void WsShowErrorBox(const std::string& title, const std::string& text, HWND parentWindow) {
    if (!VideoReachesScreen()) return;
    // SDL's box on Windows shows no error icon; the system's own does.
    if (ShowSystemErrorBox(title, text)) return;
    SDL_Window* parent = WindowOf(parentWindow);
    // SDL shows the box from a process of its own: its own box on X11, zenity on Wayland.
    const TModalChildScope box;
    // A box bound to a Wayland window needs zenity; without it, a box of its own (through
    // XWayland) is still better than none. A box that a quit signal ended stays closed.
    // Its one button answers Return and Escape as well as a click.
    const SDL_MessageBoxButtonData ok{
        SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    SDL_MessageBoxData data{
        SDL_MESSAGEBOX_ERROR, parent, title.c_str(), text.c_str(), 1, &ok, nullptr};
    int pressed = 0;
    // Tried again only if a parent was given, since without one the second box would be the same
    // as the first.
    if (SDL_ShowMessageBox(&data, &pressed) != 0 && parent && !QuitSignalled()) {
        data.window = nullptr;
        SDL_ShowMessageBox(&data, &pressed);
    }
}
