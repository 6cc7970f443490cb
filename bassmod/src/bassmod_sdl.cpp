// The music library's exports: the SDL sound output and the one loaded module behind it.
//
// Locking: the SDL audio callback runs with the device lock held, so every export that touches
// the module takes that lock too. Files are read and modules parsed before the lock is taken,
// and a replaced module is destroyed after it is released, so the audio thread never waits on
// either.
#include "ModulePlayer.h"
#include "MusicControls.h"
#include "bassmod.h"
#include "os.h"

#include <SDL.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using bassmod::FiredSync;
using bassmod::MasterGain;
using bassmod::ModulePlayer;

constexpr int kMinRate = 8000; // the range libxmp's mixer accepts
constexpr int kMaxRate = 48000;
// Frames the sound device takes at a time: 23 ms at 44.1 kHz, short enough that the music starts
// and stops with the picture, long enough that the mixer wakes only about 43 times a second.
constexpr Uint16 kBufferFrames = 1024;
constexpr float kCpuSmoothing = 0.1f; // weight of the newest callback in the running figure

struct Output {
    SDL_AudioDeviceID device = 0;
    int rate = 0;
    std::unique_ptr<ModulePlayer> music;
    MasterGain gain;
    std::vector<FiredSync> fired; // filled and drained by the callback only
    std::atomic<float> cpu{0.0f};
    std::string deviceName; // storage for BASSMOD_GetDeviceDescription

    // A host that exits without BASSMOD_Free must not leave the callback running into
    // destroyed state.
    ~Output() {
        if (device != 0) SDL_CloseAudioDevice(device);
    }
};

Output out;
// Plain globals rather than thread-local storage: a library loaded and unloaded at run time
// should leave no per-thread blocks behind. Calls come from one thread; the audio thread is
// known by its id while it runs sync procedures.
std::atomic<int> lastError{BASSMOD_OK};
std::atomic<SDL_threadID> syncThread{0};

bool inSyncProc() {
    return syncThread.load() == SDL_ThreadID();
}

int fail(int code) {
    lastError = code;
    return 0;
}

int succeed(int value = 1) {
    lastError = BASSMOD_OK;
    return value;
}

// SDL cannot be unloaded without a trace: each load of it takes a thread-specific key that it
// never returns, and a process has only 1,024. So once this library has used SDL, SDL stays
// loaded for the life of the process and a later load of this library finds it there.
void keepSdlLoaded() {
    bassmod::os::keepLoaded(reinterpret_cast<void*>(&SDL_Init));
}

// Hands back the audio subsystem. When nothing else of SDL is in use (a host that does not use
// SDL itself), SDL is shut down whole, so none of its state is left behind in the host.
void releaseAudio() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

