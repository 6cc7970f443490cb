/* The intro's music library: one tracker module at a time, mixed in the background to the
 * default sound output. Built as a shared object and loaded by the intro at run time.
 *
 * All calls are made from one thread; sound is produced on the library's own audio thread.
 * A call that fails returns 0 (or the documented failure value) and leaves its reason for
 * BASSMOD_ErrorGetCode. Sync procedures run on the audio thread: from there the module cannot
 * be loaded or freed, nor the output opened or closed (BASSMOD_ERROR_NOTAVAIL). */
#ifndef VORTANE_BASSMOD_H
#define VORTANE_BASSMOD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(BASSMOD_BUILDING)
#define BASSMOD_API __attribute__((visibility("default")))
#else
#define BASSMOD_API
#endif

typedef int BASSMOD_BOOL;       /* 0 false, non-zero true */
typedef uint32_t BASSMOD_DWORD; /* unsigned 32-bit */
typedef uint32_t BASSMOD_HSYNC; /* sync handle, 0 means none */

/* The version this library reports: major 7 in the high word, minor 0 in the low word. */
#define BASSMOD_VERSION 0x00070000u

/* BASSMOD_MusicLoad and BASSMOD_MusicPlayEx flags. */
#define BASSMOD_FLAG_RAMP                                                                          \
    1u                             /* master volume changes glide over 256 samples; the            \
                                      mixer always ramps the module's own volume changes */
#define BASSMOD_FLAG_LOOP 4u       /* loop the module endlessly */
#define BASSMOD_FLAG_POSRESET 256u /* stopping returns to the start with silent channels */

/* Sync types for BASSMOD_MusicSetSync. */
#define BASSMOD_SYNC_POS                                                                           \
    1u /* param: order in the low word, row in the high word, either                               \
          0xffff for any; fires as the row starts, data: order | row << 16 */
#define BASSMOD_SYNC_END                                                                           \
    2u /* the module reached its end (and looped or stopped); param unused,                        \
          data 0 */

/* BASSMOD_MusicIsActive results. */
#define BASSMOD_ACTIVE_STOPPED 0u
#define BASSMOD_ACTIVE_PLAYING 1u
#define BASSMOD_ACTIVE_PAUSED 3u

/* Error codes reported by BASSMOD_ErrorGetCode. */
#define BASSMOD_OK 0
#define BASSMOD_ERROR_MEM 1       /* out of memory */
#define BASSMOD_ERROR_FILEOPEN 2  /* the file could not be opened or read */
#define BASSMOD_ERROR_DRIVER 3    /* no sound output could be opened */
#define BASSMOD_ERROR_FORMAT 6    /* not a module this library can play */
#define BASSMOD_ERROR_INIT 8      /* BASSMOD_Init has not succeeded */
#define BASSMOD_ERROR_ALREADY 14  /* already done (output already open) */
#define BASSMOD_ERROR_NOMUSIC 19  /* no module is loaded */
#define BASSMOD_ERROR_ILLPARAM 20 /* a parameter is out of range */
#define BASSMOD_ERROR_DEVICE 23   /* no such device */
#define BASSMOD_ERROR_NOTAVAIL 37 /* the request cannot be met in the current state */
#define BASSMOD_ERROR_UNKNOWN -1

/* Called on the audio thread when a sync fires: handle, data (position or 0), user value. */
typedef void (*BASSMOD_SYNCPROC)(BASSMOD_HSYNC handle, BASSMOD_DWORD data, BASSMOD_DWORD user);

/* Code that binds the library at run time defines BASSMOD_NO_PROTOTYPES and declares its own
 * function pointers of these names. */
#ifndef BASSMOD_NO_PROTOTYPES

/* Library version, BASSMOD_VERSION. */
BASSMOD_API BASSMOD_DWORD BASSMOD_GetVersion(void);
/* Error code of the last call on this library (BASSMOD_OK after a success). */
BASSMOD_API int BASSMOD_ErrorGetCode(void);
/* Description of output device `device` (-1 default, 0 and up enumerate); NULL if none. */
BASSMOD_API const char* BASSMOD_GetDeviceDescription(int device);
/* Opens output `device` (-1: the default) at `freq` Hz (8000..48000), stereo 16-bit; flags
 * must be 0. The output plays silence until a module plays. */
BASSMOD_API BASSMOD_BOOL BASSMOD_Init(int device, BASSMOD_DWORD freq, BASSMOD_DWORD flags);
/* Frees any module and closes the output. */
BASSMOD_API void BASSMOD_Free(void);
/* Share of one CPU the mixer used recently, in percent: mixing time over the duration of the
 * sound it made, smoothed over the last callbacks. 0 (BASSMOD_ERROR_INIT) while no output. */
