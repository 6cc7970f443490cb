#include "Application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "Forms.h"
#include "SysUtils.h"

TApplication Application;

namespace {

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

// Where nobody can answer a box (no display, or SDL's headless drivers), stderr alone speaks.
bool CanShowBox() {
    const char* driver =
        SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strstr(driver, "dummy") || std::strstr(driver, "offscreen") ||
                   std::strstr(driver, "evdev")))
        return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

} // namespace

TResourceRegistration::TResourceRegistration(const char* name, const std::uint8_t* data,
                                             std::size_t size) {
    Resources()[name] = {data, size};
}

TApplication::~TApplication() {
    DestroyForms();
    if (FIcon) SDL_FreeSurface(FIcon);
    if (FInitialized) SDL_Quit();
}

void TApplication::Initialize() {
    if (FInitialized) return;
    FInitialized = true;
    SDL_InitSubSystem(SDL_INIT_EVENTS);
    const auto icon = Resources().find("MAINICON");
    if (icon != Resources().end() && !FIcon) FIcon = LoadIcon(icon->second);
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
    if (OnException) {
        OnException(error);
        return;
    }
    const std::string text = ErrorBoxText(error.what());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (!CanShowBox()) return;
    SDL_Window* parent = nullptr;
    if (FMainForm && FMainForm->HandleAllocated() && FMainForm->Visible())
        parent = FMainForm->Handle();
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, Title.c_str(), text.c_str(), parent);
}

void TApplication::AddIdleClient(TIdleClient* client) {
    if (std::find(FIdleClients.begin(), FIdleClients.end(), client) == FIdleClients.end())
        FIdleClients.push_back(client);
}

void TApplication::RemoveIdleClient(TIdleClient* client) {
    FIdleClients.erase(std::remove(FIdleClients.begin(), FIdleClients.end(), client),
                       FIdleClients.end());
}

void TApplication::Dispatch(const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        if (FMainForm)
            FMainForm->Close();
        else
            Terminate();
        return;
    }
    std::uint32_t windowID = 0;
    if (event.type == SDL_WINDOWEVENT) windowID = event.window.windowID;
    if (event.type == SDL_KEYDOWN) windowID = event.key.windowID;
    const bool broadcast =
        event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET;

    if (event.type == SDL_WINDOWEVENT && FMainForm && windowID == FMainForm->WindowID()) {
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            FActive = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
            FActive = false;
            break;
        default:
            break;
        }
    }
    // By index and bounds-checked each turn, without a copy: a handler may add or drop forms.
    for (std::size_t i = 0; i < FForms.size(); ++i) {
        TForm* form = FForms[i].get();
        const bool mine = form->HandleAllocated() && form->WindowID() == windowID;
        const bool keysToMain = event.type == SDL_KEYDOWN && form == FMainForm &&
                                (windowID == 0 || windowID == form->WindowID());
        if (broadcast || mine || keysToMain) {
            form->Dispatch(event);
            if (!broadcast) break;
        }
    }
}

void TApplication::ProcessMessages() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        Dispatch(event);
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
        Dispatch(event);
    else
        Idle();
}

void TApplication::Run() {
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
            Dispatch(event);
            continue;
        }
        Idle();
        if (FTerminated) break;
        // Sleep in the event wait until the next tick falls due, never past it.
        const int wait = MillisecondsUntilDue();
        if (wait == 0) continue;
        const int got = wait < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, wait);
        if (got) Dispatch(event);
    }
    DestroyForms();
}
