// What the music exports do to the loaded module, written once for every output: the sound
// device's library and the web page's linked one differ only in how they reach the module (a
// lock, or none) and where the error goes. Each output expands the lists below into its
// exports through its own `withMusic`, which fails with INIT or NOMUSIC before a control runs,
// and its own `fail`, which records an error and returns 0.
#pragma once

#include "ModulePlayer.h"
#include "bassmod.h"

#include <exception>
#include <new>

namespace bassmod::controls {

using Fail = int (*)(int code);

// Runs a module load where nothing may unwind into the caller's C code: what it throws becomes
// the error it stands for.
template <class Load> BASSMOD_BOOL guardedLoad(Load load, Fail fail) {
    try {
        return load();
    } catch (const std::bad_alloc&) {
        return fail(BASSMOD_ERROR_MEM);
    } catch (const std::exception&) {
        return fail(BASSMOD_ERROR_UNKNOWN);
    }
}

// Order in the low word, row in the high word.
inline bool setPosition(ModulePlayer& music, BASSMOD_DWORD pos) {
    return music.setPosition(static_cast<int>(pos & 0xffff), static_cast<int>(pos >> 16));
}

struct MusicGetName {
    const char* operator()(ModulePlayer& music, Fail) const { return music.name().c_str(); }
};

struct MusicGetLength {
    BASSMOD_BOOL playlen;
    BASSMOD_DWORD operator()(ModulePlayer& music, Fail) const {
        if (!playlen) return static_cast<BASSMOD_DWORD>(music.orders());
        return static_cast<BASSMOD_DWORD>((music.passMilliseconds() + 999) / 1000);
    }
};

struct MusicPlay {
    BASSMOD_BOOL operator()(ModulePlayer& music, Fail) const {
        music.play();
        return 1;
    }
};

struct MusicPlayEx {
    BASSMOD_DWORD pos;
    int flags;
    BASSMOD_BOOL reset;
    BASSMOD_BOOL operator()(ModulePlayer& music, Fail fail) const {
        if (flags != -1 && (static_cast<BASSMOD_DWORD>(flags) & ~ModulePlayer::kKnownFlags) != 0)
            return fail(BASSMOD_ERROR_ILLPARAM);
        if (pos != 0xffffffffu && !setPosition(music, pos)) return fail(BASSMOD_ERROR_ILLPARAM);
        if (flags != -1) music.setFlags(static_cast<BASSMOD_DWORD>(flags));
        if (reset) music.reset();
        music.play();
        return 1;
    }
};

struct MusicIsActive {
    BASSMOD_DWORD operator()(ModulePlayer& music, Fail) const {
        switch (music.state()) {
        case PlayState::Playing:
            return BASSMOD_ACTIVE_PLAYING;
        case PlayState::Paused:
            return BASSMOD_ACTIVE_PAUSED;
        case PlayState::Stopped:
            break;
        }
        return BASSMOD_ACTIVE_STOPPED;
    }
};

struct MusicStop {
    BASSMOD_BOOL operator()(ModulePlayer& music, Fail) const {
        music.stop();
        return 1;
    }
};

struct MusicPause {
    BASSMOD_BOOL operator()(ModulePlayer& music, Fail fail) const {
        if (music.state() == PlayState::Stopped) return fail(BASSMOD_ERROR_NOTAVAIL);
        music.pause();
        return 1;
    }
};

struct MusicSetPosition {
    BASSMOD_DWORD pos;
    BASSMOD_BOOL operator()(ModulePlayer& music, Fail fail) const {
        return setPosition(music, pos) ? 1 : fail(BASSMOD_ERROR_ILLPARAM);
    }
};

struct MusicGetPosition {
    BASSMOD_DWORD operator()(ModulePlayer& music, Fail) const { return music.position(); }
};

struct MusicSetAmplify {
    BASSMOD_DWORD amp;
    BASSMOD_BOOL operator()(ModulePlayer& music, Fail fail) const {
        return amp <= 100 && music.setAmplify(static_cast<int>(amp)) ? 1
                                                                     : fail(BASSMOD_ERROR_ILLPARAM);
    }
};

struct MusicSetPanSep {
    BASSMOD_DWORD pan;
    BASSMOD_BOOL operator()(ModulePlayer& music, Fail fail) const {
        return pan <= 100 && music.setPanSeparation(static_cast<int>(pan))
                   ? 1
                   : fail(BASSMOD_ERROR_ILLPARAM);
    }
};

struct MusicSetPositionScaler {
    BASSMOD_DWORD scale;
    BASSMOD_BOOL operator()(ModulePlayer& music, Fail fail) const {
        return scale <= 256 && music.setPositionScaler(static_cast<int>(scale))
                   ? 1
                   : fail(BASSMOD_ERROR_ILLPARAM);
    }
};

struct MusicSetSync {
    BASSMOD_DWORD type;
    BASSMOD_DWORD param;
    BASSMOD_SYNCPROC proc;
    BASSMOD_DWORD user;
    BASSMOD_HSYNC operator()(ModulePlayer& music, Fail fail) const {
        try {
            const BASSMOD_HSYNC handle = music.addSync(type, param, proc, user);
            if (handle == 0) return static_cast<BASSMOD_HSYNC>(fail(BASSMOD_ERROR_ILLPARAM));
            return handle;
        } catch (const std::bad_alloc&) {
            return static_cast<BASSMOD_HSYNC>(fail(BASSMOD_ERROR_MEM));
        }
    }
};

struct MusicRemoveSync {
    BASSMOD_HSYNC sync;
    BASSMOD_BOOL operator()(ModulePlayer& music, Fail fail) const {
        return music.removeSync(sync) ? 1 : fail(BASSMOD_ERROR_ILLPARAM);
    }
};

} // namespace bassmod::controls

