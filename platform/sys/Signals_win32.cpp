// Windows' requests to end: the session ending (WM_QUERYENDSESSION, WM_ENDSESSION, sent to
// every top-level window) and console events (Ctrl+C, Ctrl+Break, the console window closed,
// logoff, shutdown). Each closes the program's windows as their close box would, so the usual
// tear-down runs and deletes the payload files; when the session really ends (WM_ENDSESSION)
// that tear-down runs inside the message, since Windows ends the process once it is answered.
#include "sys/Signals.h"

#include <csignal>

#include "sys/SessionEnd.h"

#include "sys/Text_win32.h"

namespace {

constexpr UINT WM_CLOSE_PROGRAM = WM_APP + 1;
constexpr wchar_t kClassName[] = L"VortaneSessionWatcher";

volatile LONG Closing = 0;
HWND Watcher = nullptr;
DWORD GuiThread = 0;
void (*ToolHandler)(int) = nullptr;
void (*SessionEndHandler)() = nullptr;

// The windows a person would close: SDL's and a message box that may be up.
BOOL CALLBACK CloseWindow(HWND window, LPARAM) {
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    if (window != Watcher && (lstrcmpW(name, L"SDL_app") == 0 || lstrcmpW(name, L"#32770") == 0))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

DWORD WINAPI EndAfterGracePeriod(void*) {
    Sleep(CloseSeconds * 1000);
    TerminateProcess(GetCurrentProcess(), 1); // the close hung: end anyway
    return 0;
}

// Waits for the close to finish, at most the grace period, then ends the process anyway.
DWORD WINAPI EndUnlessClosed(void* done) {
    if (WaitForSingleObject(static_cast<HANDLE>(done), CloseSeconds * 1000) == WAIT_TIMEOUT)
        TerminateProcess(GetCurrentProcess(), 1);
    CloseHandle(static_cast<HANDLE>(done)); // the waiting thread owns the event
    return 0;
}
HANDLE CloseDone = nullptr;

// On the GUI thread.
void BeginClose() {
    if (InterlockedExchange(&Closing, 1) == 0) {
        const HANDLE watchdog = CreateThread(nullptr, 0, EndAfterGracePeriod, nullptr, 0, nullptr);
        if (watchdog != nullptr) CloseHandle(watchdog);
    }
    EnumThreadWindows(GuiThread, CloseWindow, 0);
}

LRESULT CALLBACK WatcherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_QUERYENDSESSION:
        BeginClose();
        return TRUE; // the session may end; the close is under way
    case WM_ENDSESSION:
        if (wParam) {
            BeginClose();
            // The process ends when this returns: the tear-down runs now, not after.
            if (SessionEndHandler != nullptr) SessionEndHandler();
        }
        return 0;
    case WM_CLOSE_PROGRAM:
        BeginClose();
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (ToolHandler != nullptr) {
        ToolHandler(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
        return TRUE;
    }
    if (Watcher == nullptr) return FALSE; // the system's default: end the process
    PostMessageW(Watcher, WM_CLOSE_PROGRAM, 0, 0);
    // Returning from these ends the process at once: wait here while the GUI thread closes.
    // The process ends when it is done, or when the system's own grace period runs out.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(CloseSeconds * 1000);
    return TRUE;
}

} // namespace

void InstallQuitSignals() {
    if (Watcher != nullptr) return;
    GuiThread = GetCurrentThreadId();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WatcherProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
    // A top-level window that is never shown: only top-level windows hear the session end.
    Watcher = CreateWindowExW(0, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              windowClass.hInstance, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void SetSessionEndHandler(void (*handler)()) {
    SessionEndHandler = handler;
}

bool QuitSignalled() {
    return Closing != 0;
}

void CatchQuitSignals(void (*handler)(int)) {
    ToolHandler = handler;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// Windows' message boxes run in the program's own thread: nothing to follow.
TModalChildScope::TModalChildScope() = default;
TModalChildScope::~TModalChildScope() = default;

// Every close, Escape's too, gets the grace period: a thread ends the process unless the
// close has finished by then.
TCloseDeadline::TCloseDeadline() {
    if (CloseDone != nullptr) return;
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (done == nullptr) return;
    const HANDLE watchdog = CreateThread(nullptr, 0, EndUnlessClosed, done, 0, nullptr);
    if (watchdog == nullptr) {
        CloseHandle(done);
        return;
    }
    CloseHandle(watchdog);
    CloseDone = done;
    FArmed = true;
}

TCloseDeadline::~TCloseDeadline() {
    if (!FArmed) return;
    SetEvent(CloseDone);
    CloseDone = nullptr;
}

// The tools that hold quit signals are not built for Windows.
TQuitSignalsHeld::TQuitSignalsHeld() = default;
TQuitSignalsHeld::~TQuitSignalsHeld() = default;
