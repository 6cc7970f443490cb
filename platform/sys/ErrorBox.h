// The system's own error box, where the window system's library draws one that does not match
// the platform's (Windows: SDL's box has no error icon; MessageBoxW has). Only the window
// system calls this.
#pragma once

#include <string>

// Shows `text` with `title` as caption and the error icon, modal to the program's windows, and
// returns true once it is closed; false at once where the system has no box of its own that
// the window system's library should not draw instead.
bool ShowSystemErrorBox(const std::string& title, const std::string& text);
