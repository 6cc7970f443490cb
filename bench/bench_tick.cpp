// One whole tick of the intro on SDL's dummy video driver: fill, logo, scroller, flapping
// sprite, bottom frame, and the flip's upload and scaled presentation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "Application.h"
#include "MainUnit.h"

namespace {

void BM_IntroTick(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::filesystem::path tmp = std::filesystem::temp_directory_path() / "vortane-bench";
    std::filesystem::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    StartDelay = 1 << 30; // no music: this measures drawing alone
    Application.Initialize();
    Application.CreateForm(frmMain);
    FrameCount = StartDelay;
    for (auto _ : state) frmMain->dxTimerTimer(frmMain->dxTimer, 1);
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    Application.DestroyForms();
    std::filesystem::remove_all(tmp);
}
BENCHMARK(BM_IntroTick)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
