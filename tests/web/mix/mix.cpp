// Mixes a module through the music library's own mixing core (the player and its master gain,
// as the library's sound callback runs them, in the callback's buffer size) and writes the
// samples raw: 16-bit little-endian stereo at 44.1 kHz. Built natively and for WebAssembly
// from the same source, so the two outputs can be compared byte for byte.
//
//   mix MODULE SECONDS OUT
#include "ModulePlayer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mix MODULE SECONDS OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> module{std::istreambuf_iterator<char>(in), {}};
    if (!in && !in.eof()) {
        std::fprintf(stderr, "mix: cannot read %s\n", argv[1]);
        return 1;
    }
    constexpr int kRate = 44100;
    constexpr int kBufferFrames = 1024; // the library's sound buffer
    // The flags the intro loads its module with: ramped volume, looping, position reset.
    constexpr std::uint32_t kFlags = BASSMOD_FLAG_RAMP | BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET;
    int error = 0;
    auto player = bassmod::ModulePlayer::load(module.data(), module.size(), kRate, kFlags, error);
    if (!player) {
        std::fprintf(stderr, "mix: the module does not load (error %d)\n", error);
        return 1;
    }
    player->play();
    bassmod::MasterGain gain;

    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "mix: cannot write %s\n", argv[3]);
        return 1;
    }
    const long total = static_cast<long>(std::atof(argv[2]) * kRate);
    std::vector<std::int16_t> buffer(kBufferFrames * 2);
    std::vector<bassmod::FiredSync> fired;
    for (long done = 0; done < total; done += kBufferFrames) {
        const int frames = static_cast<int>(std::min<long>(kBufferFrames, total - done));
        fired.clear();
        player->render(buffer.data(), frames, fired);
        gain.apply(buffer.data(), frames, (player->flags() & BASSMOD_FLAG_RAMP) != 0);
        // Both targets are little-endian: the samples are written as they lie in memory.
        std::fwrite(buffer.data(), sizeof(std::int16_t), static_cast<std::size_t>(frames) * 2, out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
