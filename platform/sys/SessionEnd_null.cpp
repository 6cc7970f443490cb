// A session's end arrives here as a quit signal or as the display's close (Signals.h).
#include "sys/SessionEnd.h"

void SetSessionEndHandler(void (*)()) {}
