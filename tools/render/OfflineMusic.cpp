/*
 * Loads the intro's module into the library's player and renders it block by block on request; mix
 * uses the player unchecked, so ok() must be true first.
 */
#include "OfflineMusic.h"

#include "Assets.h"
#include "IntroMusic.h"

OfflineMusic::OfflineMusic() {
    int error = 0;
    player_ =
        bassmod::ModulePlayer::load(ModuleImage, ModuleImage_Size, kRate, IntroModuleFlags, error);
    if (player_) player_->play();
    fired_.reserve(64);
}

OfflineMusic::~OfflineMusic() = default;

int OfflineMusic::passMilliseconds() const {
    return player_ ? player_->passMilliseconds() : 0;
}

void OfflineMusic::mix(std::int16_t* out, int frames) {
    fired_.clear(); // the intro sets no syncs
    player_->render(out, frames, fired_);
    // The gain works in place on the samples just rendered.
    gain_.apply(out, frames, (player_->flags() & BASSMOD_FLAG_RAMP) != 0);
}
