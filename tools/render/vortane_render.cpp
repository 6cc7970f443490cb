// vortane-render: runs the intro's real start-up and frame sequencer headless and writes chosen
// ticks as pictures, or a stretch of ticks as a video file with the music.
//
//   vortane-render --ticks 101,110,2000 --out DIR [--raw]
//   vortane-render --video FILE.mp4|.mkv|.webm [--ticks A-B | --seconds S] [--scale N]
//                  [--fps 60|62.5]
//
// Pictures: DIR/tick-NNNNNN.png (24-bit), or with --raw DIR/tick-NNNNNN.rgb565 (320x240
// little-endian 16-bit pixels, rows top to bottom). Video: one tick per frame, the music mixed
// offline by the music library's own core in step with the ticks.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessIntro.h"
#include "MainUnit.h"
#include "OfflineMusic.h"
#include "PrivateTemp.h"
#include "VideoFile.h"
#include "pixels/Blit.h"
#include "sys/Machine.h"
#include "sys/Paths.h"
#include "sys/Process.h"
#include "sys/Signals.h"
#include "sys/TempFiles.h"
#include "toolkit/SysUtils.h"

namespace {

// Every tick before the last has to be run: a million is about a minute of work here and four
// and a half hours of the intro.
constexpr long MaxTick = 1'000'000;
// Pictures written by one run: 100,000 raw frames are already 15 GB.
constexpr long MaxPictures = 100'000;

const char* const UsageText =
    "usage: vortane-render --ticks LIST --out DIR [--raw]\n"
    "       vortane-render --video FILE [--ticks A-B | --seconds S] [--scale N] [--fps 60|62.5]\n"
    "\n"
    "Pictures:\n"
    "  --ticks LIST   comma-separated ticks or ranges, e.g. 101,110,2000 or 101-120\n"
    "  --out DIR      where tick-NNNNNN.png files are written (made if missing)\n"
    "  --raw          write 320x240 little-endian RGB565 tick-NNNNNN.rgb565 files instead\n"
    "Video (one tick per frame, with the music):\n"
    "  --video FILE   .mp4 (H.264 + AAC), .mkv (lossless H.264 in RGB + FLAC) or .webm\n"
    "                 (VP9 + Opus)\n"
    "  --ticks A-B    the ticks to show (default: 1 through one whole pass of the music,\n"
    "                 which starts at tick 100)\n"
    "  --seconds S    the first S seconds instead\n"
    "  --scale N      each pixel as an N x N block, 1 to 8 (default 4: 1280x960)\n"
    "  --fps R        60 (default) or 62.5, the intro's own 16 ms tick\n"
    "  --help         this text\n";

[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr, "vortane-render: %s\n%s", problem.c_str(), UsageText);
    std::exit(2);
}

[[noreturn]] void Fail(const std::string& problem) {
    std::fprintf(stderr, "vortane-render: %s\n", problem.c_str());
    std::exit(1);
}

// Once files or the intro exist, failures return through their clean-up instead.
int Problem(const std::string& problem) {
    std::fprintf(stderr, "vortane-render: %s\n", problem.c_str());
    return 1;
}

// --- Ticks ------------------------------------------------------------------------------------

struct TickRange {
    long first;
    long last;
};

long ParseTick(const std::string& text, const std::string& item) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        Usage("not a tick or a range of ticks: \"" + item + "\"");
    const std::size_t digits = text.find_first_not_of('0');
    if ((digits != std::string::npos && text.size() - digits > 9) || std::stol(text) > MaxTick)
        Usage("tick " + text + " is past " + std::to_string(MaxTick) +
              ", the last this tool renders: every tick before it has to be run first (about a "
              "minute's work per million ticks)");
    const long tick = std::stol(text);
    if (tick < 1) Usage("ticks count from 1: \"" + item + "\"");
    return tick;
}

