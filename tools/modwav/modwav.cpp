// modwav: renders a module to a 16-bit stereo WAV exactly as the intro plays it: the music
// library's own mixing core with the intro's settings (IntroMusic.h) and the master gain the
// library applies before the sound device. The sound checks compare recordings with it. It
// keeps looping, so the loop seam can be measured.
//
//   make -C build modwav
//   ./modwav assets/module.mod out.wav [passes, default 2.2] [channels, e.g. 1001]
//
// The channel mask (one digit per channel, 0 = muted) renders parts alone, to weigh the mix.
// Prints the pass length and, for each pass end it crosses, the sample frame.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "IntroMusic.h"
#include "ModulePlayer.h"

namespace {

// Frames mixed per call: what the library's sound device asks for at a time.
constexpr int kChunkFrames = 1024;

void put32(std::FILE* f, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        std::fputc(static_cast<int>(v >> shift & 255), f);
}

void put16(std::FILE* f, std::uint16_t v) {
    std::fputc(v & 255, f);
    std::fputc(v >> 8, f);
}

void wavHeader(std::FILE* f, std::uint32_t frames) {
    const std::uint32_t bytes = frames * 4;
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, 2);
    put32(f, IntroMusicRate);
    put32(f, IntroMusicRate * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s module.mod out.wav [passes] [channels]\n", argv[0]);
        return 2;
    }
    const double passes = argc > 3 ? std::atof(argv[3]) : 2.2;

    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> module((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    int error = 0;
    const auto player = bassmod::ModulePlayer::load(module.data(), module.size(), IntroMusicRate,
                                                    IntroModuleFlags, error);
    if (!player) {
        std::fprintf(stderr, "cannot load %s (error %d)\n", argv[1], error);
        return 1;
    }
    if (argc > 4)
        for (int c = 0; argv[4][c]; ++c)
            player->setChannelMuted(c, argv[4][c] == '0');
    player->play();

    const double passSeconds = player->passMilliseconds() / 1000.0;
    const auto total = static_cast<std::uint32_t>(passes * passSeconds * IntroMusicRate);
    std::printf("pass %.3f s, rendering %u frames\n", passSeconds, total);

    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) {
        std::perror(argv[2]);
        return 1;
    }
    wavHeader(f, total);

    bassmod::MasterGain gain;
    std::vector<bassmod::FiredSync> fired;
    std::vector<std::int16_t> buffer(2 * kChunkFrames);
    const bool ramp = (player->flags() & BASSMOD_FLAG_RAMP) != 0;
    std::uint32_t done = 0;
    int loops = 0;
    int lastOrder = -1;
    while (done < total) {
        const int n = static_cast<int>(total - done < kChunkFrames ? total - done : kChunkFrames);
        fired.clear();
        player->render(buffer.data(), n, fired);
        gain.apply(buffer.data(), n, ramp);
        // Looping plays on past the end, as the intro does; the order going back is the seam.
        const int order = static_cast<int>(player->position() & 0xFFFF);
        if (order < lastOrder)
            std::printf("loop %d: back at position %d near frame %u (%.3f s)\n", ++loops, order,
                        done, done / static_cast<double>(IntroMusicRate));
        lastOrder = order;
        std::fwrite(buffer.data(), 4, static_cast<std::size_t>(n), f);
        done += static_cast<std::uint32_t>(n);
    }
    std::fclose(f);
    return 0;
}
