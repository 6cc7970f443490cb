#include "Application.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "Forms.h"
#include "Messages.h"
#include "Signals.h"
#include "SysUtils.h"
#include "Video.h"

TApplication Application;

namespace {

SDL_Surface* Icon = nullptr;

struct TResourceData {
    const std::uint8_t* Data;
    std::size_t Size;
};

std::map<std::string, TResourceData>& Resources() {
    static std::map<std::string, TResourceData> resources;
    return resources;
}

// A 32-bit icon with colour 0 of the 16-colour picture made see-through.
SDL_Surface* LoadIcon(const TResourceData& resource) {
    SDL_Surface* picture =
        SDL_LoadBMP_RW(SDL_RWFromConstMem(resource.Data, static_cast<int>(resource.Size)), 1);
    if (!picture) return nullptr;
    SDL_Surface* icon = SDL_ConvertSurfaceFormat(picture, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(picture);
    if (!icon) return nullptr;
    auto* pixels = static_cast<Uint32*>(icon->pixels);
    for (int y = 0; y < icon->h; ++y)
        for (int x = 0; x < icon->w; ++x) {
            Uint32& p = pixels[y * (icon->pitch / 4) + x];
            if ((p & 0x00FFFFFF) == 0) p = 0;
        }
    return icon;
}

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

// The message a window event carries for the form's components, if any.
bool MessageOf(const SDL_Event& event, TWindowMessage& message) {
    if (event.type == SDL_RENDER_TARGETS_RESET) {
        message = TWindowMessage::SurfacesLost;
        return true;
    }
    if (event.type == SDL_RENDER_DEVICE_RESET) {
        message = TWindowMessage::DeviceLost;
        return true;
    }
    if (event.type != SDL_WINDOWEVENT) return false;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_HIDDEN:
        message = TWindowMessage::Hidden;
        return true;
    case SDL_WINDOWEVENT_MINIMIZED:
        message = TWindowMessage::Minimized;
        return true;
    case SDL_WINDOWEVENT_EXPOSED:
        message = TWindowMessage::Exposed;
        return true;
    default:
        return false;
    }
}

} // namespace

TResourceRegistration::TResourceRegistration(const char* name, const std::uint8_t* data,
                                             std::size_t size) {
    Resources()[name] = {data, size};
}

SDL_Surface* ApplicationIcon() {
    return Icon;
}

TApplication::~TApplication() {
    DestroyForms();
    if (Icon) SDL_FreeSurface(Icon);
    Icon = nullptr;
    if (FInitialized) SDL_Quit();
}

void TApplication::Initialize() {
    if (FInitialized) return;
    FInitialized = true;
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    SetMessageHandler([] { Application.ProcessMessages(); });
    InstallQuitSignals();
    const auto icon = Resources().find("MAINICON");
    if (icon != Resources().end() && !Icon) Icon = LoadIcon(icon->second);
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
    TForm* raw = form.get();
    FForms.push_back(std::move(form));
    if (!FMainForm) FMainForm = raw;
    raw->AfterConstruction();
}

void TApplication::DestroyForms() {
    // Secondary forms first, the main form last, each torn down before it is destroyed.
    while (!FForms.empty()) {
        std::unique_ptr<TForm> form = std::move(FForms.back());
        FForms.pop_back();
        form->BeforeDestruction();
        form.reset();
    }
    FMainForm = nullptr;
}

void TApplication::ShowException(const std::exception& error) {
    FExitCode = 1;
    if (OnException) {
        OnException(error);
        return;
    }
    const std::string text = ErrorBoxText(error.what());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (!VideoReachesScreen()) return;
    SDL_Window* parent = nullptr;
    if (FMainForm && FMainForm->Visible()) parent = WindowOf(FMainForm->Handle());
    // SDL shows the box from a process of its own: its own box on X11, zenity on Wayland.
    const TModalChildScope box;
    // A box bound to a Wayland window needs zenity; without it, a box of its own (through
    // XWayland) is still better than none. A box that a quit signal ended stays closed.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, Title.c_str(), text.c_str(), parent) != 0 &&
        parent && !QuitSignalled())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, Title.c_str(), text.c_str(), nullptr);
}

