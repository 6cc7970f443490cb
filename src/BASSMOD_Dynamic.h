// Run-time binding of the music library: one pointer per export the intro uses, filled from
// the library file by LoadMusicLibrary.
#pragma once

#include <string>

#if defined(VORTANE_BASSMOD_H) && !defined(BASSMOD_NO_PROTOTYPES)
#error "bassmod.h was included with its prototypes; they clash with the pointers declared here"
#endif
#define BASSMOD_NO_PROTOTYPES
#include "bassmod.h"

// The bound library, nullptr while none is.
extern void* MusicLibHandle;

extern BASSMOD_DWORD (*BASSMOD_GetVersion)();
extern const char* (*BASSMOD_GetDeviceDescription)(int device);
extern int (*BASSMOD_ErrorGetCode)();
extern BASSMOD_BOOL (*BASSMOD_Init)(int device, BASSMOD_DWORD freq, BASSMOD_DWORD flags);
extern void (*BASSMOD_Free)();
extern float (*BASSMOD_GetCPU)();
extern int (*BASSMOD_GetVolume)();
extern BASSMOD_BOOL (*BASSMOD_SetVolume)(BASSMOD_DWORD volume);
extern BASSMOD_BOOL (*BASSMOD_MusicLoad)(BASSMOD_BOOL mem, const void* file, BASSMOD_DWORD offset,
                                         BASSMOD_DWORD length, BASSMOD_DWORD flags);
extern void (*BASSMOD_MusicFree)();
extern BASSMOD_BOOL (*BASSMOD_MusicPlay)();
extern BASSMOD_BOOL (*BASSMOD_MusicPlayEx)(BASSMOD_DWORD pos, int flags, BASSMOD_BOOL reset);
extern BASSMOD_BOOL (*BASSMOD_MusicSetAmplify)(BASSMOD_DWORD amp);
extern BASSMOD_BOOL (*BASSMOD_MusicSetPanSep)(BASSMOD_DWORD pan);
extern BASSMOD_BOOL (*BASSMOD_MusicSetPositionScaler)(BASSMOD_DWORD scale);
extern BASSMOD_DWORD (*BASSMOD_MusicIsActive)();
extern BASSMOD_BOOL (*BASSMOD_MusicStop)();
extern BASSMOD_BOOL (*BASSMOD_MusicPause)();
extern BASSMOD_DWORD (*BASSMOD_MusicGetLength)(BASSMOD_BOOL playlen);
extern BASSMOD_BOOL (*BASSMOD_MusicSetPosition)(BASSMOD_DWORD pos);
extern BASSMOD_DWORD (*BASSMOD_MusicGetPosition)();
extern BASSMOD_HSYNC (*BASSMOD_MusicSetSync)(BASSMOD_DWORD type, BASSMOD_DWORD param,
                                             BASSMOD_SYNCPROC proc, BASSMOD_DWORD user);
extern BASSMOD_BOOL (*BASSMOD_MusicRemoveSync)(BASSMOD_HSYNC sync);

// Binds the library at Dir + "/" + FileName ("/" left out when Dir ends in one or is empty).
// All pointers or none: a library lacking one export is released again. True when bound,
// also when a library was bound already (then nothing changes). Reports nothing.
bool LoadMusicLibrary(const std::string& Dir, const std::string& FileName);
// Frees the module (when MusicFree is bound) and releases the library. The pointers keep
// their values.
void UnloadMusicLibrary();