// X(return type, name without the BASSMOD_ prefix, parameter list, argument list, what it
// returns when there is no output or no module). The ones that start the music apart: an
// output that is fed from the calling thread fills it at once.
#define BASSMOD_MUSIC_CONTROLS(X)                                                                  \
    X(const char*, MusicGetName, (void), (), nullptr)                                              \
    X(BASSMOD_DWORD, MusicGetLength, (BASSMOD_BOOL playlen), (playlen), 0xffffffffu)               \
    X(BASSMOD_DWORD, MusicIsActive, (void), (), BASSMOD_ACTIVE_STOPPED)                            \
    X(BASSMOD_BOOL, MusicStop, (void), (), 0)                                                      \
    X(BASSMOD_BOOL, MusicPause, (void), (), 0)                                                     \
    X(BASSMOD_BOOL, MusicSetPosition, (BASSMOD_DWORD pos), (pos), 0)                               \
    X(BASSMOD_DWORD, MusicGetPosition, (void), (), 0xffffffffu)                                    \
    X(BASSMOD_BOOL, MusicSetAmplify, (BASSMOD_DWORD amp), (amp), 0)                                \
    X(BASSMOD_BOOL, MusicSetPanSep, (BASSMOD_DWORD pan), (pan), 0)                                 \
    X(BASSMOD_BOOL, MusicSetPositionScaler, (BASSMOD_DWORD scale), (scale), 0)                     \
    X(BASSMOD_HSYNC, MusicSetSync,                                                                 \
      (BASSMOD_DWORD type, BASSMOD_DWORD param, BASSMOD_SYNCPROC proc, BASSMOD_DWORD user),        \
      (type, param, proc, user), 0)                                                                \
    X(BASSMOD_BOOL, MusicRemoveSync, (BASSMOD_HSYNC sync), (sync), 0)
#define BASSMOD_MUSIC_STARTERS(X)                                                                  \
    X(BASSMOD_BOOL, MusicPlay, (void), (), 0)                                                      \
    X(BASSMOD_BOOL, MusicPlayEx, (BASSMOD_DWORD pos, int flags, BASSMOD_BOOL reset),               \
      (pos, flags, reset), 0)

// The control object for an argument list: controls::MusicSetAmplify{amp}.
#define BASSMOD_CONTROL_ARGS(...)                                                                  \
    { __VA_ARGS__ }
