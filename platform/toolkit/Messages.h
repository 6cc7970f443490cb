// Handling waiting window messages on request, for code that does not itself know the window
// system. The application installs its handler when it starts; until then there is no window
// and so nothing to handle.
#pragma once

using TMessageHandler = void (*)();

// nullptr: nothing to handle.
void SetMessageHandler(TMessageHandler handler);
// Handles every waiting message through the installed handler.
void ProcessWaitingMessages();