// Ranges sorted and merged, never expanded into single ticks.
std::vector<TickRange> ParseTicks(const std::string& list) {
    std::vector<TickRange> ranges;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string item =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = item.find('-');
        if (dash == std::string::npos) {
            const long tick = ParseTick(item, item);
            ranges.push_back({tick, tick});
        } else {
            const long first = ParseTick(item.substr(0, dash), item);
            const long last = ParseTick(item.substr(dash + 1), item);
            if (last < first) Usage("empty range: \"" + item + "\"");
            ranges.push_back({first, last});
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const TickRange& a, const TickRange& b) { return a.first < b.first; });
    std::vector<TickRange> merged;
    for (const TickRange& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().last + 1)
            merged.back().last = std::max(merged.back().last, r.last);
        else
            merged.push_back(r);
    }
    return merged;
}

// --- Progress and signals ---------------------------------------------------------------------

volatile std::sig_atomic_t StopSignal = 0;

void OnStopSignal(int signal) {
    StopSignal = signal;
}

// Ctrl+C, a closed terminal or a polite kill end the run between ticks, through the normal
// clean-up: no half-written file under its final name, no payload files left.
void CatchStopSignals() {
    CatchQuitSignals(OnStopSignal);
}

// One line on stderr, rewritten in place, when stderr is a terminal; nothing otherwise.
class Progress {
  public:
    explicit Progress(long total)
        : FTotal(total), FEnabled(StderrIsTerminal()), FStart(Clock::now()), FLast(FStart) {}

    void Update(long done) {
        if (!FEnabled) return;
        const auto now = Clock::now();
        if (done < FTotal && now - FLast < std::chrono::milliseconds(250)) return;
        FLast = now;
        const double seconds = std::chrono::duration<double>(now - FStart).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
        const long left = rate > 0 ? std::lround(static_cast<double>(FTotal - done) / rate) : 0;
        std::fprintf(stderr, "\rvortane-render: tick %ld/%ld, %.0f a second, %ld:%02ld left  ",
                     done, FTotal, rate, left / 60, left % 60);
        FShown = true;
    }
    ~Progress() {
        if (FShown) std::fputc('\n', stderr);
    }

  private:
    using Clock = std::chrono::steady_clock;
    long FTotal;
    bool FEnabled;
    bool FShown = false;
    Clock::time_point FStart, FLast;
};

// --- Output -----------------------------------------------------------------------------------

std::vector<unsigned char> RawBytes(const TDirectDrawSurface& surface) {
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(surface.Width()) * surface.Height() * 2);
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x) {
            const std::uint16_t p = surface.Pixel(x, y);
            bytes.push_back(static_cast<unsigned char>(p & 0xFF));
            bytes.push_back(static_cast<unsigned char>(p >> 8));
        }
    return bytes;
}

std::vector<unsigned char> PngBytes(const TDirectDrawSurface& surface) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(surface.Width());
    image.height = static_cast<png_uint_32>(surface.Height());
    image.format = PNG_FORMAT_RGB;
    // Widened as the display widens it, so that full intensity stays full.
    std::vector<std::uint32_t> wide(static_cast<std::size_t>(surface.Width()) * surface.Height());
    Widen565To8888(wide.data(), surface.Width(), surface.Pixels(), surface.Width(), surface.Width(),
                   surface.Height());
    std::vector<png_byte> rgb;
    rgb.reserve(wide.size() * 3);
    for (const std::uint32_t p : wide) {
        rgb.push_back(static_cast<png_byte>(p >> 16));
        rgb.push_back(static_cast<png_byte>(p >> 8));
        rgb.push_back(static_cast<png_byte>(p));
    }
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return {};
    std::vector<unsigned char> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

// Writes one picture under a temporary name in DIR and renames it into place, so a link already
// standing at the name is replaced rather than followed.
// Empty when written, else why not.
std::string WritePicture(const std::string& path, const std::vector<unsigned char>& bytes) {
    TOutputFile file(path);
    if (!file.Ok()) return file.Error();
    if (bytes.empty()) return "the picture could not be encoded";
    if (!file.Write(bytes.data(), bytes.size()) || !file.Commit()) return file.Error();
    return {};
}

