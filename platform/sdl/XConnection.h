// What the intro does about its X server's errors, where it runs on one. Only the platform's
// sources include this.
#pragma once

// Installs, once and before SDL opens its X connections, handlers for what Xlib would otherwise
// end the process for with status 1:
// - a wake-up SDL sends to a window that has just been destroyed (BadWindow on SendEvent): the
//   window was destroyed on purpose, so it is ignored; every other X error goes on to Xlib's
//   own handler;
// - the X server gone (a logout, a crashed server): the display-lost handler runs, as a close
//   would, and the process ends.
void GuardXConnections();
