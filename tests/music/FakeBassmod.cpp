// A stand-in for the music library. Every call is appended, with its arguments, as one line to
// the file named by FAKE_BASSMOD_LOG. FAKE_BASSMOD_VERSION, FAKE_BASSMOD_INIT and
// FAKE_BASSMOD_LOAD set what GetVersion, Init and MusicLoad return (read at each call).
// Built with FAKE_BASSMOD_WITHOUT_REMOVE_SYNC it lacks one export the intro binds.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "bassmod.h"

namespace {

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    const char* path = std::getenv("FAKE_BASSMOD_LOG");
    if (path == nullptr || *path == '\0') return;
    std::FILE* log = std::fopen(path, "a");
    if (log == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(log, format, args);
    va_end(args);
    std::fputc('\n', log);
    std::fclose(log);
}

unsigned long Setting(const char* name, unsigned long fallback) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? std::strtoul(value, nullptr, 0) : fallback;
}

} // namespace

extern "C" {

BASSMOD_DWORD BASSMOD_GetVersion(void) {
    Record("GetVersion()");
    return static_cast<BASSMOD_DWORD>(Setting("FAKE_BASSMOD_VERSION", BASSMOD_VERSION));
}
int BASSMOD_ErrorGetCode(void) {
    Record("ErrorGetCode()");
    return BASSMOD_OK;
}
const char* BASSMOD_GetDeviceDescription(int device) {
    Record("GetDeviceDescription(%d)", device);
    return "fake";
}
BASSMOD_BOOL BASSMOD_Init(int device, BASSMOD_DWORD freq, BASSMOD_DWORD flags) {
    Record("Init(%d,%u,%u)", device, freq, flags);
    return static_cast<BASSMOD_BOOL>(Setting("FAKE_BASSMOD_INIT", 1));
}
void BASSMOD_Free(void) {
    Record("Free()");
}
float BASSMOD_GetCPU(void) {
    Record("GetCPU()");
    return 0.0f;
}
int BASSMOD_GetVolume(void) {
    Record("GetVolume()");
    return 100;
}
BASSMOD_BOOL BASSMOD_SetVolume(BASSMOD_DWORD volume) {
    Record("SetVolume(%u)", volume);
    return 1;
}
BASSMOD_BOOL BASSMOD_MusicLoad(BASSMOD_BOOL mem, const void* file, BASSMOD_DWORD offset,
                               BASSMOD_DWORD length, BASSMOD_DWORD flags) {
    Record("MusicLoad(%d,%s,%u,%u,%u)", mem, mem ? "<memory>" : static_cast<const char*>(file),
           offset, length, flags);
    return static_cast<BASSMOD_BOOL>(Setting("FAKE_BASSMOD_LOAD", 1));
}
void BASSMOD_MusicFree(void) {
    Record("MusicFree()");
}
const char* BASSMOD_MusicGetName(void) {
    Record("MusicGetName()");
    return "fake";
}
BASSMOD_DWORD BASSMOD_MusicGetLength(BASSMOD_BOOL playlen) {
    Record("MusicGetLength(%d)", playlen);
    return 0;
}
BASSMOD_BOOL BASSMOD_MusicPlay(void) {
    Record("MusicPlay()");
    return 1;
}
BASSMOD_BOOL BASSMOD_MusicPlayEx(BASSMOD_DWORD pos, int flags, BASSMOD_BOOL reset) {
    Record("MusicPlayEx(%u,%d,%d)", pos, flags, reset);
    return 1;
}
BASSMOD_DWORD BASSMOD_MusicIsActive(void) {
    Record("MusicIsActive()");
    return BASSMOD_ACTIVE_PLAYING;
}
BASSMOD_BOOL BASSMOD_MusicStop(void) {
    Record("MusicStop()");
    return 1;
}
BASSMOD_BOOL BASSMOD_MusicPause(void) {
    Record("MusicPause()");
    return 1;
}
BASSMOD_BOOL BASSMOD_MusicSetPosition(BASSMOD_DWORD pos) {
    Record("MusicSetPosition(%u)", pos);
    return 1;
}
BASSMOD_DWORD BASSMOD_MusicGetPosition(void) {
    Record("MusicGetPosition()");
    return 0;
}
BASSMOD_BOOL BASSMOD_MusicSetAmplify(BASSMOD_DWORD amp) {
    Record("MusicSetAmplify(%u)", amp);
    return 1;
}
BASSMOD_BOOL BASSMOD_MusicSetPanSep(BASSMOD_DWORD pan) {
    Record("MusicSetPanSep(%u)", pan);
    return 1;
}
BASSMOD_BOOL BASSMOD_MusicSetPositionScaler(BASSMOD_DWORD scale) {
    Record("MusicSetPositionScaler(%u)", scale);
    return 1;
}
BASSMOD_HSYNC BASSMOD_MusicSetSync(BASSMOD_DWORD type, BASSMOD_DWORD param, BASSMOD_SYNCPROC,
                                   BASSMOD_DWORD user) {
    Record("MusicSetSync(%u,%u,%u)", type, param, user);
    return 1;
}
#ifndef FAKE_BASSMOD_WITHOUT_REMOVE_SYNC
BASSMOD_BOOL BASSMOD_MusicRemoveSync(BASSMOD_HSYNC sync) {
    Record("MusicRemoveSync(%u)", sync);
    return 1;
}
#endif

} // extern "C"
