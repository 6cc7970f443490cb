// libFuzzer target: the music library's load call on arbitrary bytes, from memory and from a
// file, then a short mix of whatever loaded, in uneven chunks and after a seek.
//
// The decoder is a system library built without coverage instrumentation, so libFuzzer alone
// would see only our own few branches. The extra counters below turn what the decoder reports
// (the format it recognised, channel and order counts, tempo, speed, tick sizes, positions
// reached) into coverage features, so inputs that reach new decoder states are kept.
#include "ModulePlayer.h"
#include "bassmod.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include <xmp.h>

namespace {

constexpr int kRate = 44100;
constexpr int kMixFrames = kRate / 4;
constexpr int kChunks[] = {1, 117, 1024, 313, 4096};

__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t extraCounters[1 << 14];

void feature(std::uint32_t kind, std::uint32_t value) {
    const std::uint32_t h = (kind * 0x9e3779b1u) ^ (value * 0x85ebca6bu);
    std::uint8_t& counter = extraCounters[(h ^ (h >> 15)) % sizeof extraCounters];
    if (counter < 255) ++counter;
}

std::uint32_t hashText(const char* text) {
    std::uint32_t h = 2166136261u;
    for (; *text; ++text)
        h = (h ^ static_cast<std::uint8_t>(*text)) * 16777619u;
    return h;
}

std::string modulePath;

// What the decoder makes of the bytes on its own: the format it recognised and the tempo,
// speed and tick sizes of the first ticks, as coverage features.
void decoderFeatures(const std::uint8_t* data, std::size_t size) {
    // Not through xmp_test_module_from_memory: it overruns a stack buffer on some short
    // files (see README), and the library never calls it.
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, data, static_cast<long>(size)) == 0) {
        xmp_module_info info;
        xmp_get_module_info(ctx, &info);
        feature(6, hashText(info.mod->type));
        if (xmp_start_player(ctx, kRate, 0) == 0) {
            for (int tick = 0; tick < 64 && xmp_play_frame(ctx) == 0; ++tick) {
                xmp_frame_info frame;
                xmp_get_frame_info(ctx, &frame);
                feature(7, static_cast<std::uint32_t>(frame.bpm));
                feature(8, static_cast<std::uint32_t>(frame.speed));
                feature(9, static_cast<std::uint32_t>(frame.buffer_size) / 64);
            }
            xmp_end_player(ctx);
        }
        xmp_release_module(ctx);
    }
    xmp_free_context(ctx);
}

void mix(bassmod::ModulePlayer& player, std::vector<bassmod::FiredSync>& fired) {
    std::vector<std::int16_t> out(2 * 4096);
    int done = 0;
    for (int i = 0; done < kMixFrames; ++i) {
        const int n = kChunks[i % (sizeof kChunks / sizeof kChunks[0])];
        fired.clear();
        player.render(out.data(), n, fired);
        done += n;
        const std::uint32_t pos = player.position();
        feature(10, pos & 0xffff);
        feature(11, pos >> 16);
        feature(12, player.playerParameter(XMP_PLAYER_STATE));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!BASSMOD_Init(-1, kRate, 0)) std::abort();
    const char* dir = std::getenv("TMPDIR");
    modulePath = std::string(dir && *dir ? dir : "/tmp") + "/fuzz-bassmod-" +
                 std::to_string(getpid()) + ".mod";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const BASSMOD_DWORD flags = BASSMOD_FLAG_RAMP | BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET;
    const auto length = static_cast<BASSMOD_DWORD>(size);

    const BASSMOD_BOOL fromMemory = BASSMOD_MusicLoad(1, data, 0, length, flags);
    feature(1, static_cast<std::uint32_t>(BASSMOD_ErrorGetCode()));
    if (FILE* file = std::fopen(modulePath.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        const BASSMOD_BOOL fromFile = BASSMOD_MusicLoad(0, modulePath.c_str(), 0, 0, flags);
        if (fromFile != fromMemory) std::abort(); // the same bytes either way
        std::remove(modulePath.c_str());
    }
    if (fromMemory) {
        feature(2, hashText(BASSMOD_MusicGetName()));
        feature(3, BASSMOD_MusicGetLength(0));
    }
    BASSMOD_MusicFree();

    decoderFeatures(data, size);
    int error = BASSMOD_OK;
    auto player = bassmod::ModulePlayer::load(data, size, kRate, flags, error);
    if (!player) return 0;
    feature(4, static_cast<std::uint32_t>(player->orders()));
    feature(5, static_cast<std::uint32_t>(player->passMilliseconds() / 1000));

    std::vector<bassmod::FiredSync> fired;
    player->play();
    mix(*player, fired);
    if (player->setPosition(player->orders() - 1, 0)) {
        player->play();
        mix(*player, fired);
    }
    return 0;
}