void TApplication::AddIdleClient(TIdleClient* client) {
    if (std::find(FIdleClients.begin(), FIdleClients.end(), client) == FIdleClients.end())
        FIdleClients.push_back(client);
}

void TApplication::RemoveIdleClient(TIdleClient* client) {
    FIdleClients.erase(std::remove(FIdleClients.begin(), FIdleClients.end(), client),
                       FIdleClients.end());
}

// Hands one event of the window system to the forms it concerns.
class TEventDispatch {
  public:
    static void Dispatch(TApplication& app, const SDL_Event& event);
};

void TEventDispatch::Dispatch(TApplication& app, const SDL_Event& event) {
    TForm* main = app.FMainForm;
    if (event.type == SDL_QUIT) {
        if (main)
            main->Close();
        else
            app.Terminate();
        return;
    }
    std::uint32_t windowID = 0;
    if (event.type == SDL_WINDOWEVENT) windowID = event.window.windowID;
    if (event.type == SDL_KEYDOWN) windowID = event.key.windowID;
    const bool broadcast =
        event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET;

    if (event.type == SDL_WINDOWEVENT && main && main->HandleAllocated() &&
        windowID == main->Handle()) {
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            app.FActive = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
            app.FActive = false;
            break;
        default:
            break;
        }
    }
    // By index and bounds-checked each turn, without a copy: a handler may add or drop forms.
    for (std::size_t i = 0; i < app.FForms.size(); ++i) {
        TForm* form = app.FForms[i].get();
        const HWND handle = form->HandleAllocated() ? form->Handle() : 0;
        const bool mine = handle != 0 && handle == windowID;
        const bool keysToMain =
            event.type == SDL_KEYDOWN && form == main && (windowID == 0 || windowID == handle);
        if (!broadcast && !mine && !keysToMain) continue;
        TWindowMessage message;
        if (event.type == SDL_KEYDOWN) {
            const std::uint16_t key = VirtualKey(event.key.keysym.sym);
            if (key != 0) form->PerformKeyDown(key, ShiftOf(event.key.keysym.mod));
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
            form->Close();
        } else if (MessageOf(event, message)) {
            form->Perform(message);
        }
        if (!broadcast) break;
    }
}

void TApplication::ProcessMessages() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        TEventDispatch::Dispatch(*this, event);
}

void TApplication::Idle() {
    // Runs every pass, so no copy of the list: by index, re-read after each client, which may
    // remove itself (the next one then moves into its place).
    for (std::size_t i = 0; i < FIdleClients.size();) {
        TIdleClient* client = FIdleClients[i];
        try {
            client->ApplicationIdle();
        } catch (const std::exception& error) {
            ShowException(error);
        }
        if (i < FIdleClients.size() && FIdleClients[i] == client) ++i;
    }
}

int TApplication::MillisecondsUntilDue() const {
    int wait = -1;
    for (const TIdleClient* client : FIdleClients) {
        const int due = client->MillisecondsUntilDue();
        if (due >= 0 && (wait < 0 || due < wait)) wait = due;
    }
    return wait;
}

void TApplication::HandleMessage() {
    SDL_Event event;
    if (SDL_PollEvent(&event))
        TEventDispatch::Dispatch(*this, event);
    else
        Idle();
}

void TApplication::Run() {
    if (QuitSignalled()) Terminate(); // asked to end before the window was ever shown
    if (FMainForm && !FTerminated) {
        try {
            FMainForm->Show();
        } catch (const std::exception& error) {
            ShowException(error);
            Terminate(); // nothing a person could see or close
        }
    }
    SDL_Event event;
    while (!FTerminated) {
        if (SDL_PollEvent(&event)) {
            TEventDispatch::Dispatch(*this, event);
            continue;
        }
        Idle();
        if (FTerminated) break;
        // Sleep in the event wait until the next tick falls due, never past it.
        const int wait = MillisecondsUntilDue();
        if (wait == 0) continue;
        const int got = wait < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, wait);
        if (got) TEventDispatch::Dispatch(*this, event);
    }
    DestroyForms();
}