BASSMOD_API float BASSMOD_GetCPU(void);
/* Master volume 0..100, or -1 (BASSMOD_ERROR_INIT) while no output is open. */
BASSMOD_API int BASSMOD_GetVolume(void);
/* Sets the master volume 0..100. */
BASSMOD_API BASSMOD_BOOL BASSMOD_SetVolume(BASSMOD_DWORD volume);

/* Loads a module, replacing any loaded one (which stays if loading fails). mem 0: `file` is a
 * zero-terminated path and `offset`/`length` choose a part of it (length 0: to the end).
 * mem non-zero: `length` bytes at `file` + `offset` in memory, no longer needed on return.
 * flags: BASSMOD_FLAG_*. The module starts stopped at its beginning. Refused while no output
 * is open. */
BASSMOD_API BASSMOD_BOOL BASSMOD_MusicLoad(BASSMOD_BOOL mem, const void* file, BASSMOD_DWORD offset,
                                           BASSMOD_DWORD length, BASSMOD_DWORD flags);
/* Releases the loaded module; harmless when none is loaded. */
BASSMOD_API void BASSMOD_MusicFree(void);
/* Module title, or NULL when no module is loaded. */
BASSMOD_API const char* BASSMOD_MusicGetName(void);
/* Length: playlen 0 gives the number of orders, non-zero the length of one pass in seconds
 * (rounded up); 0xffffffff on failure. */
BASSMOD_API BASSMOD_DWORD BASSMOD_MusicGetLength(BASSMOD_BOOL playlen);
/* Starts or resumes playback from the current position. */
BASSMOD_API BASSMOD_BOOL BASSMOD_MusicPlay(void);
/* Starts playback at `pos` (order low word, row high word; 0xffffffff keeps the position),
 * replacing the load flags with `flags` unless it is -1; `reset` non-zero restarts the
 * replayer there: channels silent, speed and tempo as at the module's start. */
BASSMOD_API BASSMOD_BOOL BASSMOD_MusicPlayEx(BASSMOD_DWORD pos, int flags, BASSMOD_BOOL reset);
/* BASSMOD_ACTIVE_STOPPED, _PLAYING or _PAUSED. A module without BASSMOD_FLAG_LOOP stops at its
 * end and returns to its start. */
BASSMOD_API BASSMOD_DWORD BASSMOD_MusicIsActive(void);
/* Stops playback; with BASSMOD_FLAG_POSRESET the position returns to the start. */
BASSMOD_API BASSMOD_BOOL BASSMOD_MusicStop(void);
/* Pauses playback; BASSMOD_MusicPlay resumes it. Refused while stopped (NOTAVAIL). */
BASSMOD_API BASSMOD_BOOL BASSMOD_MusicPause(void);
/* Moves to order (low word) and row (high word). */
BASSMOD_API BASSMOD_BOOL BASSMOD_MusicSetPosition(BASSMOD_DWORD pos);
/* Current order (low word) and row (high word), or 0xffffffff on failure. */
BASSMOD_API BASSMOD_DWORD BASSMOD_MusicGetPosition(void);
/* Mixer amplification 0..100, linear: 0 silent, 50 the default level, 100 twice that. */
BASSMOD_API BASSMOD_BOOL BASSMOD_MusicSetAmplify(BASSMOD_DWORD amp);
/* Stereo separation 0 (mono) .. 100 (hard left/right); 55 after loading. */
BASSMOD_API BASSMOD_BOOL BASSMOD_MusicSetPanSep(BASSMOD_DWORD pan);
/* Position scaler 1..256: BASSMOD_MusicGetPosition's row word is then row * scale + fraction. */
BASSMOD_API BASSMOD_BOOL BASSMOD_MusicSetPositionScaler(BASSMOD_DWORD scale);
/* Installs a sync (BASSMOD_SYNC_*) on the loaded module; returns its handle or 0. The sync
 * goes with the module when it is freed or replaced. */
BASSMOD_API BASSMOD_HSYNC BASSMOD_MusicSetSync(BASSMOD_DWORD type, BASSMOD_DWORD param,
                                               BASSMOD_SYNCPROC proc, BASSMOD_DWORD user);
/* Removes a sync installed by BASSMOD_MusicSetSync; fails with BASSMOD_ERROR_ILLPARAM for a
 * handle it does not know. */
BASSMOD_API BASSMOD_BOOL BASSMOD_MusicRemoveSync(BASSMOD_HSYNC sync);

#endif /* BASSMOD_NO_PROTOTYPES */

#ifdef __cplusplus
}
#endif

#endif