// What is wrong with --out as it stands, if anything; a missing directory is made later.
std::string CheckOutputDirectory(const std::string& path) {
    const TPathKind kind = PathKind(path);
    if (kind == TPathKind::None) return {};
    if (kind != TPathKind::Directory) return path + " is not a directory (--out names a directory)";
    const std::string why = CannotWriteIn(path);
    return why.empty() ? "" : "cannot write in " + path + ": " + why;
}

std::string MakeOutputDirectory(const std::string& path) {
    const std::string why = MakeDirectories(path);
    if (!why.empty()) return "cannot make " + why;
    return CheckOutputDirectory(path);
}

// The target of --video: its directory must exist and take new files; what stands at the name
// itself may only be a file or a link, which the finished video replaces.
std::string CheckVideoTarget(const std::string& path) {
    const TPathKind kind = PathKind(path, false);
    if (kind != TPathKind::None && kind != TPathKind::File && kind != TPathKind::Link)
        return path + " exists and is not a regular file";
    const std::string dir = DirectoryOfFile(path);
    const TPathKind dirKind = PathKind(dir);
    if (dirKind == TPathKind::None) // the system says why: missing, or not ours to look in
        return "cannot write " + path + ": " + dir + ": " + CannotWriteIn(dir);
    if (dirKind != TPathKind::Directory)
        return "cannot write " + path + ": " + dir + " is not a directory";
    const std::string why = CannotWriteIn(dir);
    return why.empty() ? "" : "cannot write " + path + ": " + dir + ": " + why;
}

// --- The two modes ------------------------------------------------------------------------------

int RenderPictures(const std::string& ticksArg, const std::string& outDir, bool raw) {
    std::string problem = CheckOutputDirectory(outDir);
    if (!problem.empty()) Fail(problem);
    const std::vector<TickRange> ranges = ParseTicks(ticksArg);
    long pictures = 0;
    for (const TickRange& r : ranges)
        pictures += r.last - r.first + 1;
    if (pictures > MaxPictures)
        Usage(std::to_string(pictures) + " pictures asked for; one run writes at most " +
              std::to_string(MaxPictures) + " (already 15 GB as raw frames)");
    problem = MakeOutputDirectory(outDir);
    if (!problem.empty()) Fail(problem);

    PrivateTemp payloads;
    if (!payloads.ok())
        return Problem("cannot make a private temporary directory in " + payloads.error());
    HeadlessIntro intro(OnStopSignal);
    if (!intro.Started()) return 1;

    const long last = ranges.back().last;
    Progress progress(last);
    std::size_t next = 0; // the first range not yet passed
    while (FrameCount < last && StopSignal == 0) {
        if (!intro.NextTick()) return 1;
        const long tick = FrameCount;
        progress.Update(tick);
        while (ranges[next].last < tick)
            ++next;
        if (tick < ranges[next].first) continue;
        char name[64];
        std::snprintf(name, sizeof name, "/tick-%06ld.%s", tick, raw ? "rgb565" : "png");
        const std::string path = outDir + name;
        const TDirectDrawSurface& surface = intro.BackBuffer();
        const std::string why = WritePicture(path, raw ? RawBytes(surface) : PngBytes(surface));
        if (!why.empty()) return Problem("cannot write " + path + ": " + why);
    }
    return StopSignal != 0 ? 1 : 0;
}

struct VideoRequest {
    std::string path;
    const VideoFormat* format = nullptr;
    std::string ticks;  // "A-B" or empty
    double seconds = 0; // 0: not given
    int scale = 4;
    FrameRate fps{60, 1};
};

// Why writing the video failed: the system's reason when the file refused a write ("File too
// large", "No space left on device"), else the encoder's.
std::string Why(const VideoFile& video, const TOutputFile& file) {
    return file.Error().empty() ? video.Error() : file.Error();
}

// Sample index at which tick `tick` + 1 begins, counting from the start of tick 1.
std::int64_t SampleAt(long tick, const FrameRate& fps, int rate) {
    const std::int64_t num = static_cast<std::int64_t>(tick) * rate * fps.den;
    return (2 * num + fps.num) / (2 * fps.num);
}

