// The music library's exports in a web page: the same mixing core, linked into the program,
// mixing on the page's one thread and handing its samples to the page's sound (an AudioWorklet
// fed by messages, page.js). The output is the sound context the page opened on the user's
// click; without one, BASSMOD_Init fails with BASSMOD_ERROR_DRIVER.
//
// Everything runs on one thread: no locks. Sync procedures run after a mix, from the page's
// request for more sound, with inSyncProc set.
#include "ModulePlayer.h"
#include "MusicControls.h"
#include "bassmod_linked.h"

#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Called for every block: imports of their own, where EM_ASM would pass through a shared
// dispatcher and an array of arguments.
EM_JS(void, vortane_audio_send, (const std::int16_t* block, int frames),
      { Module.vortaneAudio.send(block, frames); });
EM_JS(int, vortane_audio_queued, (), { return Module.vortaneAudio.queued(); });

namespace bassmod::linked {

namespace {

constexpr int kMinRate = 8000; // the range libxmp's mixer accepts
constexpr int kMaxRate = 48000;
// Mixed a block at a time, each block one message to the page's player: twice the desktop
// sound device's block, so half as many messages (each costs the main thread as much as
// mixing a few hundred frames).
constexpr int kBufferFrames = 2048;
// Kept queued ahead of what plays: three blocks, 139 ms at 44.1 kHz. The page asks for more
// each time a block has played, so a main thread busy for up to about 93 ms goes unheard.
constexpr int kLeadFrames = 3 * kBufferFrames;
constexpr float kCpuSmoothing = 0.1f;

struct Output {
    bool open = false;
    int rate = 0;
    std::unique_ptr<ModulePlayer> music;
    MasterGain gain;
    std::vector<FiredSync> fired;
    std::int16_t block[kBufferFrames * 2];
    float cpu = 0.0f;
};

Output out;
int lastError = BASSMOD_OK;
bool inSyncProc = false;

int fail(int code) {
    lastError = code;
    return 0;
}

int succeed(int value = 1) {
    lastError = BASSMOD_OK;
    return value;
}

template <class Result, class Action> Result withMusic(Result failed, Action action) {
    if (!out.open) {
        lastError = BASSMOD_ERROR_INIT;
        return failed;
    }
    if (!out.music) {
        lastError = BASSMOD_ERROR_NOMUSIC;
        return failed;
    }
    lastError = BASSMOD_OK;
    return action(*out.music);
}

// One block into the page's queue, with the syncs it fired run afterwards.
void mixBlock() {
    const double start = emscripten_get_now();
    out.fired.clear();
    out.music->render(out.block, kBufferFrames, out.fired);
    out.gain.apply(out.block, kBufferFrames, (out.music->flags() & BASSMOD_FLAG_RAMP) != 0);
    vortane_audio_send(out.block, kBufferFrames);
    const double spentSeconds = (emscripten_get_now() - start) / 1000.0;
    const float share = static_cast<float>(spentSeconds * 100.0 * out.rate / kBufferFrames);
    out.cpu += (share - out.cpu) * kCpuSmoothing;

    inSyncProc = true;
    for (const FiredSync& sync : out.fired)
        if (out.music && out.music->hasSync(sync.handle))
            sync.proc(sync.handle, sync.data, sync.user);
    inSyncProc = false;
}

int loadModule(BASSMOD_BOOL mem, const void* file, BASSMOD_DWORD offset, BASSMOD_DWORD length,
               BASSMOD_DWORD flags) {
    if (inSyncProc) return fail(BASSMOD_ERROR_NOTAVAIL);
    if (!out.open) return fail(BASSMOD_ERROR_INIT);
    if (file == nullptr || (flags & ~ModulePlayer::kKnownFlags) != 0)
        return fail(BASSMOD_ERROR_ILLPARAM);
    // A page has no files of its own: modules come from memory.
    if (!mem) return fail(BASSMOD_ERROR_FILEOPEN);
    if (length == 0) return fail(BASSMOD_ERROR_ILLPARAM);
    int error = BASSMOD_OK;
    std::unique_ptr<ModulePlayer> loaded = ModulePlayer::load(
        static_cast<const unsigned char*>(file) + offset, length, out.rate, flags, error);
    if (!loaded) return fail(error);
    std::swap(out.music, loaded);
    return succeed();
}

} // namespace

void fillOutput() {
    if (!out.open || !out.music || inSyncProc) return;
    while (out.music && vortane_audio_queued() < kLeadFrames)
        mixBlock();
}

BASSMOD_DWORD GetVersion(void) {
    return BASSMOD_VERSION;
}

int ErrorGetCode(void) {
    return lastError;
}

const char* GetDeviceDescription(int device) {
    if (device == -1 || device == 0) {
        lastError = BASSMOD_OK;
        return "Web Audio";
    }
    lastError = BASSMOD_ERROR_DEVICE;
    return nullptr;
}

BASSMOD_BOOL Init(int device, BASSMOD_DWORD freq, BASSMOD_DWORD flags) {
    if (inSyncProc) return fail(BASSMOD_ERROR_NOTAVAIL);
    if (out.open) return fail(BASSMOD_ERROR_ALREADY);
    if (device < -1 || device > 0 || flags != 0 || freq < static_cast<BASSMOD_DWORD>(kMinRate) ||
        freq > static_cast<BASSMOD_DWORD>(kMaxRate))
        return fail(BASSMOD_ERROR_ILLPARAM);
    if (!EM_ASM_INT({ return Module.vortaneAudio.open($0); }, freq))
        return fail(BASSMOD_ERROR_DRIVER);
    out.open = true;
    out.rate = static_cast<int>(freq);
    out.gain = MasterGain{};
    out.cpu = 0.0f;
    out.fired.reserve(64);
    return succeed();
}

void Free(void) {
    if (inSyncProc) {
        lastError = BASSMOD_ERROR_NOTAVAIL;
        return;
    }
    lastError = BASSMOD_OK;
    if (!out.open) return;
    EM_ASM({ Module.vortaneAudio.close(); });
    out.open = false;
    out.music.reset();
    out.fired.clear();
    out.cpu = 0.0f;
}

float GetCPU(void) {
    if (!out.open) {
        lastError = BASSMOD_ERROR_INIT;
        return 0.0f;
    }
    lastError = BASSMOD_OK;
    return out.cpu;
}

int GetVolume(void) {
    if (!out.open) {
        lastError = BASSMOD_ERROR_INIT;
        return -1;
    }
    lastError = BASSMOD_OK;
    return out.gain.volume();
}

BASSMOD_BOOL SetVolume(BASSMOD_DWORD volume) {
    if (!out.open) return fail(BASSMOD_ERROR_INIT);
    if (volume > 100) return fail(BASSMOD_ERROR_ILLPARAM);
    out.gain.setVolume(static_cast<int>(volume));
    return succeed();
}

BASSMOD_BOOL MusicLoad(BASSMOD_BOOL mem, const void* file, BASSMOD_DWORD offset,
                       BASSMOD_DWORD length, BASSMOD_DWORD flags) {
    return controls::guardedLoad([&] { return loadModule(mem, file, offset, length, flags); },
                                 fail);
}

void MusicFree(void) {
    if (inSyncProc) {
        lastError = BASSMOD_ERROR_NOTAVAIL;
        return;
    }
    lastError = BASSMOD_OK;
    out.music.reset();
}

// The module's controls; those that start the music send its first blocks out now, not a
// block's time later.
#define BASSMOD_CONTROL_EXPORT(type, name, params, args, failed)                                   \
    type name params {                                                                             \
        return withMusic<type>(failed, [&](ModulePlayer& music) {                                  \
            return controls::name BASSMOD_CONTROL_ARGS args(music, fail);                          \
        });                                                                                        \
    }
#define BASSMOD_STARTER_EXPORT(type, name, params, args, failed)                                   \
    type name params {                                                                             \
        const type result = withMusic<type>(failed, [&](ModulePlayer& music) {                     \
            return controls::name BASSMOD_CONTROL_ARGS args(music, fail);                          \
        });                                                                                        \
        fillOutput();                                                                              \
        return result;                                                                             \
    }
BASSMOD_MUSIC_CONTROLS(BASSMOD_CONTROL_EXPORT)
BASSMOD_MUSIC_STARTERS(BASSMOD_STARTER_EXPORT)
#undef BASSMOD_CONTROL_EXPORT
#undef BASSMOD_STARTER_EXPORT

} // namespace bassmod::linked

// The page calls this each time a block has played.
extern "C" EMSCRIPTEN_KEEPALIVE void vortane_web_audio_fill() {
    bassmod::linked::fillOutput();
}
