// The music as the intro plays it, mixed offline: the library's own mixing core with the module
// and settings the intro starts it with, and the master gain the library applies before the
// sound device. No device is opened.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "IntroMusic.h"
#include "ModulePlayer.h"

class OfflineMusic {
  public:
    static constexpr int kRate = IntroMusicRate;

    OfflineMusic();
    ~OfflineMusic();
    bool ok() const { return player_ != nullptr; }
    // Length of one pass of the module in milliseconds.
    int passMilliseconds() const;

    // The next `frames` stereo frames (interleaved, 16-bit), exactly as the library hands them
    // to the sound device.
    void mix(std::int16_t* out, int frames);

  private:
    std::unique_ptr<bassmod::ModulePlayer> player_;
    bassmod::MasterGain gain_;
    std::vector<bassmod::FiredSync> fired_;
};
