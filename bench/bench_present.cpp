// The real intro, as a user starts it, on a virtual X display at 640x480, 1280x1024 and
// 1920x1080, on each present path (forced with SDL's render driver hint):
//   time           processor milliseconds per frame shown, from the process's own CPU time
//                  over 400 frames (the intro's diagnostic log reports it)
//   ticks/s        frames shown per second over those frames (the tick is 16 ms: 62.5)
//   core_%         share of one core over those frames
//   peak_RSS_MB    the process's peak resident memory, start-up included
//   first_frame_s  from exec to the first black frame on the screen
//   exit_s         from pressing Escape to the process's end (the key is sent by xdotool)
// Each run is one process; repetitions of all six are interleaved so a busy spell on the
// shared machine slows them alike. The run ends with the ratio software path / GPU path per
// size, from the medians, with the range over the paired repetitions.
#include "BenchFlags.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#ifndef VORTANE_BINARY
#error "VORTANE_BINARY must name the intro's program"
#endif

namespace {

// Frames shown per run before Escape: the 100 black ticks before the scene, then 300 of it.
constexpr int kFrames = 400;

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs a program with extra environment; returns its pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int stderrFd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (const std::string& e : env)
        putenv(const_cast<char*>(e.c_str()));
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(stderrFd >= 0 ? stderrFd : null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A virtual X server of the given size, on a display number it picks itself.
class XServer {
  public:
    XServer(int width, int height) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        FPid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                      "-nolisten", "tcp"},
                     {});
        close(fds[1]);
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty()) FDisplay = ":" + number;
    }
    ~XServer() {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            WaitFor(FPid);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& Display() const { return FDisplay; }

  private:
    pid_t FPid = -1;
    std::string FDisplay;
};

XServer& ServerOf(int width, int height) {
    static std::map<std::pair<int, int>, std::unique_ptr<XServer>> servers;
    auto& server = servers[{width, height}];
    if (!server) server = std::make_unique<XServer>(width, height);
    return *server;
}

struct RunResult {
    std::string error;
    double cpuPerFrame = 0; // seconds
    double ticksPerSecond = 0;
    double coreShare = 0;
    double peakRssMb = 0;
    double firstFrame = 0;
    double exit = 0;
};

// Reads what the child wrote to stderr until `until` (monotonic) or its end.
void ReadLog(int fd, std::string& log, double until) {
    char buffer[4096];
    for (;;) {
        const double left = until - Now();
        if (left <= 0) return;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        log.append(buffer, static_cast<std::size_t>(n));
    }
}

RunResult RunIntro(const std::string& display, const char* driver) {
    RunResult result;
    char pattern[] = "/tmp/vortane-bench-XXXXXX";
    if (!mkdtemp(pattern)) return {"no temporary directory"};
    const std::filesystem::path tmp = pattern;
    int fds[2];
    if (pipe(fds) != 0) return {"no pipe"};
    const std::vector<std::string> env = {
        "DISPLAY=" + display,     std::string("SDL_RENDER_DRIVER=") + driver,
        "VORTANE_DEBUG=1",        "SDL_AUDIODRIVER=dummy",
        "TMPDIR=" + tmp.string(),
    };
    const double started = Now();
    const pid_t pid = Spawn({VORTANE_BINARY}, env, fds[1]);
    close(fds[1]);
    std::string log;
    // Wait for the first frame, then for the scene to run its measured time.
    for (double deadline = started + 20; log.find("first frame at ") == std::string::npos;) {
        if (Now() > deadline) break;
        ReadLog(fds[0], log, Now() + 0.1);
    }
    const std::size_t at = log.find("first frame at ");
    if (at != std::string::npos) result.firstFrame = std::atof(log.c_str() + at + 15) - started;
    const std::string marker = " " + std::to_string(kFrames) + " frames at ";
    for (double deadline = Now() + 60; log.find(marker) == std::string::npos;) {
        if (Now() > deadline) break;
        ReadLog(fds[0], log, Now() + 0.1);
    }

    const std::string dpy = "DISPLAY=" + display;
    const pid_t focus = Spawn(
        {"xdotool", "search", "--onlyvisible", "--name", "^Vortane$", "windowfocus", "--sync"},
        {dpy});
    WaitFor(focus);
    const double pressed = Now();
    const pid_t key = Spawn({"xdotool", "key", "Escape"}, {dpy});
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.exit = Now() - pressed;
    WaitFor(key);
    ReadLog(fds[0], log, Now() + 1.0);
    close(fds[0]);
    std::filesystem::remove_all(tmp);

    result.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    unsigned long long frames = 0;
    double seconds = 0, cpu = 0;
    const std::size_t stats = log.find(" frames in ");
    if (stats != std::string::npos) {
        const std::size_t line = log.rfind('\n', stats);
        const char* from = log.c_str() + (line == std::string::npos ? 0 : line + 1);
        std::sscanf(std::strchr(from, ':') ? std::strchr(from, ':') + 1 : from,
                    " %llu frames in %lf s, %lf s", &frames, &seconds, &cpu);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || frames == 0 || seconds <= 0 ||
        result.firstFrame <= 0) {
        result.error = "the run failed: " + log.substr(0, 400);
        return result;
    }
    result.cpuPerFrame = cpu / static_cast<double>(frames);
    result.ticksPerSecond = static_cast<double>(frames) / seconds;
    result.coreShare = cpu / seconds;
    return result;
}

