// One whole intro frame, composed three ways on the real artwork:
//   Frame/Ours/<isa>   Fill16, the keyed copies and the opaque bottom frame of the platform layer;
//   Frame/SdlRle       the same frame through SDL_FillRect and SDL_BlitSurface, with the sprites
//                      as colour-keyed, RLE-accelerated RGB565 surfaces;
//   Frame/MemoryFloor  one memset of the back buffer plus one memcpy of as many bytes as the
//                      frame's copies touch: what no copy routine can beat.
// The widening of a finished frame to ARGB8888, as the display hands it to the screen, two ways:
//   Widen/Ours/<isa>   Widen565To8888 of the platform layer;
//   Widen/Sdl          SDL_ConvertPixels, the conversion SDL would make on upload.
// Every iteration draws the next of a set of scenes (scroller moved on, other flap frame), so
// the branch predictor cannot learn a single frame. The run ends with the two ratios for each
// variant of ours, from CPU time per frame.
//
// The artwork is read from assets/ in the source tree; VORTANE_BENCH_ASSETS names another
// directory holding the same files.
#include "BenchFlags.h"
#include "pixels/Blit.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef VORTANE_SOURCE_DIR
#error "VORTANE_SOURCE_DIR must name the source tree"
#endif

namespace {

// Loads the artwork and scroll path once, precomputes 512 scenes as sprite lists, and times how
// fast each renderer works through them. The pictures, scenes, SDL surfaces and widening inputs
// live in function-local statics that are built on first use and shared by the benchmarks. main
// first compares our output with SDL's, which also builds those statics, and only then registers
// and runs the benchmarks. The blit variant in use is a setting outside the drawing calls, so each
// benchmark of ours selects it before its loop and puts the best one back afterwards.
// SummaryReporter collects the times by benchmark name, and main looks them up under the same
// names to print the ratios.
constexpr int kScreenW = 320;
constexpr int kScreenH = 240;
constexpr int kGlyphSize = 18;
constexpr int kGlyphCount = 31;
constexpr int kGlyphSpacing = 25; // path points between neighbouring glyphs
constexpr int kBlankCell = 40;
constexpr int kScenes = 512;
constexpr int kScrollStep = 3; // path points the scroller moves per frame

struct Picture {
    int w = 0;
    int h = 0;
    std::vector<std::uint16_t> px; // top row first, pitch w
};

struct Point {
    int x;
    int y;
};

// Throws when the file cannot be opened. An empty file gives an empty vector, which LoadBmp24 then
// rejects by its size check.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a little-endian number by starting at its highest byte and shifting down to the lowest:
// the bytes 36 04 give 0x0436. The at() call throws on a read past the end instead of returning
// stray memory.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// 24-bit uncompressed BMP to RGB565 by truncation.
Picture LoadBmp24(const std::string& path) {
    const std::vector<std::uint8_t> b = ReadFile(path);
    // 54 bytes are the 14-byte file header plus the 40-byte info header, so the fixed-offset reads
    // below stay inside the buffer.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') throw std::runtime_error(path + ": no BMP");
    const auto offset = Le(b, 10, 4);
    const auto w = static_cast<std::int32_t>(Le(b, 18, 4));
    const auto h = static_cast<std::int32_t>(Le(b, 22, 4));
    // Bits per pixel must be 24 and the compression field 0. A negative height is let through, as
    // it marks a picture stored top row first.
    if (Le(b, 28, 2) != 24 || Le(b, 30, 4) != 0 || w <= 0 || h == 0)
        throw std::runtime_error(path + ": not an uncompressed 24-bit BMP");
    Picture p;
    p.w = w;
    p.h = h < 0 ? -h : h;
    // BMP rows are padded to a multiple of four bytes: a width of 18 needs 54 bytes and takes (54
    // + 3) & ~3 = 56.
    const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
    // Checked once for the whole picture, padding included, so the pixel loop can use plain
    // pointers without testing each row.
    if (offset + stride * static_cast<std::size_t>(p.h) > b.size())
        throw std::runtime_error(path + ": truncated");
    p.px.resize(static_cast<std::size_t>(p.w) * static_cast<std::size_t>(p.h));
    for (int y = 0; y < p.h; ++y) {
        const int stored = h > 0 ? p.h - 1 - y : y; // positive height: bottom row first
        const std::uint8_t* row = b.data() + offset + stride * static_cast<std::size_t>(stored);
        for (int x = 0; x < p.w; ++x) {
            // The file stores blue first, then green, then red.
            const unsigned bl = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            // Keeps the top 5, 6 and 5 bits: red 255, green 128, blue 8 become 31, 32 and 1,
            // packed as 0xFC01. Very dark colours such as (7, 3, 7) become 0, which is the key
            // colour, so a keyed copy leaves them out.
            p.px[static_cast<std::size_t>(y * p.w + x)] =
                static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | bl >> 3);
        }
    }
    return p;
}

