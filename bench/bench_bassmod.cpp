// Mixing speed of the music library: 60 s of a module rendered through the same path and player
// settings as the library's audio callback (replayer, then master gain), reported as a
// real-time factor. The intro's module is used when present, else a generated one.
#include "ModulePlayer.h"
#include "TestModule.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kCallbackFrames = 1024; // what the library asks SDL for

std::vector<std::uint8_t> benchModule(std::string& label) {
    std::ifstream in(VORTANE_MODULE_PATH, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (!bytes.empty()) {
        label = "assets/module.mod";
        return bytes;
    }
    label = "generated module";
    return bassmod_test::makeTestModule({.orders = 8, .rows = 64, .speed = 6});
}

void BM_MixSixtySeconds(benchmark::State& state) {
    std::string label;
    const std::vector<std::uint8_t> image = benchModule(label);
    constexpr std::uint32_t kIntroFlags =
        BASSMOD_FLAG_RAMP | BASSMOD_FLAG_LOOP | BASSMOD_FLAG_POSRESET;
    int error = 0;
    auto player =
        bassmod::ModulePlayer::load(image.data(), image.size(), kRate, kIntroFlags, error);
    if (!player) {
        state.SkipWithError("the module does not load");
        return;
    }
    player->play();
    bassmod::MasterGain gain;
    std::vector<std::int16_t> buffer(2 * kCallbackFrames);
    std::vector<bassmod::FiredSync> fired;

    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int done = 0; done < kRate * kSeconds; done += kCallbackFrames) {
            fired.clear();
            player->render(buffer.data(), kCallbackFrames, fired);
            gain.apply(buffer.data(), kCallbackFrames, true);
            benchmark::DoNotOptimize(buffer.data());
        }
        spent += std::chrono::steady_clock::now() - start;
        if (player->state() != bassmod::PlayState::Playing) {
            state.SkipWithError("the module stopped looping");
            return;
        }
    }
    state.SetLabel(label);
    // Seconds of sound mixed per second of wall time.
    const double seconds = std::chrono::duration<double>(spent).count();
    if (seconds > 0)
        state.counters["realtime_x"] =
            static_cast<double>(kSeconds) * static_cast<double>(state.iterations()) / seconds;
}

BENCHMARK(BM_MixSixtySeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
