// The presenter on SDL: the back buffer shown on a window, on the GPU or scaled on the
// processor (PresentPath.h), and the window's full-screen mode.
#include "toolkit/Presenter.h"

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pixels/Blit.h"
#include "pixels/SharpScaler.h"
#include "sdl/Video.h"
#include "sdl/WindowManager.h"
#include "sys/Machine.h"
#include "toolkit/SysUtils.h"
#include "toolkit/WindowSystem.h"

// The SDL objects behind the display. The GPU path uploads the back buffer, widened to 32
// bits, as a texture and scales it on the GPU through the whole-multiple enlargement. The
// software path scales on the processor, in one pass, into a texture of the output's size
// that the renderer copies to the window as it is.
struct TPresenter::TImpl {
    SDL_Window* Window = nullptr;
    SDL_Renderer* Renderer = nullptr;
    SDL_Texture* Texture = nullptr;  // GPU path: the back buffer
    SDL_Texture* Scaled = nullptr;   // the enlargement; software path: the scaled picture
    int Scale = 0;                   // the enlargement's multiple
    TSharpScaler Scaler;             // software path
    std::vector<std::uint32_t> Wide; // software path: the back buffer widened
    // The present path: planned before the window is made (it is made for OpenGL when the GPU
    // path is planned), final once the renderer is; and why, for the diagnostic log.
    TPresentPath Path = TPresentPath::Software;
    std::string Why;

    void PlanPath();
    void CreateRenderer(bool vsync, int width, int height);
    void DestroyRenderer();
    void DropScaled();
    void Clear();
    void Present(const std::uint16_t* pixels, int width, int height);
    bool SetWindowMode(bool fullScreen, int width, int height, std::string& reason);

  private:
    // The GPU path's renderer, or nullptr where there is none or it draws on the processor.
    SDL_Renderer* GpuRenderer(bool vsync);
    // The largest rectangle of the picture's shape that fits the output, centred.
    SDL_Rect Target(int width, int height) const;
    // The picture enlarged by nearest neighbour to the smallest whole multiple covering
    // `target`, for the linear step down to it; the picture itself where the multiple fits
    // exactly or the renderer cannot draw into a texture.
    SDL_Texture* Enlarged(const SDL_Rect& target, int width, int height);
    // Black on the output outside `target`: the picture covers the rest.
    void FillBars(const SDL_Rect& target) const;
    // The software path's picture, scaled to `target`'s size; nullptr if it cannot be made.
    SDL_Texture* ScaledOnProcessor(const std::uint16_t* pixels, int width, int height,
                                   const SDL_Rect& target);
};

namespace {

// What the machine's renderers are known to be before any is made.
TRendererDescription MachineRenderers() {
    TRendererDescription machine;
    if (const char* forced = SDL_GetHint(SDL_HINT_RENDER_DRIVER)) machine.Forced = forced;
    machine.Accelerated = GraphicsDevicePresent();
    return machine;
}

int RenderDriverIndex(const char* name) {
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && SDL_strcmp(info.name, name) == 0) return i;
    }
    return -1;
}

// What the current OpenGL context calls its renderer; empty when there is none.
std::string GLRendererName() {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGLRenderer = 0x1F01;
    const auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get && SDL_GL_GetCurrentContext() ? get(kGLRenderer) : nullptr;
    return name ? reinterpret_cast<const char*>(name) : "";
}

} // namespace

void TPresenter::TImpl::PlanPath() {
    const TRendererDescription machine = MachineRenderers();
    // Without a graphics device the GPU path is not tried: loading OpenGL only to meet a
    // software rasteriser would cost start-up time and tens of megabytes.
    Path = ChoosePresentPath(machine);
    Why = !machine.Forced.empty() ? "SDL_RENDER_DRIVER=" + machine.Forced
          : machine.Accelerated   ? "graphics device present"
                                  : "no graphics device";
}

SDL_Renderer* TPresenter::TImpl::GpuRenderer(bool vsync) {
    TRendererDescription machine = MachineRenderers();
    SDL_Renderer* renderer = SDL_CreateRenderer(
        Window, -1, SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
    SDL_RendererInfo info{};
    if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0) {
        Why += Format(", no accelerated renderer (%s)", SDL_GetError());
        machine.Accelerated = false;
    } else {
        if (SDL_strncmp(info.name, "opengl", 6) == 0) machine.GLRenderer = GLRendererName();
        Why += Format(", %s renderer \"%s\"", info.name, machine.GLRenderer.c_str());
    }
    if (renderer && ChoosePresentPath(machine) == TPresentPath::Gpu) return renderer;
    if (renderer) SDL_DestroyRenderer(renderer);
    return nullptr;
}