std::vector<Point> LoadPath(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<Point> points;
    std::string line;
    while (std::getline(in, line)) {
        Point p{};
        // A line that does not start with two comma-separated integers is skipped, so a heading or
        // blank line does no harm.
        if (std::sscanf(line.c_str(), "%d,%d", &p.x, &p.y) == 2) points.push_back(p);
    }
    // BuildWorld takes positions modulo the number of points, so an empty path would mean a
    // division by zero.
    if (points.empty()) throw std::runtime_error(path + ": no points");
    return points;
}

// Copies a w by h rectangle into a tightly packed picture of its own. There is no bounds check:
// the rectangle must lie wholly inside the source.
Picture Crop(const Picture& from, int x0, int y0, int w, int h) {
    Picture p;
    p.w = w;
    p.h = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.px.push_back(from.px[static_cast<std::size_t>((y0 + y) * from.w + x0 + x)]);
    return p;
}

// One copy of a frame, before clipping.
struct Sprite {
    // Index into World::pictures. SdlWorld::pictures is filled in the same order, so one index
    // serves both renderers.
    int picture;
    int x;
    int y;
    // Read by DrawOurs only. The SDL side sets its colour key per picture, on all but kBottom, so
    // the two choices have to agree or the frames will differ.
    bool keyed;
};

// The sprites are listed back to front: both renderers draw them in this order, and later ones
// cover earlier ones.
struct Scene {
    std::vector<Sprite> sprites;
    std::size_t touchedBytes = 0; // sum of the clipped rectangles' areas, in bytes
};

// The visible part of a sprite: sx and sy are where to start reading in the picture, dx and dy
// where to start writing on the screen.
struct Clipped {
    int sx, sy, dx, dy, w, h;
};

// Trims a picture placed at x, y to the screen. An 18-pixel glyph at x = -5 gets sx = 5, dx = 0
// and w = 13; at x = 310 it keeps w = 10. The left and top edges go first, because the right and
// bottom limits are computed from the corrected dx and dy.
Clipped Clip(const Picture& p, int x, int y) {
    Clipped c{0, 0, x, y, p.w, p.h};
    if (c.dx < 0) c.sx = -c.dx, c.w += c.dx, c.dx = 0;
    if (c.dy < 0) c.sy = -c.dy, c.h += c.dy, c.dy = 0;
    c.w = std::min(c.w, kScreenW - c.dx);
    c.h = std::min(c.h, kScreenH - c.dy);
    // A sprite wholly off the screen comes out negative here: at x = -20 an 18-pixel glyph has w =
    // -2. Zero keeps the area computed in BuildWorld from going wrong and lets DrawOurs skip the
    // sprite.
    if (c.w < 0) c.w = 0;
    if (c.h < 0) c.h = 0;
    return c;
}

struct World {
    std::vector<Picture> pictures; // logo, angel 1, angel 2, bottom frame, then the 50 glyph cells
    std::vector<Scene> scenes;
};

