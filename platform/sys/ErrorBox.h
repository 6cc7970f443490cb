// The system's own error box, where the window system's library draws one that does not match
// the platform's (Windows: SDL's box has no error icon; MessageBoxW has). Windows only; only
// the window system calls this.
#pragma once

#include <string>

// Shows `text` with `title` as caption and the error icon, modal to the program's windows, and
// returns once it is closed.
void ShowSystemErrorBox(const std::string& title, const std::string& text);