int RenderVideo(const VideoRequest& request) {
    const std::string codecs = MissingCodec(*request.format);
    if (!codecs.empty())
        Fail("cannot write " + std::string(request.format->description) +
             ": the installed FFmpeg "
             "libraries lack " +
             codecs);
    const std::string target = CheckVideoTarget(request.path);
    if (!target.empty()) Fail(target);

    OfflineMusic music;
    if (!music.ok()) Fail("the music library refused the intro's module");
    long first = 1, last = 0;
    if (!request.ticks.empty()) {
        const std::vector<TickRange> ranges = ParseTicks(request.ticks);
        if (ranges.size() != 1 || request.ticks.find(',') != std::string::npos)
            Usage("--video takes one span of ticks, A-B: \"" + request.ticks + "\"");
        first = ranges[0].first;
        last = ranges[0].last;
    } else if (request.seconds > 0) {
        last = static_cast<long>(
            std::ceil(request.seconds * request.fps.num / request.fps.den - 1e-9));
        if (last < 1)
            Usage(Format("--seconds %g is shorter than one frame: the video would be empty",
                         request.seconds));
    } else {
        // One whole pass of the music after it starts.
        const std::int64_t passTicks =
            (static_cast<std::int64_t>(music.PassMilliseconds()) * request.fps.num +
             1000LL * request.fps.den - 1) /
            (1000LL * request.fps.den);
        last = StartDelay + static_cast<long>(passTicks);
    }
    if (last > MaxTick)
        Usage("the span ends at tick " + std::to_string(last) + ", past " +
              std::to_string(MaxTick) + ", the last this tool renders (over four hours of video)");

    PrivateTemp payloads;
    if (!payloads.ok())
        return Problem("cannot make a private temporary directory in " + payloads.error());
    // Started before the encoders' threads exist: while it starts, quit signals are held for
    // this thread, and a thread of theirs must not take one in its place.
    HeadlessIntro intro(OnStopSignal);
    if (!intro.Started()) return 1;

    TOutputFile file(request.path);
    if (!file.Ok()) return Problem("cannot write " + request.path + ": " + file.Error());

    VideoSettings settings;
    settings.format = request.format;
    settings.scale = request.scale;
    settings.fps = request.fps;
    settings.sampleRate = OfflineMusic::Rate;
    VideoFile video;
    if (!video.Open(file, settings))
        return Problem("cannot write " + request.path + ": " + Why(video, file));

    // The sound on the tick-1 timeline: silence, then the music from the first sample of the
    // tick that starts it, exactly as the library would have mixed it from then on.
    const int rate = OfflineMusic::Rate;
    const std::int64_t base = SampleAt(first - 1, request.fps, rate);
    const std::int64_t musicStart = SampleAt(StartDelay - 1, request.fps, rate);
    std::vector<std::int16_t> samples(2 * 4096);
    for (std::int64_t skip = base - musicStart; skip > 0;) {
        const int n = static_cast<int>(std::min<std::int64_t>(skip, 4096));
        music.Mix(samples.data(), n);
        skip -= n;
    }
    std::int64_t soundAt = base; // the next sample to hand over, on the timeline

    Progress progress(last);
    while (FrameCount < last && StopSignal == 0) {
        if (!intro.NextTick()) return 1;
        const long tick = FrameCount;
        progress.Update(tick);
        if (tick < first) continue;
        if (!video.AddFrame(intro.BackBuffer().Pixels()))
            return Problem("cannot write " + request.path + ": " + Why(video, file));
        const std::int64_t end = SampleAt(tick, request.fps, rate);
        while (soundAt < end) {
            const int n = static_cast<int>(std::min<std::int64_t>(end - soundAt, 4096));
            const int silent =
                static_cast<int>(std::clamp<std::int64_t>(musicStart - soundAt, 0, n));
            std::fill_n(samples.data(), 2 * silent, std::int16_t{0});
            if (n > silent) music.Mix(samples.data() + 2 * silent, n - silent);
            if (!video.AddSound(samples.data(), n))
                return Problem("cannot write " + request.path + ": " + Why(video, file));
            soundAt += n;
        }
    }
    if (StopSignal != 0) return 1;
    if (!video.Finish()) return Problem("cannot write " + request.path + ": " + Why(video, file));
    // Stopped while finishing: the file is whole but unwanted; the old one stays. From the
    // commit on, the new file is there and the run has succeeded whatever arrives.
    if (StopSignal != 0) return 1;
    if (!file.Commit()) return Problem("cannot write " + request.path + ": " + file.Error());
    return 0;
}