// These indices follow the order of the push_back calls in BuildWorld and must change with them.
// The second angel picture is reached as kAngel1 + 1.
enum { kLogo = 0, kAngel1 = 1, kBottom = 3, kFirstGlyph = 4 };

// A to Z map to cells 0 to 25; everything else, spaces included, takes cell 40. The sheet must
// therefore have at least 41 cells.
int GlyphCell(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return kBlankCell;
}

// Loads the pictures in the order the index enum expects, then lays out every scene in advance, so
// that the timed loops only draw. Any missing or malformed file ends in an exception, which main
// reports.
World BuildWorld() {
    const char* override = std::getenv("VORTANE_BENCH_ASSETS");
    const std::string dir = override ? override : VORTANE_SOURCE_DIR "/assets";
    World w;
    w.pictures.push_back(LoadBmp24(dir + "/logo.bmp"));
    w.pictures.push_back(LoadBmp24(dir + "/angel1.bmp"));
    w.pictures.push_back(LoadBmp24(dir + "/angel2.bmp"));
    w.pictures.push_back(LoadBmp24(dir + "/bottomframe.bmp"));
    const Picture sheet = LoadBmp24(dir + "/glyphs.bmp");
    // Cells are numbered row by row, ten to a row: cell 23 is cut out at x = 54, y = 36. The ten
    // is fixed in the crop, while the cell count comes from the sheet's size, so the sheet has to
    // be ten cells wide.
    for (int cell = 0; cell < (sheet.w / kGlyphSize) * (sheet.h / kGlyphSize); ++cell)
        w.pictures.push_back(Crop(sheet, (cell % 10) * kGlyphSize, (cell / 10) * kGlyphSize,
                                  kGlyphSize, kGlyphSize));
    const std::vector<Point> path = LoadPath(dir + "/scroll_path.csv");

    static const char kMessage[] = "WELCOME TO VORTANE   A SMOOTH SCROLLER RIDES THE PATH WHILE "
                                   "THE ANGEL FLAPS ITS WINGS     GREETINGS GO OUT TO EVERY "
                                   "CODER PIXEL ARTIST AND MUSICIAN          ";
    // Leaves out the terminating zero, which would otherwise count as a character of the message.
    const int messageLength = static_cast<int>(sizeof kMessage - 1);
    const int pathLength = static_cast<int>(path.size());
    for (int s = 0; s < kScenes; ++s) {
        Scene scene;
        scene.sprites.push_back({kLogo, 47, 1, true});
        // Scene 10 has travelled 30 points: phase is 5 and firstChar is 1, so glyph i sits at path
        // point 5 + 25 * i and shows message character 1 + i.
        const int travelled = s * kScrollStep;
        const int phase = travelled % kGlyphSpacing;
        const int firstChar = travelled / kGlyphSpacing;
        for (int i = 0; i < kGlyphCount; ++i) {
            // The last of the 31 glyphs can lie as far as point 24 + 30 * 25 = 774; the modulo
            // wraps it to the start of a shorter path.
            const Point p =
                path[static_cast<std::size_t>((phase + i * kGlyphSpacing) % pathLength)];
            const int cell = GlyphCell(kMessage[(firstChar + i) % messageLength]);
            // The path point falls on pixel (8, 10) of the 18x18 cell. Points near the edge put a
            // glyph partly off the screen, which is why every sprite goes through Clip.
            scene.sprites.push_back({kFirstGlyph + cell, p.x - 8, p.y - 10, true});
        }
        // Even scenes show the first angel picture and odd scenes the second.
        scene.sprites.push_back({kAngel1 + (s & 1), 66, 50, true});
        scene.sprites.push_back({kBottom, 0, 192, false});
        for (const Sprite& sp : scene.sprites) {
            const Clipped c = Clip(w.pictures[static_cast<std::size_t>(sp.picture)], sp.x, sp.y);
            // Counts the whole clipped rectangle, including key-coloured pixels that a keyed copy
            // reads but does not write: a fully visible glyph adds 18 * 18 * 2 = 648 bytes.
            scene.touchedBytes += static_cast<std::size_t>(c.w) * c.h * sizeof(std::uint16_t);
        }
        w.scenes.push_back(std::move(scene));
    }
    return w;
}

