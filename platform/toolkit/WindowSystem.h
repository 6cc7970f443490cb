// What the toolkit asks of the window system: its events, the forms' windows, the pointer and
// the error box. One file per device implements it, chosen at link time: sdl/ puts windows on
// a screen; headless/ has no screen, so the renderer runs the real start-up and frame sequencer
// without a display, a message bus or a sound device. No window-system type passes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/Forms.h"
#include "toolkit/Types.h"

// One event of the window system, in the toolkit's terms.
struct TWsEvent {
    enum TKind {
        Other,         // nothing for the forms
        Quit,          // the session or the user asks the program to end
        KeyDown,       // Key (0: a key with no virtual code here) with Shift
        WindowChanged, // something happened to Window: Focus, Close, and/or a Message
        DevicesReset,  // Message for every form: the drawing surfaces or device are gone
    };
    TKind Kind = Other;
    HWND Window = 0; // the window concerned; 0: none (a key may then go to the main form)
    std::uint16_t Key = 0;
    TShiftState Shift = 0;
    int Focus = 0;      // WindowChanged: +1 it got the keyboard, -1 it lost it or was minimised
    bool Close = false; // WindowChanged: its close box, Alt+F4 or the window manager
    bool HasMessage = false;
    TWindowMessage Message = TWindowMessage::Exposed;
};

// Starts the event system; once, before any other call.
void WsStartEvents();
// Ends everything the window system started.
void WsShutdown();
// The next waiting event; false when none waits.
bool WsPollEvent(TWsEvent& event);
// Waits for an event, at most timeoutMs (-1: without limit); false when none came.
bool WsWaitEvent(TWsEvent& event, int timeoutMs);

// The picture every new window shows as its icon: a BMP file image (colour 0 see-through).
void WsSetIcon(const std::uint8_t* bmp, std::size_t size);
void WsFreeIcon();

// A hidden window for a form. `fullScreen` makes it borderless on the whole screen, `openGL`
// ready for OpenGL drawing. Raises EDirectDrawError, with the window system's reason, when
// there is no display to put it on.
HWND WsCreateWindow(const TFormDescription& form, bool fullScreen, bool openGL);
void WsDestroyWindow(HWND window);
void WsShowWindow(HWND window);
void WsHideWindow(HWND window);
void WsSetBorderStyle(HWND window, TBorderStyle style);
// Whether the window can show a picture now: not hidden and not minimised.
bool WsWindowShowable(HWND window);

// Shows or hides the pointer over the program's windows; nothing before video has started.
void WsShowCursor(bool shown);

// Where the display can be lost for good (its X server ended), `handler` runs when it is, on
// the thread that found it out; no window can be used any more, and the handler ends the
// process. Elsewhere it is never called.
void WsSetDisplayLostHandler(void (*handler)());

// The standard error box, caption `title`, over `parent` if that is on screen; only where a
// person can answer it. Returns once it is closed.
void WsShowErrorBox(const std::string& title, const std::string& text, HWND parent);
