// One whole tick of the intro on SDL's dummy video driver: fill, logo, scroller, flapping
// sprite, bottom frame, and the flip's upload and scaled presentation.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "MainUnit.h"
#include "toolkit/Application.h"

namespace {

void BM_IntroTick(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_VSYNC", "0", 1); // the headless driver would otherwise pace to 60 Hz
    char pattern[] = "/tmp/vortane-bench-XXXXXX";
    const std::filesystem::path tmp = mkdtemp(pattern);
    setenv("TMPDIR", tmp.c_str(), 1);
    StartDelay = 1 << 30; // no music: this measures drawing alone
    Application.Initialize();
    Application.CreateForm(frmMain);
    FrameCount = StartDelay;
    if (state.range(0) == 1) {
        // 1:1 in a 320x240 window: the tick without the software renderer's scaling.
        SDL_Window* window = SDL_GetWindowFromID(frmMain->Handle());
        SDL_SetWindowFullscreen(window, 0);
        SDL_SetWindowSize(window, 320, 240);
    }
    for (auto _ : state)
        frmMain->dxTimerTimer(frmMain->dxTimer, 1);
    state.counters["ticks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    Application.DestroyForms();
    std::filesystem::remove_all(tmp);
}
// 0: full screen on the headless driver's 1024x768 screen (scaled in software); 1: 1:1.
BENCHMARK(BM_IntroTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
