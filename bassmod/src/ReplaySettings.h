/* How the music library replays a module, for the tools that render it the same way. C, so the
 * C tools can include it. */
#ifndef BASSMOD_REPLAY_SETTINGS_H
#define BASSMOD_REPLAY_SETTINGS_H

/* Stereo separation, percent: the four Amiga channels are hard left and right; this much of
 * it is soft enough for headphones. */
#define BASSMOD_PAN_SEPARATION 55

#endif
