// Windows of a device with no window system of its own (the headless one, the web page's one
// canvas): a window is only a number, and at most one is shown.
#pragma once

#include "toolkit/Forms.h"

// The window shown now, or 0.
HWND ScreenlessShownWindow();
