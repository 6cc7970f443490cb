// Opens a window with SDL's software renderer and reads its pixels back, then plays a module
// through libxmp and SDL's sound output for a few seconds. Prints what it used and how much it
// mixed; exit status 0 only when every step worked.
//
//   deps_smoke MODULE [SECONDS]
#include <SDL.h>
#include <xmp.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Shared with SDL's audio thread: feed plays from ctx and adds to frames while the device runs,
// and main reads frames only after closing it.
struct Mix {
    xmp_context ctx;
    long frames = 0;
};

// SDL asks here for the next len bytes. Loop argument 0 lets the module repeat without end, and a
// non-zero result is turned into silence. A frame is two 16-bit samples, so a request of 4096
// bytes adds 1024.
void SDLCALL feed(void* user, Uint8* stream, int len) {
    auto* mix = static_cast<Mix*>(user);
    if (xmp_play_buffer(mix->ctx, stream, len, 0) != 0) SDL_memset(stream, 0, len);
    mix->frames += len / 4;
}

int fail(const char* what) {
    std::fprintf(stderr, "deps_smoke: %s: %s\n", what, SDL_GetError());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: deps_smoke MODULE [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) return fail("SDL_Init");
    std::printf("video %s\n", SDL_GetCurrentVideoDriver());

    SDL_Window* window =
        SDL_CreateWindow("deps_smoke", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320, 240, 0);
    if (window == nullptr) return fail("SDL_CreateWindow");
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0) std::printf("render driver %s\n", info.name);
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) return fail("SDL_CreateRenderer");
    // Opaque green reads back as ff00ff00 in ARGB8888, the value the exit status tests.
    SDL_SetRenderDrawColor(renderer, 0, 255, 0, 255);
    SDL_RenderClear(renderer);
    Uint32 pixel = 0;
    SDL_Rect one{160, 120, 1, 1};
    // Read before presenting, because SDL leaves the back buffer's contents undefined afterwards.
    if (SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) != 0)
        return fail("SDL_RenderReadPixels");
    SDL_RenderPresent(renderer);
    std::printf("pixel %08x\n", static_cast<unsigned>(pixel));

    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
        std::printf("audio driver %s\n", SDL_GetAudioDriver(i));

    Mix mix{xmp_create_context()};
    if (xmp_load_module(mix.ctx, argv[1]) != 0) {
        std::fprintf(stderr, "deps_smoke: libxmp cannot load %s\n", argv[1]);
        return 1;
    }
    xmp_module_info info;
    xmp_get_module_info(mix.ctx, &info);
    std::printf("module \"%s\", %d channels, libxmp %s\n", info.mod->name, info.mod->chn,
                xmp_version);
    // Format 0 is signed 16-bit stereo; rate and format must agree with what the device is asked
    // for below.
    if (xmp_start_player(mix.ctx, 44100, 0) != 0) return 1;

    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = feed;
    want.userdata = &mix;
    // With no changes allowed, SDL converts for hardware that differs, so feed still fills 44.1
    // kHz 16-bit stereo.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return fail("SDL_OpenAudioDevice");
    std::printf("audio %s, %d Hz\n", SDL_GetCurrentAudioDriver(), have.freq);
    // A device opens paused; feed is first called after this.
    SDL_PauseAudioDevice(device, 0);
    const Uint32 until = SDL_GetTicks() + static_cast<Uint32>(seconds * 1000);
    // Events are drained and dropped, so closing the window does not shorten the run.
    while (SDL_GetTicks() < until) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        SDL_Delay(10);
    }
    // Closing ends the callbacks, so it must come before frames is read and ctx is freed.
    SDL_CloseAudioDevice(device);
    std::printf("mixed %ld frames in %.1f s\n", mix.frames, seconds);

    xmp_end_player(mix.ctx);
    xmp_release_module(mix.ctx);
    xmp_free_context(mix.ctx);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return pixel == 0xff00ff00 && mix.frames > 0 ? 0 : 1;
}
