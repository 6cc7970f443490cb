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

#if defined(BASSMOD_BUILDING) && defined(_WIN32)
#define BASSMOD_API __declspec(dllexport)
#elif defined(BASSMOD_BUILDING)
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
#define BASSMOD_ERROR_UNKNOWN (-1)

/* Called on the audio thread when a sync fires: handle, data (position or 0), user value. */
typedef void (*BASSMOD_SYNCPROC)(BASSMOD_HSYNC handle, BASSMOD_DWORD data, BASSMOD_DWORD user);

/* Every export, once: X(return type, name without the BASSMOD_ prefix, parameter list, argument
 * list). Bindings that load the library at run time expand it into their own pointers, so each
 * signature is written only here. BASSMOD_EXPORTS holds what a host binds to play a module, in
 * the order hosts look them up; BASSMOD_EXTRA_EXPORTS what the library exports beyond that. */
#define BASSMOD_EXPORTS(X)                                                                         \
    /* Library version, BASSMOD_VERSION. */                                                        \
    X(BASSMOD_DWORD, GetVersion, (void), ())                                                       \
    /* Description of output device `device` (-1 default, 0 and up enumerate); NULL if none. */    \
    X(const char*, GetDeviceDescription, (int device), (device))                                   \
    /* Error code of the last call on this library (BASSMOD_OK after a success). */                \
    X(int, ErrorGetCode, (void), ())                                                               \
    /* Opens output `device` (-1: the default) at `freq` Hz (8000..48000), stereo 16-bit; flags    \
     * must be 0. The output plays silence until a module plays. */                                \
    X(BASSMOD_BOOL, Init, (int device, BASSMOD_DWORD freq, BASSMOD_DWORD flags),                   \
      (device, freq, flags))                                                                       \
    /* Frees any module and closes the output. */                                                  \
    X(void, Free, (void), ())                                                                      \
    /* Share of one CPU the mixer used recently, in percent: mixing time over the duration of      \
     * the sound it made, smoothed over the last callbacks. 0 (BASSMOD_ERROR_INIT) while no        \
     * output. */                                                                                  \
    X(float, GetCPU, (void), ())                                                                   \
    /* Master volume 0..100, or -1 (BASSMOD_ERROR_INIT) while no output is open. */                \
    X(int, GetVolume, (void), ())                                                                  \
    /* Sets the master volume 0..100. */                                                           \
    X(BASSMOD_BOOL, SetVolume, (BASSMOD_DWORD volume), (volume))                                   \
    /* Loads a module, replacing any loaded one (which stays if loading fails). mem 0: `file` is   \
     * a zero-terminated path and `offset`/`length` choose a part of it (length 0: to the end).    \
     * mem non-zero: `length` bytes at `file` + `offset` in memory, no longer needed on return.    \
     * flags: BASSMOD_FLAG_*. The module starts stopped at its beginning. Refused while no         \
     * output is open. */                                                                          \
    X(BASSMOD_BOOL, MusicLoad,                                                                     \
      (BASSMOD_BOOL mem, const void* file, BASSMOD_DWORD offset, BASSMOD_DWORD length,             \
       BASSMOD_DWORD flags),                                                                       \
      (mem, file, offset, length, flags))                                                          \
    /* Releases the loaded module; harmless when none is loaded. */                                \
    X(void, MusicFree, (void), ())                                                                 \
    /* Starts or resumes playback from the current position. */                                    \
    X(BASSMOD_BOOL, MusicPlay, (void), ())                                                         \
    /* Starts playback at `pos` (order low word, row high word; 0xffffffff keeps the position),    \
     * replacing the load flags with `flags` unless it is -1; `reset` non-zero restarts the        \
     * replayer there: channels silent, speed and tempo as at the module's start. */               \
    X(BASSMOD_BOOL, MusicPlayEx, (BASSMOD_DWORD pos, int flags, BASSMOD_BOOL reset),               \
      (pos, flags, reset))                                                                         \
    /* Mixer amplification 0..100, linear: 0 silent, 50 the default level, 100 twice that. */      \
    X(BASSMOD_BOOL, MusicSetAmplify, (BASSMOD_DWORD amp), (amp))                                   \
    /* Stereo separation 0 (mono) .. 100 (hard left/right); 55 after loading. */                   \
    X(BASSMOD_BOOL, MusicSetPanSep, (BASSMOD_DWORD pan), (pan))                                    \
    /* Position scaler 1..256: BASSMOD_MusicGetPosition's row word is then row * scale +           \
     * fraction. */                                                                                \
    X(BASSMOD_BOOL, MusicSetPositionScaler, (BASSMOD_DWORD scale), (scale))                        \
    /* BASSMOD_ACTIVE_STOPPED, _PLAYING or _PAUSED. A module without BASSMOD_FLAG_LOOP stops at    \
     * its end and returns to its start. */                                                        \
    X(BASSMOD_DWORD, MusicIsActive, (void), ())                                                    \
    /* Stops playback; with BASSMOD_FLAG_POSRESET the position returns to the start. */            \
    X(BASSMOD_BOOL, MusicStop, (void), ())                                                         \
    /* Pauses playback; BASSMOD_MusicPlay resumes it. Refused while stopped (NOTAVAIL). */         \
    X(BASSMOD_BOOL, MusicPause, (void), ())                                                        \
    /* Length: playlen 0 gives the number of orders, non-zero the length of one pass in seconds    \
     * (rounded up); 0xffffffff on failure. */                                                     \
    X(BASSMOD_DWORD, MusicGetLength, (BASSMOD_BOOL playlen), (playlen))                            \
    /* Moves to order (low word) and row (high word). */                                           \
    X(BASSMOD_BOOL, MusicSetPosition, (BASSMOD_DWORD pos), (pos))                                  \
    /* Current order (low word) and row (high word), or 0xffffffff on failure. */                  \
    X(BASSMOD_DWORD, MusicGetPosition, (void), ())                                                 \
    /* Installs a sync (BASSMOD_SYNC_*) on the loaded module; returns its handle or 0. The sync    \
     * goes with the module when it is freed or replaced. */                                       \
    X(BASSMOD_HSYNC, MusicSetSync,                                                                 \
      (BASSMOD_DWORD type, BASSMOD_DWORD param, BASSMOD_SYNCPROC proc, BASSMOD_DWORD user),        \
      (type, param, proc, user))                                                                   \
    /* Removes a sync installed by BASSMOD_MusicSetSync; fails with BASSMOD_ERROR_ILLPARAM for a   \
     * handle it does not know. */                                                                 \
    X(BASSMOD_BOOL, MusicRemoveSync, (BASSMOD_HSYNC sync), (sync))

#define BASSMOD_EXTRA_EXPORTS(X)                                                                   \
    /* Module title, or NULL when no module is loaded. The text belongs to the library and         \
     * lives exactly as long as that module: BASSMOD_MusicFree, BASSMOD_Free and a                 \
     * BASSMOD_MusicLoad that succeeds (it replaces the module) end it, so copy it before. */      \
    X(const char*, MusicGetName, (void), ())

/* Code that binds the library at run time defines BASSMOD_NO_PROTOTYPES and declares its own
 * function pointers from the lists above. */
#ifndef BASSMOD_NO_PROTOTYPES
#define BASSMOD_PROTOTYPE(type, name, params, args) BASSMOD_API type BASSMOD_##name params;
BASSMOD_EXPORTS(BASSMOD_PROTOTYPE)
BASSMOD_EXTRA_EXPORTS(BASSMOD_PROTOTYPE)
#undef BASSMOD_PROTOTYPE
#endif /* BASSMOD_NO_PROTOTYPES */

#ifdef __cplusplus
}
#endif

#endif
