#include "OfflineMusic.h"

#include "Assets.h"
#include "IntroMusic.h"

OfflineMusic::OfflineMusic() {
    int error = 0;
    FPlayer =
        bassmod::ModulePlayer::load(ModuleImage, ModuleImage_Size, Rate, IntroModuleFlags, error);
    if (FPlayer) FPlayer->play();
    FFired.reserve(64);
}

OfflineMusic::~OfflineMusic() = default;

int OfflineMusic::PassMilliseconds() const {
    return FPlayer ? FPlayer->passMilliseconds() : 0;
}

void OfflineMusic::Mix(std::int16_t* out, int frames) {
    FFired.clear(); // the intro sets no syncs
    FPlayer->render(out, frames, FFired);
    FGain.apply(out, frames, (FPlayer->flags() & BASSMOD_FLAG_RAMP) != 0);
}