void TPresenter::TImpl::CreateRenderer(bool vsync, int width, int height) {
    Renderer = Path == TPresentPath::Gpu ? GpuRenderer(vsync) : nullptr;
    if (!Renderer) {
        Path = TPresentPath::Software;
        // The window's own pixels, with no OpenGL texture behind them (SDL would otherwise
        // load OpenGL for that alone). SDL's vsync wait for this renderer sleeps.
        const Uint32 flags = SDL_RENDERER_SOFTWARE | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        Renderer = SDL_CreateRenderer(Window, RenderDriverIndex("software"), flags);
        if (!Renderer) {
            // Some video drivers (Wayland) hand out no window pixels of their own: scale on
            // whatever renderer there is instead.
            Why += Format(", no window pixels without OpenGL (%s)", SDL_GetError());
            SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
        }
        if (!Renderer) {
            Path = TPresentPath::Gpu;
            Renderer = SDL_CreateRenderer(Window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
        }
    }
    if (!Renderer) CannotInitialize("SDL renderer");
    if (Path == TPresentPath::Software) {
        Wide.assign(static_cast<std::size_t>(width) * height, 0);
        return; // the picture's texture follows the output's size
    }
    Texture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                width, height);
    if (!Texture)
        throw EDirectDrawError(Format("%s cannot be made (%s)", "Primary Surface", SDL_GetError()));
    SDL_SetTextureScaleMode(Texture, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(Texture, SDL_BLENDMODE_NONE);
}

void TPresenter::TImpl::DestroyRenderer() {
    DropScaled();
    if (Texture) SDL_DestroyTexture(Texture);
    if (Renderer) SDL_DestroyRenderer(Renderer);
    Texture = nullptr;
    Renderer = nullptr;
}

void TPresenter::TImpl::DropScaled() {
    if (Scaled) SDL_DestroyTexture(Scaled);
    Scaled = nullptr;
    Scale = 0;
}

void TPresenter::TImpl::Clear() {
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderPresent(Renderer);
}

SDL_Rect TPresenter::TImpl::Target(int width, int height) const {
    int outW = 0;
    int outH = 0;
    SDL_GetRendererOutputSize(Renderer, &outW, &outH);
    int w = outW;
    int h = outW * height / width;
    if (h > outH) {
        h = outH;
        w = outH * width / height;
    }
    return {(outW - w) / 2, (outH - h) / 2, w, h};
}

SDL_Texture* TPresenter::TImpl::Enlarged(const SDL_Rect& target, int width, int height) {
    // Evenly sized pixels, with soft edges only where a fraction must be spread.
    const int scale =
        std::max({1, (target.w + width - 1) / width, (target.h + height - 1) / height});
    const bool exact = scale * width == target.w && scale * height == target.h;
    if (exact || !SDL_RenderTargetSupported(Renderer)) return Texture;
    if (Scale != scale || !Scaled) {
        DropScaled();
        Scaled = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   scale * width, scale * height);
        Scale = scale;
        if (Scaled) SDL_SetTextureScaleMode(Scaled, SDL_ScaleModeLinear);
        if (Scaled) SDL_SetTextureBlendMode(Scaled, SDL_BLENDMODE_NONE);
    }
    if (!Scaled || SDL_SetRenderTarget(Renderer, Scaled) != 0) return Texture;
    SDL_RenderCopy(Renderer, Texture, nullptr, nullptr);
    SDL_SetRenderTarget(Renderer, nullptr);
    return Scaled;
}

void TPresenter::TImpl::FillBars(const SDL_Rect& target) const {
    int outW = 0;
    int outH = 0;
    SDL_GetRendererOutputSize(Renderer, &outW, &outH);
    const SDL_Rect bars[] = {
        {0, 0, target.x, outH},                                                // left
        {target.x + target.w, 0, outW - target.x - target.w, outH},            // right
        {target.x, 0, target.w, target.y},                                     // top
        {target.x, target.y + target.h, target.w, outH - target.y - target.h}, // bottom
    };
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    for (const SDL_Rect& bar : bars)
        if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(Renderer, &bar);
}

