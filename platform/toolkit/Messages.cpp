/*
 * Holds a single handler: installing another replaces it, and nullptr turns requests into no-ops.
 */
#include "toolkit/Messages.h"

namespace {
TMessageHandler Handler = nullptr;
} // namespace

void SetMessageHandler(TMessageHandler handler) {
    Handler = handler;
}

void ProcessWaitingMessages() {
    if (Handler != nullptr) Handler();
}