class DeviceLock {
  public:
    explicit DeviceLock(SDL_AudioDeviceID device) : device_(device) {
        SDL_LockAudioDevice(device_);
    }
    ~DeviceLock() { SDL_UnlockAudioDevice(device_); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

  private:
    SDL_AudioDeviceID device_;
};

// Runs `action` on the loaded module under the device lock, or fails with INIT or NOMUSIC.
template <class Result, class Action> Result withMusic(Result failed, Action action) {
    if (out.device == 0) {
        lastError = BASSMOD_ERROR_INIT;
        return failed;
    }
    DeviceLock lock(out.device);
    if (!out.music) {
        lastError = BASSMOD_ERROR_NOMUSIC;
        return failed;
    }
    lastError = BASSMOD_OK;
    return action(*out.music);
}

void SDLCALL mixAudio(void*, Uint8* stream, int bytes) {
    const Uint64 start = SDL_GetPerformanceCounter();
    auto* samples = reinterpret_cast<std::int16_t*>(stream);
    const int frames = bytes / 4;
    out.fired.clear();
    if (out.music) {
        out.music->render(samples, frames, out.fired);
        out.gain.apply(samples, frames, (out.music->flags() & BASSMOD_FLAG_RAMP) != 0);
    } else {
        std::memset(stream, 0, static_cast<std::size_t>(bytes));
    }
    const double spent = static_cast<double>(SDL_GetPerformanceCounter() - start) /
                         static_cast<double>(SDL_GetPerformanceFrequency());
    if (frames > 0 && out.rate > 0) {
        const float share =
            static_cast<float>(spent * 100.0 * out.rate / static_cast<double>(frames));
        const float previous = out.cpu.load(std::memory_order_relaxed);
        out.cpu.store(previous + (share - previous) * kCpuSmoothing, std::memory_order_relaxed);
    }

    // Sync procedures run after mixing, so one that removes a sync or changes the position
    // cannot disturb a tick in progress.
    syncThread = SDL_ThreadID();
    for (const FiredSync& sync : out.fired)
        if (out.music && out.music->hasSync(sync.handle))
            sync.proc(sync.handle, sync.data, sync.user);
    syncThread = 0;
}

int loadModule(BASSMOD_BOOL mem, const void* file, BASSMOD_DWORD offset, BASSMOD_DWORD length,
               BASSMOD_DWORD flags) {
    if (inSyncProc()) return fail(BASSMOD_ERROR_NOTAVAIL);
    if (out.device == 0) return fail(BASSMOD_ERROR_INIT);
    if (file == nullptr || (flags & ~ModulePlayer::kKnownFlags) != 0)
        return fail(BASSMOD_ERROR_ILLPARAM);

    std::vector<unsigned char> bytes;
    const void* image = nullptr;
    std::size_t size = 0;
    if (mem) {
        if (length == 0) return fail(BASSMOD_ERROR_ILLPARAM);
        image = static_cast<const unsigned char*>(file) + offset;
        size = length;
    } else {
        const int read =
            bassmod::os::readFilePart(static_cast<const char*>(file), offset, length, bytes);
        if (read != BASSMOD_OK) return fail(read);
        image = bytes.data();
        size = bytes.size();
    }

    int error = BASSMOD_OK;
    std::unique_ptr<ModulePlayer> loaded = ModulePlayer::load(image, size, out.rate, flags, error);
    if (!loaded) return fail(error);
    {
        DeviceLock lock(out.device);
        std::swap(out.music, loaded);
    }
    return succeed(); // `loaded` now holds the replaced module, freed here outside the lock
}

} // namespace

extern "C" {

BASSMOD_DWORD BASSMOD_GetVersion(void) {
    return BASSMOD_VERSION;
}

int BASSMOD_ErrorGetCode(void) {
    return lastError;
}

const char* BASSMOD_GetDeviceDescription(int device) {
    if (device == -1) {
        lastError = BASSMOD_OK;
        return "Default";
    }
    if (device < -1) {
        lastError = BASSMOD_ERROR_DEVICE;
        return nullptr;
    }
    // Enumeration needs the audio subsystem; hold it only for the look-up when not open.
    keepSdlLoaded();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        lastError = BASSMOD_ERROR_DRIVER;
        return nullptr;
    }
    const char* name = nullptr;
    if (device < SDL_GetNumAudioDevices(0)) name = SDL_GetAudioDeviceName(device, 0);
    if (name != nullptr) out.deviceName = name;
    releaseAudio();
    if (name == nullptr) {
        lastError = BASSMOD_ERROR_DEVICE;
        return nullptr;
    }
    lastError = BASSMOD_OK;
    return out.deviceName.c_str();
}

