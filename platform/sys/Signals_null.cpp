// Where the system sends no quit signals (a browser tab): nothing to install, none ever arrives.
#include "sys/Signals.h"

void InstallQuitSignals() {}

bool QuitSignalled() {
    return false;
}

void CatchQuitSignals(void (*)(int)) {}

TModalChildScope::TModalChildScope() = default;
TModalChildScope::~TModalChildScope() = default;

TCloseDeadline::TCloseDeadline() = default;
TCloseDeadline::~TCloseDeadline() = default;

TQuitSignalsHeld::TQuitSignalsHeld() = default;
TQuitSignalsHeld::~TQuitSignalsHeld() = default;
