// A session's end arrives here as a quit signal or as the display's close (Signals.h).
#include "SessionEnd.h"

void SetSessionEndHandler(void (*)()) {}