BASSMOD_BOOL BASSMOD_Init(int device, BASSMOD_DWORD freq, BASSMOD_DWORD flags) {
    if (inSyncProc()) return fail(BASSMOD_ERROR_NOTAVAIL);
    if (out.device != 0) return fail(BASSMOD_ERROR_ALREADY);
    if (device < -1 || flags != 0 || freq < static_cast<BASSMOD_DWORD>(kMinRate) ||
        freq > static_cast<BASSMOD_DWORD>(kMaxRate))
        return fail(BASSMOD_ERROR_ILLPARAM);
    keepSdlLoaded();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(BASSMOD_ERROR_DRIVER);

    std::string name;
    if (device >= 0) {
        const char* found =
            device < SDL_GetNumAudioDevices(0) ? SDL_GetAudioDeviceName(device, 0) : nullptr;
        if (found == nullptr) {
            releaseAudio();
            return fail(BASSMOD_ERROR_DEVICE);
        }
        name = found;
    }

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(freq);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = mixAudio;
    SDL_AudioSpec have{};
    // Rate and format stay as asked (SDL converts for the device); only the buffer may change.
    const SDL_AudioDeviceID opened = SDL_OpenAudioDevice(
        device >= 0 ? name.c_str() : nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (opened == 0) {
        releaseAudio();
        return fail(BASSMOD_ERROR_DRIVER);
    }
    out.device = opened;
    out.rate = have.freq;
    out.gain = MasterGain{};
    out.cpu.store(0.0f);
    out.fired.reserve(64);
    // The callback writes silence until a module plays.
    SDL_PauseAudioDevice(opened, 0);
    return succeed();
}

void BASSMOD_Free(void) {
    if (inSyncProc()) {
        lastError = BASSMOD_ERROR_NOTAVAIL; // closing waits for the audio thread itself
        return;
    }
    lastError = BASSMOD_OK;
    if (out.device == 0) return;
    SDL_CloseAudioDevice(out.device); // no callback runs after this returns
    out.device = 0;
    out.music.reset();
    out.fired.clear();
    out.cpu.store(0.0f);
    releaseAudio();
}

float BASSMOD_GetCPU(void) {
    if (out.device == 0) {
        lastError = BASSMOD_ERROR_INIT;
        return 0.0f;
    }
    lastError = BASSMOD_OK;
    return out.cpu.load(std::memory_order_relaxed);
}

int BASSMOD_GetVolume(void) {
    if (out.device == 0) {
        lastError = BASSMOD_ERROR_INIT;
        return -1;
    }
    DeviceLock lock(out.device);
    lastError = BASSMOD_OK;
    return out.gain.volume();
}

BASSMOD_BOOL BASSMOD_SetVolume(BASSMOD_DWORD volume) {
    if (out.device == 0) return fail(BASSMOD_ERROR_INIT);
    if (volume > 100) return fail(BASSMOD_ERROR_ILLPARAM);
    DeviceLock lock(out.device);
    out.gain.setVolume(static_cast<int>(volume));
    return succeed();
}

BASSMOD_BOOL BASSMOD_MusicLoad(BASSMOD_BOOL mem, const void* file, BASSMOD_DWORD offset,
                               BASSMOD_DWORD length, BASSMOD_DWORD flags) {
    return bassmod::controls::guardedLoad(
        [&] { return loadModule(mem, file, offset, length, flags); }, fail);
}

void BASSMOD_MusicFree(void) {
    if (inSyncProc()) {
        lastError = BASSMOD_ERROR_NOTAVAIL; // the callback is still using the module
        return;
    }
    lastError = BASSMOD_OK;
    if (out.device == 0) return;
    std::unique_ptr<ModulePlayer> released;
    {
        DeviceLock lock(out.device);
        released = std::move(out.music);
    }
}

// The module's controls, each under the device lock.
#define BASSMOD_CONTROL_EXPORT(type, name, params, args, failed)                                   \
    type BASSMOD_##name params {                                                                   \
        return withMusic<type>(failed, [&](ModulePlayer& music) {                                  \
            return bassmod::controls::name BASSMOD_CONTROL_ARGS args(music, fail);                 \
        });                                                                                        \
    }
BASSMOD_MUSIC_CONTROLS(BASSMOD_CONTROL_EXPORT)
BASSMOD_MUSIC_STARTERS(BASSMOD_CONTROL_EXPORT)
#undef BASSMOD_CONTROL_EXPORT

} // extern "C"
