// Writing video files with vortane-render, as a user runs it: one whole pass of the music as the
// default 1280x960 MP4, as the lossless .mkv at scale 1 and as 1280x960 WebM. Reports frames a
// second, times real time and megabytes a minute of video, from wall time and (for a shared
// machine) from the tool's own processor time.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// One whole pass of the music after it starts at tick 100, at 60 frames a second.
constexpr double PassFrames = 6091;

void WriteVideo(benchmark::State& state, const std::string& extension,
                std::vector<std::string> options, double frames) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vortane-bench-" +
                             std::to_string(::getpid()) + "." + extension;
    std::vector<std::string> args{VORTANE_RENDER_PATH, "--video", path};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    double seconds = 0, cpu = 0, bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start vortane-render");
            return;
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("vortane-render failed");
            return;
        }
        struct stat info {};
        ::stat(path.c_str(), &info);
        seconds += wall;
        cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        bytes += static_cast<double>(info.st_size);
    }
    ::unlink(path.c_str());
    const double runs = static_cast<double>(state.iterations());
    const double videoSeconds = frames / 60.0;
    state.counters["fps"] = frames * runs / seconds;
    state.counters["x_realtime"] = videoSeconds * runs / seconds;
    state.counters["cpu_s"] = cpu / runs;
    state.counters["MB_per_min"] = bytes / runs / 1e6 / (videoSeconds / 60.0);
}

void Mp4Scale4(benchmark::State& state) {
    WriteVideo(state, "mp4", {}, PassFrames);
}
void MkvScale1(benchmark::State& state) {
    WriteVideo(state, "mkv", {"--scale", "1"}, PassFrames);
}
void WebmScale4(benchmark::State& state) {
    WriteVideo(state, "webm", {}, PassFrames);
}

BENCHMARK(Mp4Scale4)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(MkvScale1)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(WebmScale4)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
