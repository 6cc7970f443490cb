// Signals that ask the program to end: SIGTERM, SIGINT and SIGHUP (terminal closed, logout)
// all close the application as closing its window would, so its tear-down runs. Should that
// close not finish within CloseSeconds (a window system that no longer answers), the process
// ends anyway.
#pragma once

constexpr unsigned CloseSeconds = 5;

// Installs the handlers; after the event system is up, whose quit request they reuse.
void InstallQuitSignals();
// True once a quit signal arrived.
bool QuitSignalled();

// While one exists, the close under way is bounded as a quit signal's is: should it not finish
// within CloseSeconds, the process ends. For closes no signal started (Escape, the window's
// own close), around the tear-down; a quit signal's own limit is left as it is.
class TCloseDeadline {
  public:
    TCloseDeadline();
    ~TCloseDeadline();
    TCloseDeadline(const TCloseDeadline&) = delete;
    TCloseDeadline& operator=(const TCloseDeadline&) = delete;

  private:
    // Unused where the system sends no signals (a browser tab).
    [[maybe_unused]] bool FArmed = false;
};

// While one exists, quit signals wait (blocked) and arrive, once it ends, to whatever handles
// them then: for a tool that starts the application, whose handlers it replaces with its own.
class TQuitSignalsHeld {
  public:
    TQuitSignalsHeld();
    ~TQuitSignalsHeld();
    TQuitSignalsHeld(const TQuitSignalsHeld&) = delete;
    TQuitSignalsHeld& operator=(const TQuitSignalsHeld&) = delete;

  private:
    // The signal mask before, as the OS keeps it; unused where the system sends no signals.
    [[maybe_unused]] unsigned long long FSaved[16] = {};
};

// For a program without the event system (a tool): the same signals call `handler` with their
// number instead, which may only set a flag.
void CatchQuitSignals(void (*handler)(int));

// While one exists, a modal box running in a process of its own (forked by the window system's
// library) ends with the program: a quit signal ends that process too, and so does the
// program's death. The quit is then handled as usual once the box has returned.
class TModalChildScope {
  public:
    TModalChildScope();
    ~TModalChildScope();
    TModalChildScope(const TModalChildScope&) = delete;
    TModalChildScope& operator=(const TModalChildScope&) = delete;
};
