// The music library's mixing core: one tracker module rendered through libxmp, with the
// library's play states, position reporting, syncs and master gain. No sound output here: the
// shared object feeds this from its SDL audio callback, and the tests and the benchmark drive it
// directly. Not thread-safe: the caller serialises access (the shared object holds the audio
// device lock).
#pragma once

#include "bassmod.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bassmod {

enum class PlayState { Stopped, Playing, Paused };

// A sync that fired during render(), to be called once mixing is done.
struct FiredSync {
    BASSMOD_HSYNC handle;
    BASSMOD_SYNCPROC proc;
    BASSMOD_DWORD data;
    BASSMOD_DWORD user;
};

class ModulePlayer {
  public:
    static constexpr std::uint32_t kKnownFlags =
        BASSMOD_FLAG_RAMP | BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET;
    // Stereo separation, percent: the four Amiga channels are hard left and right; this much of
    // it is soft enough for headphones.
    static constexpr int kDefaultPanSeparation = 55;
    static constexpr int kDefaultAmplify = 50;
    // Longest pass reported, so that rounding it up to whole seconds cannot overflow.
    static constexpr int kMaxPassMs = 1000 * 1000 * 1000;

    // Parses a module image and prepares it to play at `rate` Hz, stopped at its start. On
    // failure returns null and sets `error` to a BASSMOD_ERROR_* code. The image may be freed
    // afterwards.
    static std::unique_ptr<ModulePlayer> load(const void* data, std::size_t size, int rate,
                                              std::uint32_t flags, int& error);
    ~ModulePlayer();
    ModulePlayer(const ModulePlayer&) = delete;
    ModulePlayer& operator=(const ModulePlayer&) = delete;

    // Fills `frames` interleaved stereo frames; silence unless playing. Syncs reached are
    // appended to `fired`.
    void render(std::int16_t* out, int frames, std::vector<FiredSync>& fired);

    PlayState state() const { return state_; }
    void play() { state_ = PlayState::Playing; }
    void pause() { state_ = PlayState::Paused; }
    // With BASSMOD_FLAG_POSRESET the module also returns to its start with silent channels.
    void stop();
    // Restarts the replayer with fresh channels, keeping the position.
    void reset();

    std::uint32_t flags() const { return flags_; }
    void setFlags(std::uint32_t flags) { flags_ = flags; }

    // False when the order or the row does not exist.
    bool setPosition(int order, int row);
    // Order in the low word; row * scaler + the tick's share of the row in the high word.
    std::uint32_t position() const;
    bool setPositionScaler(int scale);

    int orders() const { return orders_; }
    // Length of one pass, from the module scan.
    int passMilliseconds() const { return passMs_; }
    const std::string& name() const { return name_; }

    bool setAmplify(int amp);
    bool setPanSeparation(int percent);
    // Silences one channel of the module (0-based), for listening to the parts apart; kept
    // across restarts. False when the module has no such channel.
    bool setChannelMuted(int channel, bool muted);
    // Current value of a libxmp player parameter (XMP_PLAYER_*).
    int playerParameter(int param) const;

    BASSMOD_HSYNC addSync(std::uint32_t type, std::uint32_t param, BASSMOD_SYNCPROC proc,
                          std::uint32_t user);
    bool removeSync(BASSMOD_HSYNC handle);
    bool hasSync(BASSMOD_HSYNC handle) const;

  private:
    struct Sync {
        BASSMOD_HSYNC handle;
        std::uint32_t type;
        std::uint32_t param;
        BASSMOD_SYNCPROC proc;
        std::uint32_t user;
    };

    ModulePlayer(void* ctx, int rate, std::uint32_t flags, bool protracker);
    bool startReplayer();
    void applyPlayerSettings();
    // Plays one tick into the carry buffer; false when the module has stopped.
    bool nextTick(std::vector<FiredSync>& fired);
    // Stops at the end of the module (or where it cannot go on): END syncs fire, the position
    // returns to the start. Returns false, for nextTick.
    bool endPlay(std::vector<FiredSync>& fired);
    void fire(std::uint32_t type, std::uint32_t data, std::vector<FiredSync>& fired) const;

    void* ctx_; // xmp_context
    int rate_;
    std::uint32_t flags_;
    bool protracker_;
    PlayState state_ = PlayState::Stopped;
    std::string name_;
    int orders_ = 0;
    int passMs_ = 0;

    int amplify_ = kDefaultAmplify;
    int panSeparation_ = kDefaultPanSeparation;
    int scaler_ = 1;
    int channels_ = 0;
    std::vector<bool> muted_;

    int order_ = 0, row_ = 0, tick_ = 0, speed_ = 6;
    int loopCount_ = 0;

    std::vector<std::int16_t> carry_; // the rest of the last tick, not yet handed out
    std::size_t carryAt_ = 0;

    std::vector<Sync> syncs_;
};

// Master volume applied after mixing; changes glide over a few milliseconds when ramping.
class MasterGain {
  public:
    static constexpr int kRampFrames = 256;

    void setVolume(int percent);
    int volume() const { return volume_; }
    void apply(std::int16_t* out, int frames, bool ramp);

  private:
    int volume_ = 100;
    float target_ = 1.0f;
    float current_ = 1.0f;
};

} // namespace bassmod
