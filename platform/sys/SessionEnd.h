// The session is ending (logoff, shutdown). Once the program's windows have answered
// WM_ENDSESSION, Windows ends the process without waiting for its message loop, so the
// tear-down that a close would run later has to run inside that message. Elsewhere a session's
// end arrives as a quit signal or the display's close, and the handler is never called.
#pragma once

// `handler` runs on the GUI thread, inside WM_ENDSESSION, when the session really ends.
void SetSessionEndHandler(void (*handler)());