// Built on the first call. If loading throws, the static stays unbuilt and the exception reaches
// the caller; main makes the first call inside its try block.
World& TheWorld() {
    static World world = BuildWorld();
    return world;
}

// --- Ours ---------------------------------------------------------------------------------

void DrawOurs(std::uint16_t* back, const World& w, const Scene& scene) {
    // The clear belongs to the frame's cost, just as SDL_FillRect does in SdlWorld::Draw. The
    // buffer must hold a full 320x240 screen.
    Fill16(back, kScreenW * kScreenH, 0);
    for (const Sprite& sp : scene.sprites) {
        const Picture& p = w.pictures[static_cast<std::size_t>(sp.picture)];
        // Clipping is done again for each draw so that it is timed, as SDL also clips inside its
        // blit.
        const Clipped c = Clip(p, sp.x, sp.y);
        // An off-screen sprite can have offsets outside the picture or the screen, so it is
        // dropped before any pointer is formed from them.
        if (c.w <= 0 || c.h <= 0) continue;
        std::uint16_t* to = back + c.dy * kScreenW + c.dx;
        const std::uint16_t* from = p.px.data() + c.sy * p.w + c.sx;
        if (sp.keyed)
            BlitKeyed16(to, kScreenW, from, p.w, c.w, c.h, 0);
        else
            BlitOpaque16(to, kScreenW, from, p.w, c.w, c.h);
    }
}

