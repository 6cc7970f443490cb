// The presenter of a web page: the back buffer, widened to RGBA, put on a canvas of its own
// size through one ImageData over the program's memory; the page scales the canvas by a whole
// multiple with nearest-neighbour sampling (page.js, index.html).
#include "toolkit/Presenter.h"

#include <emscripten.h>
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <cstdint>
#include <vector>

#include "toolkit/WindowSystem.h"
#include "web/WebCanvas.h"

struct TPresenter::TImpl {
    HWND Window = 0;
    bool Renderer = false;
    std::vector<std::uint32_t> Rgba; // the canvas's pixels; its ImageData lies over them
    int Width = 0, Height = 0;
    std::string Why = "canvas";
};

namespace {
// The open canvas (the page has one) and the picture of the last flip, not yet shown.
struct TCanvas {
    const TPresenter* Owner = nullptr;
    std::uint32_t* Rgba = nullptr;
    int Width = 0, Height = 0;
    const std::uint16_t* Pending = nullptr;
} Canvas;
} // namespace

TPresenter::TPresenter() : F(std::make_unique<TImpl>()) {}

TPresenter::~TPresenter() {
    if (Canvas.Owner == this) Canvas = {};
}

bool TPresenter::PlanPath() {
    return false;
}

void TPresenter::Attach(HWND window) {
    F->Window = window;
}

bool TPresenter::SetWindowMode(bool, int, int, std::string&) {
    return true; // the page lays the canvas out itself
}

void TPresenter::LeaveFullScreen() {}

bool TPresenter::WindowShowable() const {
    return WsWindowShowable(F->Window);
}

void TPresenter::CreateRenderer(bool, int width, int height) {
    // Made once for the size: the ImageData stays valid, as the program's memory never grows.
    if (F->Width != width || F->Height != height) {
        F->Rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        F->Width = width;
        F->Height = height;
    }
    EM_ASM({ Module.vortaneCanvas.open($0, $1, $2); }, F->Rgba.data(), width, height);
    F->Renderer = true;
    Canvas = {this, F->Rgba.data(), width, height, nullptr};
}

void TPresenter::DestroyRenderer() {
    F->Renderer = false;
    if (Canvas.Owner == this) Canvas = {};
}

bool TPresenter::HasRenderer() const {
    return F->Renderer;
}

void TPresenter::DropScaled() {}

void TPresenter::Clear() {
    if (Canvas.Owner == this) Canvas.Pending = nullptr;
    EM_ASM({ Module.vortaneCanvas.clear(); });
}

void TPresenter::Present(const std::uint16_t* pixels, int width, int height) {
    if (Canvas.Owner == this && width == Canvas.Width && height == Canvas.Height)
        Canvas.Pending = pixels;
}

TPresentPath TPresenter::Path() const {
    return TPresentPath::Software;
}

const std::string& TPresenter::Why() const {
    return F->Why;
}

namespace {
// The back buffer widened as the desktop widens it (each channel's top bits repeated: 5-bit r
// becomes (r << 3) | (r >> 2), 6-bit g (g << 2) | (g >> 4)), in the canvas's byte order R, G,
// B, A. One pass, eight pixels at a time where the browser has WebAssembly SIMD.
void WidenToCanvas(std::uint32_t* dst, const std::uint16_t* src, int count) {
    int i = 0;
#ifdef __wasm_simd128__
    const v128_t low3 = wasm_i16x8_splat(0x07), low2 = wasm_i16x8_splat(0x03);
    const v128_t top5 = wasm_i16x8_splat(0xF8), top6 = wasm_i16x8_splat(0xFC);
    const v128_t alpha = wasm_i16x8_splat(static_cast<std::int16_t>(0xFF00));
    for (; i + 8 <= count; i += 8) {
        const v128_t v = wasm_v128_load(src + i);
        const v128_t r =
            wasm_v128_or(wasm_v128_and(wasm_u16x8_shr(v, 8), top5), wasm_u16x8_shr(v, 13));
        const v128_t g = wasm_v128_or(wasm_v128_and(wasm_u16x8_shr(v, 3), top6),
                                      wasm_v128_and(wasm_u16x8_shr(v, 9), low2));
        const v128_t b = wasm_v128_or(wasm_v128_and(wasm_i16x8_shl(v, 3), top5),
                                      wasm_v128_and(wasm_u16x8_shr(v, 2), low3));
        const v128_t rg = wasm_v128_or(r, wasm_i16x8_shl(g, 8));
        const v128_t ba = wasm_v128_or(b, alpha);
        wasm_v128_store(dst + i, wasm_i16x8_shuffle(rg, ba, 0, 8, 1, 9, 2, 10, 3, 11));
        wasm_v128_store(dst + i + 4, wasm_i16x8_shuffle(rg, ba, 4, 12, 5, 13, 6, 14, 7, 15));
    }
#endif
    for (; i < count; ++i) {
        const std::uint32_t v = src[i];
        const std::uint32_t r = ((v >> 8) & 0xF8u) | (v >> 13);
        const std::uint32_t g = ((v >> 3) & 0xFCu) | ((v >> 9) & 0x03u);
        const std::uint32_t b = ((v << 3) & 0xF8u) | ((v >> 2) & 0x07u);
        dst[i] = 0xFF000000u | (b << 16) | (g << 8) | r;
    }
}
} // namespace

void ShowPendingPicture() {
    if (Canvas.Pending == nullptr) return;
    WidenToCanvas(Canvas.Rgba, Canvas.Pending, Canvas.Width * Canvas.Height);
    Canvas.Pending = nullptr;
    EM_ASM({ Module.vortaneCanvas.show(); });
}