struct Config {
    int width;
    int height;
    const char* driver;
};

// Per benchmark name, every repetition's results, for the ratios at the end.
std::map<std::string, std::vector<RunResult>>& Results() {
    static std::map<std::string, std::vector<RunResult>> results;
    return results;
}

std::string NameOf(const Config& c) {
    return "Present/" + std::to_string(c.width) + "x" + std::to_string(c.height) + "/" +
           (std::strcmp(c.driver, "software") == 0 ? "software" : "gpu");
}

void BM_Present(benchmark::State& state, Config config) {
    XServer& server = ServerOf(config.width, config.height);
    if (server.Display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    RunResult r;
    for (auto _ : state) {
        r = RunIntro(server.Display(), config.driver);
        if (!r.error.empty()) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        state.SetIterationTime(r.cpuPerFrame);
    }
    Results()[NameOf(config)].push_back(r);
    state.counters["ticks/s"] = r.ticksPerSecond;
    state.counters["core_%"] = r.coreShare * 100;
    state.counters["peak_RSS_MB"] = r.peakRssMb;
    state.counters["first_frame_s"] = r.firstFrame;
    state.counters["exit_s"] = r.exit;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (!InitializeWithDefaults(
            argc, argv,
            {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true"}))
        return 1;
    const auto spread = [](const std::vector<double>& v) {
        return v.empty()
                   ? 0.0
                   : *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
    };
    const std::pair<int, int> sizes[] = {{640, 480}, {1280, 1024}, {1920, 1080}};
    for (auto [w, h] : sizes)
        for (const char* driver : {"opengl", "software"}) {
            const Config c{w, h, driver};
            benchmark::RegisterBenchmark(NameOf(c).c_str(), BM_Present, c)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->ComputeStatistics("min",
                                    [](const std::vector<double>& v) {
                                        return *std::min_element(v.begin(), v.end());
                                    })
                ->ComputeStatistics("max",
                                    [](const std::vector<double>& v) {
                                        return *std::max_element(v.begin(), v.end());
                                    })
                ->ComputeStatistics("spread", spread);
        }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nsoftware path / GPU path, medians over the runs (range over paired runs):\n");
    for (auto [w, h] : sizes) {
        const auto& sw = Results()[NameOf({w, h, "software"})];
        const auto& gl = Results()[NameOf({w, h, "opengl"})];
        if (sw.empty() || gl.empty()) continue;
        const auto column = [](const std::vector<RunResult>& runs, double RunResult::*field) {
            std::vector<double> v;
            for (const RunResult& r : runs)
                v.push_back(r.*field);
            return v;
        };
        std::vector<double> ratios;
        for (std::size_t i = 0; i < std::min(sw.size(), gl.size()); ++i)
            ratios.push_back(sw[i].cpuPerFrame / gl[i].cpuPerFrame);
        const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf(
            "%4dx%-4d CPU/frame %.2f (%.2f-%.2f): software %.2f ms, %.1f %% of a core, "
            "%.1f ticks/s, %.0f MB, first frame %.2f s, exit %.3f s; GPU %.2f ms, %.1f "
            "%%, %.1f ticks/s, %.0f MB, first frame %.2f s, exit %.3f s\n",
            w, h,
            Median(column(sw, &RunResult::cpuPerFrame)) /
                Median(column(gl, &RunResult::cpuPerFrame)),
            *lo, *hi, Median(column(sw, &RunResult::cpuPerFrame)) * 1e3,
            Median(column(sw, &RunResult::coreShare)) * 100,
            Median(column(sw, &RunResult::ticksPerSecond)),
            Median(column(sw, &RunResult::peakRssMb)), Median(column(sw, &RunResult::firstFrame)),
            Median(column(sw, &RunResult::exit)), Median(column(gl, &RunResult::cpuPerFrame)) * 1e3,
            Median(column(gl, &RunResult::coreShare)) * 100,
            Median(column(gl, &RunResult::ticksPerSecond)),
            Median(column(gl, &RunResult::peakRssMb)), Median(column(gl, &RunResult::firstFrame)),
            Median(column(gl, &RunResult::exit)));
    }
    return 0;
}
