// vortane-render: runs the intro's real start-up and frame sequencer headless and writes the
// back buffer of chosen ticks.
//
//   vortane-render --ticks 101,110,2000 --out DIR [--raw]
//
// Ticks are given as a comma-separated list of numbers or ranges (120-130). Each tick is
// written as DIR/tick-NNNNNN.png (24-bit), or with --raw as DIR/tick-NNNNNN.rgb565 (320x240
// little-endian 16-bit pixels, rows top to bottom).
#include <SDL.h>
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Application.h"
#include "MainUnit.h"
#include "SysUtils.h"

namespace {

constexpr long MaxTick = 100'000'000;

[[noreturn]] void Usage(const std::string& problem) {
    std::fprintf(stderr,
                 "vortane-render: %s\n"
                 "usage: vortane-render --ticks LIST --out DIR [--raw]\n"
                 "  LIST  comma-separated ticks or ranges, e.g. 101,110,2000 or 101-120\n"
                 "  DIR   where tick-NNNNNN.png (or .rgb565 with --raw) files are written\n",
                 problem.c_str());
    std::exit(2);
}

long ParseTick(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        Usage("not a tick number: \"" + text + "\"");
    errno = 0;
    const long tick = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || tick < 1 || tick > MaxTick)
        Usage("tick out of range (1 to " + std::to_string(MaxTick) + "): " + text);
    return tick;
}

std::set<long> ParseTicks(const std::string& list) {
    std::set<long> ticks;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string item =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t dash = item.find('-');
        if (dash == std::string::npos) {
            ticks.insert(ParseTick(item));
        } else {
            const long first = ParseTick(item.substr(0, dash));
            const long last = ParseTick(item.substr(dash + 1));
            if (last < first) Usage("empty range: " + item);
            if (last - first > 100'000) Usage("range too long: " + item);
            for (long t = first; t <= last; ++t)
                ticks.insert(t);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ticks;
}

bool MakeDirectories(const std::string& path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteRaw(const std::string& path, const TDirectDrawSurface& surface) {
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(surface.Width()) * surface.Height() * 2);
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x) {
            const std::uint16_t p = surface.Pixel(x, y);
            bytes.push_back(static_cast<unsigned char>(p & 0xFF));
            bytes.push_back(static_cast<unsigned char>(p >> 8));
        }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

bool WritePng(const std::string& path, const TDirectDrawSurface& surface) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(surface.Width());
    image.height = static_cast<png_uint_32>(surface.Height());
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb;
    rgb.reserve(static_cast<std::size_t>(surface.Width()) * surface.Height() * 3);
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x) {
            // Widen each channel so that full intensity stays full.
            const std::uint16_t p = surface.Pixel(x, y);
            const unsigned r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            rgb.push_back(static_cast<png_byte>(r << 3 | r >> 2));
            rgb.push_back(static_cast<png_byte>(g << 2 | g >> 4));
            rgb.push_back(static_cast<png_byte>(b << 3 | b >> 2));
        }
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string ticksArg;
    std::string outDir;
    bool raw = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--ticks" && i + 1 < argc)
            ticksArg = argv[++i];
        else if (arg == "--out" && i + 1 < argc)
            outDir = argv[++i];
        else if (arg == "--raw")
            raw = true;
        else if (arg == "--help" || arg == "-h")
            Usage("renders chosen ticks of the intro");
        else
            Usage("unknown or incomplete argument: " + arg);
    }
    if (ticksArg.empty()) Usage("--ticks is required");
    if (outDir.empty()) Usage("--out is required");
    const std::set<long> ticks = ParseTicks(ticksArg);
    if (!MakeDirectories(outDir)) {
        std::fprintf(stderr, "vortane-render: cannot create directory %s: %s\n", outDir.c_str(),
                     std::strerror(errno));
        return 1;
    }

    // Headless: no window on screen, no sound device, no waiting for a vertical blank.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_VSYNC", "0", 1);

    bool failed = false;
    Application.OnException = [&failed](const std::exception& error) {
        std::fprintf(stderr, "vortane-render: %s\n", ErrorBoxText(error.what()).c_str());
        failed = true;
    };
    Application.Initialize();
    Application.Title = "Vortane";
    Application.CreateForm(frmMain);
    if (failed || !frmMain->dxTimer->Enabled()) {
        std::fprintf(stderr, "vortane-render: the intro did not start\n");
        Application.DestroyForms();
        return 1;
    }

    // Nobody looks at the headless window: present it at 1:1 rather than scaled to the
    // virtual screen. The back buffer, which is what gets written, does not change.
    SDL_Window* window = SDL_GetWindowFromID(frmMain->Handle());
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowSize(window, 320, 240);

    const long last = *ticks.rbegin();
    int idle = 0;
    while (FrameCount < last) {
        const std::int32_t before = FrameCount;
        frmMain->dxTimerTimer(frmMain->dxTimer, 1);
        if (FrameCount == before) {
            if (++idle > 1000) {
                std::fprintf(stderr, "vortane-render: the display never became ready\n");
                failed = true;
                break;
            }
            continue;
        }
        idle = 0;
        if (!ticks.count(FrameCount)) continue;
        char name[64];
        std::snprintf(name, sizeof name, "/tick-%06ld.%s", static_cast<long>(FrameCount),
                      raw ? "rgb565" : "png");
        const std::string path = outDir + name;
        const TDirectDrawSurface& surface = frmMain->dxDraw->Surface();
        if (!(raw ? WriteRaw(path, surface) : WritePng(path, surface))) {
            std::fprintf(stderr, "vortane-render: cannot write %s\n", path.c_str());
            failed = true;
            break;
        }
    }
    Application.DestroyForms();
    return failed ? 1 : 0;
}