// Times DrawOurs with one instruction set. The world is fetched and the variant chosen before the
// loop, which keeps both out of the measurement.
void BM_FrameOurs(benchmark::State& state, BlitIsa isa) {
    const World& w = TheWorld();
    SetBlitIsa(isa);
    std::vector<std::uint16_t> back(kScreenW * kScreenH);
    std::size_t n = 0;
    for (auto _ : state) {
        DrawOurs(back.data(), w, w.scenes[n++ % kScenes]);
        // Together with ClobberMemory this makes the compiler treat the pixels as used, so it
        // cannot drop the drawing.
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    // The selection outlasts this function, so the default is put back for whatever draws next.
    SetBlitIsa(BestBlitIsa());
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(BlitIsaName(isa));
}

// --- SDL ----------------------------------------------------------------------------------

struct SdlWorld {
    std::vector<SDL_Surface*> pictures;
    SDL_Surface* back = nullptr;

    explicit SdlWorld(const World& w) {
        for (std::size_t i = 0; i < w.pictures.size(); ++i) {
            const Picture& p = w.pictures[i];
            SDL_Surface* s =
                SDL_CreateRGBSurfaceWithFormat(0, p.w, p.h, 16, SDL_PIXELFORMAT_RGB565);
            if (!s) throw std::runtime_error(SDL_GetError());
            for (int y = 0; y < p.h; ++y)
                std::memcpy(static_cast<std::uint8_t*>(s->pixels) + y * s->pitch,
                            p.px.data() + y * p.w, static_cast<std::size_t>(p.w) * 2);
            // The bottom frame stays without a key, so SDL copies it as an opaque block, as
            // BlitOpaque16 does. The others use pixel value 0, the same key that DrawOurs passes.
            if (i != kBottom) {
                SDL_SetColorKey(s, SDL_TRUE, 0);
                SDL_SetSurfaceRLE(s, 1);
            }
            pictures.push_back(s);
        }
        // Must exist before the warm-up draws below, which blit into it.
        back = SDL_CreateRGBSurfaceWithFormat(0, kScreenW, kScreenH, 16, SDL_PIXELFORMAT_RGB565);
        if (!back) throw std::runtime_error(SDL_GetError());
        // The RLE encoding is made on a surface's first blit: do that outside the timing.
        for (const Scene& scene : w.scenes)
            Draw(scene);
    }
    ~SdlWorld() {
        for (SDL_Surface* s : pictures)
            SDL_FreeSurface(s);
        SDL_FreeSurface(back);
    }
    // A copy would hold the same raw surface pointers and free them a second time.
    SdlWorld(const SdlWorld&) = delete;
    SdlWorld& operator=(const SdlWorld&) = delete;

    void Draw(const Scene& scene) {
        SDL_FillRect(back, nullptr, 0);
        for (const Sprite& sp : scene.sprites) {
            // A fresh rectangle for every sprite, because SDL writes the clipped result back into
            // it. SDL ignores its width and height on input, so zeros will do.
            SDL_Rect to{sp.x, sp.y, 0, 0};
            SDL_BlitSurface(pictures[static_cast<std::size_t>(sp.picture)], nullptr, back, &to);
        }
    }

    // Rows are packed in our buffers; SDL's pitch may add padding.
    std::vector<std::uint16_t> Pixels() const {
        std::vector<std::uint16_t> out(kScreenW * kScreenH);
        for (int y = 0; y < kScreenH; ++y)
            std::memcpy(out.data() + y * kScreenW,
                        static_cast<const std::uint8_t*>(back->pixels) + y * back->pitch,
                        kScreenW * 2);
        return out;
    }
};

SdlWorld& TheSdlWorld() {
    static SdlWorld sdl(TheWorld());
    return sdl;
}

void BM_FrameSdlRle(benchmark::State& state) {
    const World& w = TheWorld();
    SdlWorld& sdl = TheSdlWorld();
    std::size_t n = 0;
    for (auto _ : state) {
        sdl.Draw(w.scenes[n++ % kScenes]);
        benchmark::DoNotOptimize(sdl.back->pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// --- Widening the finished frame ----------------------------------------------------------

// The frames to widen: a few composed scenes, taken in turn.
const std::vector<std::vector<std::uint16_t>>& WidenInputs() {
    static const std::vector<std::vector<std::uint16_t>> frames = [] {
        const World& w = TheWorld();
        std::vector<std::vector<std::uint16_t>> out;
        for (int s = 0; s < kScenes; s += kScenes / 8) {
            out.emplace_back(kScreenW * kScreenH);
            DrawOurs(out.back().data(), w, w.scenes[static_cast<std::size_t>(s)]);
        }
        return out;
    }();
    return frames;
}

void BM_WidenOurs(benchmark::State& state, BlitIsa isa) {
    const auto& frames = WidenInputs();
    SetBlitIsa(isa);
    std::vector<std::uint32_t> out(kScreenW * kScreenH);
    std::size_t n = 0;
    for (auto _ : state) {
        // Both pitches are given in pixels here, while SDL_ConvertPixels wants bytes: hence the
        // kScreenW * 2 and kScreenW * 4 in the SDL version.
        Widen565To8888(out.data(), kScreenW, frames[n++ % frames.size()].data(), kScreenW, kScreenW,
                       kScreenH);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetBlitIsa(BestBlitIsa());
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(BlitIsaName(isa));
}

void BM_WidenSdl(benchmark::State& state) {
    const auto& frames = WidenInputs();
    std::vector<std::uint32_t> out(kScreenW * kScreenH);
    std::size_t n = 0;
    for (auto _ : state) {
        SDL_ConvertPixels(kScreenW, kScreenH, SDL_PIXELFORMAT_RGB565,
                          frames[n++ % frames.size()].data(), kScreenW * 2,
                          SDL_PIXELFORMAT_ARGB8888, out.data(), kScreenW * 4);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// --- Memory floor -------------------------------------------------------------------------

void BM_FrameMemoryFloor(benchmark::State& state) {
    const World& w = TheWorld();
    std::vector<std::uint16_t> back(kScreenW * kScreenH);
    std::vector<std::uint16_t> from(kScreenW * kScreenH, 0x1234);
    std::size_t n = 0;
    double bytes = 0;
    for (auto _ : state) {
        const Scene& scene = w.scenes[n++ % kScenes];
        std::memset(back.data(), 0, back.size() * sizeof(std::uint16_t));
        // Makes the cleared buffer count as observed; otherwise the compiler could drop the part
        // of the memset that the memcpy overwrites.
        benchmark::ClobberMemory();
        // Relies on touchedBytes staying within one screen, 153600 bytes, which is the size of
        // both buffers.
        std::memcpy(back.data(), from.data(), scene.touchedBytes);
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
        bytes += static_cast<double>(scene.touchedBytes);
    }
    state.SetItemsProcessed(state.iterations());
    // Average per frame of the memcpy only; the memset's bytes are not in it.
    state.counters["copied_bytes"] = bytes / static_cast<double>(state.iterations());
}

// --- Summary ------------------------------------------------------------------------------

// Shows the usual table and keeps each benchmark's best CPU time per frame for the ratios: the
// fastest repetition, or the median when only aggregates are reported.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // A failed run has no meaningful time and must not become the best one.
            if (r.error_occurred) continue;
            // The adjusted time is per iteration and in the run's own unit. Dividing by the unit's
            // multiplier gives seconds: 50 us / 1e6 * 1e9 = 50000 ns.
            const double ns =
                r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
            // The function name carries no suffix for repetitions or aggregates, so it equals the
            // name given at registration, which main uses for its lookups.
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Iteration) {
                auto it = FFastest.find(name);
                if (it == FFastest.end() || ns < it->second) FFastest[name] = ns;
            } else if (r.aggregate_name == "median") {
                FMedian[name] = ns;
            }
        }
    }

    // Nanoseconds per frame, or 0 when the benchmark did not run.
    double Best(const std::string& name) const {
        if (auto it = FFastest.find(name); it != FFastest.end()) return it->second;
        if (auto it = FMedian.find(name); it != FMedian.end()) return it->second;
        return 0;
    }

  private:
    std::map<std::string, double> FFastest;
    std::map<std::string, double> FMedian;
};

// SDL rounds its widening differently: each channel may lie one level off ours, no more.
bool SameWidening() {
    std::vector<std::uint32_t> ours(kScreenW * kScreenH), sdl(kScreenW * kScreenH);
    for (const auto& frame : WidenInputs()) {
        Widen565To8888(ours.data(), kScreenW, frame.data(), kScreenW, kScreenW, kScreenH);
        SDL_ConvertPixels(kScreenW, kScreenH, SDL_PIXELFORMAT_RGB565, frame.data(), kScreenW * 2,
                          SDL_PIXELFORMAT_ARGB8888, sdl.data(), kScreenW * 4);
        for (std::size_t i = 0; i < ours.size(); ++i)
            for (int shift : {0, 8, 16, 24}) {
                // Signed values, so that the differences below can go negative instead of wrapping
                // round.
                const int a = static_cast<int>(ours[i] >> shift & 0xFF);
                const int b = static_cast<int>(sdl[i] >> shift & 0xFF);
                if (a - b > 1 || b - a > 1) {
                    std::fprintf(stderr, "bench_frame: the widening differs between ours and "
                                         "SDL\n");
                    return false;
                }
            }
    }
    return true;
}

// Both ways must give the same picture, or the comparison means nothing.
bool SameFrames(const World& w) {
    SdlWorld& sdl = TheSdlWorld();
    std::vector<std::uint16_t> ours(kScreenW * kScreenH);
    // An odd step takes in both angel pictures and many scroll phases: scenes 0, 37, 74 and so on
    // have phases 0, 11, 22.
    for (int s = 0; s < kScenes; s += 37) {
        DrawOurs(ours.data(), w, w.scenes[static_cast<std::size_t>(s)]);
        sdl.Draw(w.scenes[static_cast<std::size_t>(s)]);
        if (ours != sdl.Pixels()) {
            std::fprintf(stderr, "bench_frame: scene %d differs between ours and SDL\n", s);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The ratios use the medians of the repetitions.
    if (!InitializeWithDefaults(argc, argv,
                                {"--benchmark_repetitions=5",
                                 "--benchmark_enable_random_interleaving=true",
                                 "--benchmark_display_aggregates_only=true"}))
        return 1;
    try {
        // Runs before anything is timed, so a picture that does not load or a mismatch ends the
        // program with status 1 and no figures.
        if (!SameFrames(TheWorld()) || !SameWidening()) return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_frame: %s\n", e.what());
        return 1;
    }

    // The best variant is registered first and so skipped in the loop below, which adds the
    // remaining ones this processor supports.
    const BlitIsa best = BestBlitIsa();
    const std::string oursName = std::string("Frame/Ours/") + BlitIsaName(best);
    benchmark::RegisterBenchmark(oursName.c_str(), BM_FrameOurs, best)
        ->Unit(benchmark::kMicrosecond);
    for (BlitIsa isa : {BlitIsa::Avx512, BlitIsa::Avx2, BlitIsa::Sse2, BlitIsa::Scalar})
        if (isa != best && BlitIsaSupported(isa))
            benchmark::RegisterBenchmark((std::string("Frame/Ours/") + BlitIsaName(isa)).c_str(),
                                         BM_FrameOurs, isa)
                ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Frame/SdlRle", BM_FrameSdlRle)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Frame/MemoryFloor", BM_FrameMemoryFloor)
        ->Unit(benchmark::kMicrosecond);
    for (BlitIsa isa : {BlitIsa::Avx2, BlitIsa::Sse2, BlitIsa::Scalar})
        if (BlitIsaSupported(isa))
            benchmark::RegisterBenchmark((std::string("Widen/Ours/") + BlitIsaName(isa)).c_str(),
                                         BM_WidenOurs, isa)
                ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Widen/Sdl", BM_WidenSdl)->Unit(benchmark::kMicrosecond);

    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double sdlWiden = reporter.Best("Widen/Sdl");
    for (BlitIsa isa : {BlitIsa::Avx2, BlitIsa::Sse2, BlitIsa::Scalar}) {
        const double ours = reporter.Best(std::string("Widen/Ours/") + BlitIsaName(isa));
        // Zero means the benchmark was filtered out or its variant is not supported here; skipping
        // it also avoids dividing by zero.
        if (ours == 0 || sdlWiden == 0) continue;
        std::printf("widening 320x240 to ARGB8888: ours %-6s %5.2f us, SDL %5.2f us: SDL/ours = "
                    "%.2f\n",
                    BlitIsaName(isa), ours / 1e3, sdlWiden / 1e3, sdlWiden / ours);
    }

    const double sdl = reporter.Best("Frame/SdlRle");
    const double floor = reporter.Best("Frame/MemoryFloor");
    if (sdl == 0 || floor == 0) return 0; // a filter left one out: no ratios to give
    std::printf("\nCPU time per frame: SDL RLE %.2f us, memory floor %.2f us\n", sdl / 1e3,
                floor / 1e3);
    // With ours at 20 us, the floor at 10 us and SDL at 50 us this prints ours/floor = 2.00 and
    // SDL/ours = 2.50, both met. A missed goal is only printed; the exit status stays 0.
    for (BlitIsa isa : {BlitIsa::Avx512, BlitIsa::Avx2, BlitIsa::Sse2, BlitIsa::Scalar}) {
        const double ours = reporter.Best(std::string("Frame/Ours/") + BlitIsaName(isa));
        if (ours == 0) continue;
        const double oursOverFloor = ours / floor;
        const double sdlOverOurs = sdl / ours;
        std::printf("ours %-6s %5.2f us: ours/floor = %.2f (goal <= 2.5: %s), SDL/ours = %.2f "
                    "(goal >= 2: %s)%s\n",
                    BlitIsaName(isa), ours / 1e3, oursOverFloor,
                    oursOverFloor <= 2.5 ? "met" : "MISSED", sdlOverOurs,
                    sdlOverOurs >= 2.0 ? "met" : "MISSED",
                    isa == best ? "  <- what the intro runs here" : "");
    }
    return 0;
}
