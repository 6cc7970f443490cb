// SDL's box is the desktop's own here (X11, or zenity on Wayland).
#include "sys/ErrorBox.h"

bool ShowSystemErrorBox(const std::string&, const std::string&) {
    return false;
}
