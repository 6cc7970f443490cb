#include "OfflineMusic.h"

#include "Assets.h"

namespace {

// The flags the intro loads its module with: ramping, looping, position reset on stop.
constexpr std::uint32_t ModuleFlags = BASSMOD_FLAG_RAMP | BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET;

} // namespace

OfflineMusic::OfflineMusic() {
    int error = 0;
    FPlayer = bassmod::ModulePlayer::load(ModuleImage, ModuleImage_Size, Rate, ModuleFlags, error);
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
