// The presenter of a web page: the back buffer, widened to RGBA, put on a canvas of its own
// size through one ImageData over the program's memory; the page scales the canvas by a whole
// multiple with nearest-neighbour sampling (page.js, index.html). Only the rows that changed
// since the picture the canvas shows are widened and put again.
#include "toolkit/Presenter.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "toolkit/WindowSystem.h"
#include "web/ChangedRows.h"
#include "web/WebCanvas.h"
#include "web/WidenToCanvas.h"

struct TPresenter::TImpl {
    HWND Window = 0;
    bool Renderer = false;
    std::vector<std::uint32_t> Rgba;  // the canvas's pixels; its ImageData lies over them
    std::vector<std::uint16_t> Shown; // the picture on the canvas, as the back buffer held it
    int Width = 0, Height = 0;
    std::string Why = "canvas";
};

// Puts rows [top, top + rows) of the ImageData on the canvas. Called every animation frame: an
// import of its own, where EM_ASM would pass through a shared dispatcher and an array of
// arguments.
EM_JS(void, vortane_canvas_show, (int top, int rows), { Module.vortaneCanvas.show(top, rows); });

namespace {
// The open canvas (the page has one) and the picture of the last flip, not yet shown.
struct TCanvas {
    const TPresenter* Owner = nullptr;
    std::uint32_t* Rgba = nullptr;
    std::uint16_t* Shown = nullptr;
    int Width = 0, Height = 0;
    bool Known = false; // the canvas shows Shown (not so once cleared)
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
        F->Shown.assign(F->Rgba.size(), 0);
        F->Width = width;
        F->Height = height;
    }
    EM_ASM({ Module.vortaneCanvas.open($0, $1, $2); }, F->Rgba.data(), width, height);
    F->Renderer = true;
    Canvas = {this, F->Rgba.data(), F->Shown.data(), width, height, false, nullptr};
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
    if (Canvas.Owner == this) {
        Canvas.Pending = nullptr;
        Canvas.Known = false;
    }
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

void ShowPendingPicture() {
    if (Canvas.Pending == nullptr) return;
    const std::uint16_t* picture = Canvas.Pending;
    Canvas.Pending = nullptr;
    int first = 0, last = Canvas.Height;
    if (Canvas.Known) {
        ChangedRows(picture, Canvas.Shown, Canvas.Width, Canvas.Height, first, last);
        if (first == last) return; // the canvas shows it already
    }
    const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(first) * Canvas.Width;
    const int count = (last - first) * Canvas.Width;
    std::copy_n(picture + from, count, Canvas.Shown + from);
    WidenToCanvas(Canvas.Rgba + from, picture + from, count);
    Canvas.Known = true;
    vortane_canvas_show(first, last - first);
}