// An empty value is refused like a missing one: it would read as the option not given.
std::string NeedValue(int& i, int argc, char** argv) {
    if (i + 1 >= argc || argv[i + 1][0] == '\0') Usage(std::string(argv[i]) + " needs a value");
    return argv[++i];
}

// A number written in decimal: digits, at most one point, then perhaps an exponent ("2",
// "2.5", ".25", "1e-3"). strtod alone would also read "0x10", "inf" or "nan".
bool DecimalNumber(const std::string& text) {
    static const std::regex decimal(R"((\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)");
    return std::regex_match(text, decimal);
}

int Run(int argc, char** argv) {
    std::string ticksArg, outDir, videoPath, secondsArg, scaleArg, fpsArg;
    bool raw = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--ticks")
            ticksArg = NeedValue(i, argc, argv);
        else if (arg == "--out")
            outDir = NeedValue(i, argc, argv);
        else if (arg == "--raw")
            raw = true;
        else if (arg == "--video")
            videoPath = NeedValue(i, argc, argv);
        else if (arg == "--seconds")
            secondsArg = NeedValue(i, argc, argv);
        else if (arg == "--scale")
            scaleArg = NeedValue(i, argc, argv);
        else if (arg == "--fps")
            fpsArg = NeedValue(i, argc, argv);
        else if (arg == "--help" || arg == "-h") {
            std::fputs(UsageText, stdout);
            return 0;
        } else
            Usage("unknown argument: " + arg);
    }

    if (videoPath.empty()) {
        if (!secondsArg.empty() || !scaleArg.empty() || !fpsArg.empty())
            Usage("--seconds, --scale and --fps go with --video");
        if (ticksArg.empty()) Usage("--ticks is required");
        if (outDir.empty()) Usage("--out is required");
        return RenderPictures(ticksArg, outDir, raw);
    }

    if (!outDir.empty() || raw) Usage("--out and --raw write pictures; --video writes a video");
    VideoRequest request;
    request.path = videoPath;
    request.format = FormatForPath(videoPath);
    if (request.format == nullptr)
        Usage("unknown video file type: " + videoPath + " (use .mp4, .mkv or .webm)");
    if (!ticksArg.empty() && !secondsArg.empty()) Usage("give --ticks or --seconds, not both");
    request.ticks = ticksArg;
    if (!secondsArg.empty()) {
        request.seconds = DecimalNumber(secondsArg) ? std::strtod(secondsArg.c_str(), nullptr) : 0;
        if (!(request.seconds > 0) || !std::isfinite(request.seconds))
            Usage("not a number of seconds above 0: \"" + secondsArg + "\"");
        if (request.seconds > static_cast<double>(MaxTick) / 60)
            Usage("--seconds " + secondsArg + " is longer than this tool renders (" +
                  std::to_string(MaxTick) + " ticks)");
    }
    if (!scaleArg.empty()) {
        if (scaleArg.size() != 1 || scaleArg[0] < '1' || scaleArg[0] > '8')
            Usage("--scale takes a whole number from 1 to 8: \"" + scaleArg + "\"");
        request.scale = scaleArg[0] - '0';
    }
    if (fpsArg == "62.5")
        request.fps = {125, 2};
    else if (!fpsArg.empty() && fpsArg != "60")
        Usage("--fps takes 60 or 62.5: \"" + fpsArg + "\"");
    return RenderVideo(request);
}

} // namespace

int main(int argc, char** argv) {
    PrepareProcess();
    CatchStopSignals();
    const int status = Run(argc, argv);
    if (StopSignal != 0 && status != 0) {
        // Cleaned up; now end as the signal would have.
        std::signal(StopSignal, SIG_DFL);
        std::raise(StopSignal);
    }
    return status;
}