SDL_Texture* TPresenter::TImpl::ScaledOnProcessor(const std::uint16_t* pixels, int width,
                                                  int height, const SDL_Rect& target) {
    if (!Scaled || !Scaler.PreparedFor(width, height, target.w, target.h)) {
        DropScaled();
        // In the window's own layout where it is 32-bit RGB (the top byte ignored), so the
        // renderer's copy to the window is a plain copy rather than a conversion per pixel.
        const Uint32 format = SDL_GetWindowPixelFormat(Window) == SDL_PIXELFORMAT_RGB888
                                  ? SDL_PIXELFORMAT_RGB888
                                  : SDL_PIXELFORMAT_ARGB8888;
        Scaled =
            SDL_CreateTexture(Renderer, format, SDL_TEXTUREACCESS_STREAMING, target.w, target.h);
        if (!Scaled) return nullptr;
        SDL_SetTextureBlendMode(Scaled, SDL_BLENDMODE_NONE);
        Scaler.Prepare(width, height, target.w, target.h);
    }
    Widen565To8888(Wide.data(), width, pixels, width, width, height);
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(Scaled, nullptr, &texels, &pitch) != 0) return nullptr;
    // The software renderer hands out the texture's own memory, so it still holds the last
    // picture: only the rows the scene changed are written again (a new texture comes with
    // Prepare, which makes the next picture whole).
    Scaler.Scale(Wide.data(), static_cast<std::uint32_t*>(texels), pitch / 4, true);
    SDL_UnlockTexture(Scaled);
    return Scaled;
}

void TPresenter::TImpl::Present(const std::uint16_t* pixels, int width, int height) {
    const SDL_Rect target = Target(width, height);
    SDL_Texture* picture = nullptr;
    if (Path == TPresentPath::Software) {
        picture = ScaledOnProcessor(pixels, width, height, target);
    } else {
        void* texels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(Texture, nullptr, &texels, &pitch) == 0) {
            Widen565To8888(static_cast<std::uint32_t*>(texels), pitch / 4, pixels, width, width,
                           height);
            SDL_UnlockTexture(Texture);
        }
        picture = Enlarged(target, width, height);
    }
    // The picture covers its rectangle: only the bars need black.
    FillBars(target);
    if (picture) SDL_RenderCopy(Renderer, picture, nullptr, &target);
    SDL_RenderPresent(Renderer);
}

bool TPresenter::TImpl::SetWindowMode(bool fullScreen, int width, int height, std::string& reason) {
    SDL_Window* window = Window;
    if (!fullScreen) {
        SDL_SetWindowFullscreen(window, 0);
        SDL_SetWindowSize(window, width, height);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        return true;
    }
    SDL_SetWindowBordered(window, SDL_FALSE);
    const TWindowManager manager = WindowManagerOf(window);
    if (manager == TWindowManager::X11) {
        // The manager makes the window cover the screen. From the form's size SDL sees that
        // happen at once; a window that covered the screen already would not change, and SDL
        // would wait 100 ms for a change on showing and again on hiding.
        SDL_SetWindowSize(window, width, height);
    } else {
        // Cover the screen with the borderless window: on a bare X server, where nobody answers
        // a full-screen request, that is the full screen, and asking would only make SDL wait
        // 100 ms for the answer on showing and again on hiding.
        SDL_Rect bounds{};
        const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
        if (SDL_GetDisplayBounds(display, &bounds) == 0) {
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
            SDL_SetWindowSize(window, bounds.w, bounds.h);
        }
        if (manager == TWindowManager::BareX11) return true;
    }
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) return true;
    reason = SDL_GetError();
    return false;
}

// --- The presenter's face -------------------------------------------------------------------

TPresenter::TPresenter() : F(std::make_unique<TImpl>()) {}
TPresenter::~TPresenter() {
    F->DestroyRenderer();
}

bool TPresenter::PlanPath() {
    F->PlanPath();
    return F->Path == TPresentPath::Gpu;
}

void TPresenter::Attach(HWND window) {
    F->Window = WindowOf(window);
}

bool TPresenter::SetWindowMode(bool fullScreen, int width, int height, std::string& reason) {
    return F->SetWindowMode(fullScreen, width, height, reason);
}

void TPresenter::LeaveFullScreen() {
    if (F->Window) SDL_SetWindowFullscreen(F->Window, 0);
}

bool TPresenter::WindowShowable() const {
    return F->Window && WsWindowShowable(SDL_GetWindowID(F->Window));
}

void TPresenter::CreateRenderer(bool vsync, int width, int height) {
    F->CreateRenderer(vsync, width, height);
}

void TPresenter::DestroyRenderer() {
    F->DestroyRenderer();
}

bool TPresenter::HasRenderer() const {
    return F->Renderer != nullptr;
}

void TPresenter::DropScaled() {
    F->DropScaled();
}

void TPresenter::Clear() {
    F->Clear();
}

void TPresenter::Present(const std::uint16_t* pixels, int width, int height) {
    F->Present(pixels, width, height);
}

TPresentPath TPresenter::Path() const {
    return F->Path;
}

const std::string& TPresenter::Why() const {
    return F->Why;
}
