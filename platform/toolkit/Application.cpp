#include "toolkit/Application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "sys/SessionEnd.h"
#include "sys/Signals.h"
#include "toolkit/Forms.h"
#include "toolkit/Messages.h"
#include "toolkit/SysUtils.h"
#include "toolkit/WindowSystem.h"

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

} // namespace

TResourceRegistration::TResourceRegistration(const char* name, const std::uint8_t* data,
                                             std::size_t size) {
    Resources()[name] = {data, size};
}

TApplication::~TApplication() {
    TCloseDeadline deadline; // a window system that stopped answering must not hold the exit
    DestroyForms();
    if (FInitialized) WsShutdown();
}

void TApplication::Initialize() {
    if (FInitialized) return;
    FInitialized = true;
    WsStartEvents();
    SetMessageHandler([] { Application.ProcessMessages(); });
    InstallQuitSignals();
    // Windows ends the process once the session's end is answered: the forms go first, their
    // tear-down (music stopped, payload files deleted) with them.
    SetSessionEndHandler([] {
        Application.Terminate();
        Application.DestroyForms();
    });
    WsSetDisplayLostHandler([] { Application.EndWithoutDisplay(); });
    const auto icon = Resources().find("MAINICON");
    if (icon != Resources().end()) WsSetIcon(icon->second.Data, icon->second.Size);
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

void TApplication::EndWithoutDisplay() {
    TCloseDeadline deadline;
    FTerminated = true;
    for (auto form = FForms.rbegin(); form != FForms.rend(); ++form)
        (*form)->TearDownWithoutWindow();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(FExitCode);
}

void TApplication::ShowException(const std::exception& error) {
    if (dynamic_cast<const EAbort*>(&error) != nullptr) return; // reported when it first failed
    FExitCode = 1;
    if (OnException) {
        OnException(error);
        return;
    }
    const std::string text = ErrorBoxText(error.what());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    const HWND parent = FMainForm && FMainForm->Visible() ? FMainForm->Handle() : 0;
    WsShowErrorBox(Title, text, parent);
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
    static void Dispatch(TApplication& app, const TWsEvent& event);
};

void TEventDispatch::Dispatch(TApplication& app, const TWsEvent& event) {
    TForm* main = app.FMainForm;
    if (event.Kind == TWsEvent::Quit) {
        if (main)
            main->Close();
        else
            app.Terminate();
        return;
    }
    const HWND windowID = event.Window;
    const bool broadcast = event.Kind == TWsEvent::DevicesReset;
    const bool keyDown = event.Kind == TWsEvent::KeyDown;

    if (event.Kind == TWsEvent::WindowChanged && event.Focus != 0 && main &&
        main->HandleAllocated() && windowID == main->Handle())
        app.FActive = event.Focus > 0;
    // By index and bounds-checked each turn, without a copy: a handler may add or drop forms.
    for (std::size_t i = 0; i < app.FForms.size(); ++i) {
        TForm* form = app.FForms[i].get();
        const HWND handle = form->HandleAllocated() ? form->Handle() : 0;
        const bool mine = handle != 0 && handle == windowID;
        const bool keysToMain = keyDown && form == main && (windowID == 0 || windowID == handle);
        if (!broadcast && !mine && !keysToMain) continue;
        if (keyDown) {
            if (event.Key != 0) form->PerformKeyDown(event.Key, event.Shift);
        } else if (event.Close) {
            form->Close();
        } else if (event.HasMessage) {
            form->Perform(event.Message);
        }
        if (!broadcast) break;
    }
}

void TApplication::ProcessMessages() {
    TWsEvent event;
    while (WsPollEvent(event))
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
    TWsEvent event;
    if (WsPollEvent(event))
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
    TWsEvent event;
    while (!FTerminated) {
        if (WsPollEvent(event)) {
            TEventDispatch::Dispatch(*this, event);
            continue;
        }
        Idle();
        if (FTerminated) break;
        // Sleep in the event wait until the next tick falls due, never past it.
        const int wait = MillisecondsUntilDue();
        if (wait == 0) continue;
        if (WsWaitEvent(event, wait)) TEventDispatch::Dispatch(*this, event);
    }
    // However the close began (Escape, the window's own close, a signal), it ends in time.
    TCloseDeadline deadline;
    DestroyForms();
}
