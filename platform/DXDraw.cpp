#include "DXDraw.h"

#include <algorithm>
#include <new>

#include "Blit.h"
#include "Diagnostics.h"
#include "SharpScaler.h"
#include "SysUtils.h"
#include "Video.h"
#include "WindowManager.h"

// --- TDirectDrawSurface -------------------------------------------------------------------

void TDirectDrawSurface::SetSize(int width, int height) {
    FPixels.assign(static_cast<std::size_t>(width) * height, 0);
    FWidth = width;
    FHeight = height;
}

void TDirectDrawSurface::Release() {
    std::vector<std::uint16_t>().swap(FPixels);
    FWidth = 0;
    FHeight = 0;
}

void TDirectDrawSurface::Fill(std::uint16_t value) {
    Fill16(FPixels.data(), FPixels.size(), value);
}

bool TDirectDrawSurface::Draw(int x, int y, const TRect& source, const TDirectDrawSurface& from,
                              bool transparent) {
    if (!Allocated() || !from.Allocated()) return false;
    const TRect part = CopiedPart(source, Bounds(0, 0, from.FWidth, from.FHeight), x, y,
                                  Bounds(0, 0, FWidth, FHeight));
    if (part.Empty()) return false;
    const long long dx = static_cast<long long>(x) + (part.Left - source.Left);
    const long long dy = static_cast<long long>(y) + (part.Top - source.Top);
    std::uint16_t* to = FPixels.data() + dy * FWidth + dx;
    const std::uint16_t* src =
        from.FPixels.data() + static_cast<std::ptrdiff_t>(part.Top) * from.FWidth + part.Left;
    if (transparent)
        BlitKeyed16(to, FWidth, src, from.FWidth, part.Width(), part.Height(), from.ColorKey);
    else
        BlitOpaque16(to, FWidth, src, from.FWidth, part.Width(), part.Height());
    return true;
}

// --- TDXDraw --------------------------------------------------------------------------------

// The SDL objects behind the display. The GPU path uploads the back buffer, widened to 32
// bits, as a texture and scales it on the GPU through the whole-multiple enlargement. The
// software path scales on the processor, in one pass, into a texture of the output's size
// that the renderer copies to the window as it is.
struct TDXDraw::TDevice {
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

    bool Logged = false; // the path and the first frame, once per process

    // Frames shown and the time and processor time they took, for the diagnostic log.
    std::uint64_t Frames = 0;
    double FirstFrame = 0, FirstProcessor = 0, LastFrame = 0, LastProcessor = 0;
    void CountFrame();
    void ReportFrames();

    void PlanPath();
    // Raises EDirectDrawError.
    void CreateRenderer(bool vsync, int width, int height);
    void DestroyRenderer();
    // Render targets lose their contents with the surfaces.
    void DropScaled();
    // Shows black everywhere.
    void Clear();
    // Shows a width x height RGB565 picture, scaled to fit and centred, black outside.
    void Present(const std::uint16_t* pixels, int width, int height);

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

void TDXDraw::TDevice::CountFrame() {
    const double now = MonotonicSeconds(), processor = ProcessorSeconds();
    if (Frames++ == 0) {
        FirstFrame = now;
        FirstProcessor = processor;
    }
    LastFrame = now;
    LastProcessor = processor;
    // Lets a benchmark measure a fixed number of frames rather than a fixed time.
    if (Frames % 100 == 0)
        Diagnose("%llu frames at %.6f s", static_cast<unsigned long long>(Frames), now);
}

void TDXDraw::TDevice::ReportFrames() {
    if (Frames > 1)
        Diagnose("%llu frames in %.3f s, %.3f s processor time",
                 static_cast<unsigned long long>(Frames - 1), LastFrame - FirstFrame,
                 LastProcessor - FirstProcessor);
    Frames = 0;
}

void TDXDraw::TDevice::PlanPath() {
    const TRendererDescription machine = MachineRenderers();
    // Without a graphics device the GPU path is not tried: loading OpenGL only to meet a
    // software rasteriser would cost start-up time and tens of megabytes.
    Path = ChoosePresentPath(machine);
    Why = !machine.Forced.empty() ? "SDL_RENDER_DRIVER=" + machine.Forced
          : machine.Accelerated   ? "graphics device present"
                                  : "no graphics device";
}

SDL_Renderer* TDXDraw::TDevice::GpuRenderer(bool vsync) {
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

void TDXDraw::TDevice::CreateRenderer(bool vsync, int width, int height) {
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
    if (!Texture) throw EDirectDrawError(Format("%s cannot be made", "Primary Surface"));
    SDL_SetTextureScaleMode(Texture, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(Texture, SDL_BLENDMODE_NONE);
}

void TDXDraw::TDevice::DestroyRenderer() {
    DropScaled();
    if (Texture) SDL_DestroyTexture(Texture);
    if (Renderer) SDL_DestroyRenderer(Renderer);
    Texture = nullptr;
    Renderer = nullptr;
}

void TDXDraw::TDevice::DropScaled() {
    if (Scaled) SDL_DestroyTexture(Scaled);
    Scaled = nullptr;
    Scale = 0;
}

void TDXDraw::TDevice::Clear() {
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderPresent(Renderer);
}

SDL_Rect TDXDraw::TDevice::Target(int width, int height) const {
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

SDL_Texture* TDXDraw::TDevice::Enlarged(const SDL_Rect& target, int width, int height) {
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

void TDXDraw::TDevice::FillBars(const SDL_Rect& target) const {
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

SDL_Texture* TDXDraw::TDevice::ScaledOnProcessor(const std::uint16_t* pixels, int width, int height,
                                                 const SDL_Rect& target) {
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

void TDXDraw::TDevice::Present(const std::uint16_t* pixels, int width, int height) {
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

TDXDraw::TDXDraw(TForm* owner) : TComponent(owner), FDevice(std::make_unique<TDevice>()) {}

TDXDraw::~TDXDraw() {
    Finalize();
    Notify(dxntDestroying);
    FClients.clear();
}

void TDXDraw::RegisterNotify(TDXDrawNotifyClient* client) {
    if (std::find(FClients.begin(), FClients.end(), client) == FClients.end())
        FClients.push_back(client);
}

void TDXDraw::UnregisterNotify(TDXDrawNotifyClient* client) {
    FClients.erase(std::remove(FClients.begin(), FClients.end(), client), FClients.end());
}

void TDXDraw::Notify(TDXDrawNotifyType type) {
    const std::vector<TDXDrawNotifyClient*> clients = FClients;
    for (TDXDrawNotifyClient* client : clients)
        client->DXDrawNotify(*this, type);
}

void TDXDraw::SetCursor(int cursor) {
    FCursor = cursor;
    ApplyCursor();
}

// SDL's pointer setting is the application's; it applies over our windows. It is kept whether
// or not the display comes up, and SDL resets it when video starts.
void TDXDraw::ApplyCursor() const {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(FCursor == crNone ? SDL_DISABLE : SDL_ENABLE);
}

TPresentPath TDXDraw::PresentPath() const {
    return FDevice->Path;
}

const char* TDXDraw::RendererName() const {
    SDL_RendererInfo info;
    if (FDevice->Renderer && SDL_GetRendererInfo(FDevice->Renderer, &info) == 0) return info.name;
    return "none";
}

// --- Initialising and finalising ------------------------------------------------------------

void TDXDraw::Initialize() {
    if (FInitialized) Finalize();
    FUpdating = true;
    FEverInitialized = true;
    try {
        OpenWindow();
        SetWindowMode();
        Owner()->Show();
        FDevice->CreateRenderer((Options & doWaitVBlank) != 0, SurfaceWidth, SurfaceHeight);
        CreateBackBuffer();
        FDevice->Clear();
        if (!FDevice->Logged) {
            FDevice->Logged = true;
            Diagnose("present path %s (%s)", PresentPathName(FDevice->Path), FDevice->Why.c_str());
            Diagnose("first frame at %.6f s", MonotonicSeconds());
        }
    } catch (...) {
        FDevice->DestroyRenderer();
        FSurface.Release();
        ApplyCursor();
        FUpdating = false;
        throw;
    }
    ApplyCursor();
    FInitialized = true;
    FLost = false;
    FDeviceLost = false;
    FUpdating = false;
    Notify(dxntInitialize);
}

void TDXDraw::OpenWindow() {
    StartVideo();
    FFullScreen = (Options & doFullScreen) != 0;
    // Made for OpenGL from the start when the GPU path is planned: SDL would otherwise make
    // the window again for it.
    FDevice->PlanPath();
    FDevice->Window = WindowOf(Owner()->Handle(FFullScreen, FDevice->Path == TPresentPath::Gpu));
}

void TDXDraw::SetWindowMode() {
    SDL_Window* window = FDevice->Window;
    if (!FFullScreen) {
        SDL_SetWindowFullscreen(window, 0);
        SDL_SetWindowSize(window, Owner()->ClientWidth(), Owner()->ClientHeight());
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        return;
    }
    SDL_SetWindowBordered(window, SDL_FALSE);
    const TWindowManager manager = WindowManagerOf(window);
    if (manager == TWindowManager::X11) {
        // The manager makes the window cover the screen. From the form's size SDL sees that
        // happen at once; a window that covered the screen already would not change, and SDL
        // would wait 100 ms for a change on showing and again on hiding.
        SDL_SetWindowSize(window, Owner()->ClientWidth(), Owner()->ClientHeight());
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
        if (manager == TWindowManager::BareX11) return;
    }
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        throw EDirectDrawError(Format("Display mode cannot be changed (%dx%d %dbit)", Display.Width,
                                      Display.Height, Display.BitCount));
}

void TDXDraw::CreateBackBuffer() {
    try {
        FSurface.SetSize(SurfaceWidth, SurfaceHeight);
    } catch (const std::bad_alloc&) {
        throw EDirectDrawError(Format("%s cannot be made", "Surface"));
    }
}

void TDXDraw::Finalize() {
    if (!FInitialized) return;
    FUpdating = true;
    Notify(dxntFinalize);
    FDevice->ReportFrames();
    FDevice->DestroyRenderer();
    FSurface.Release();
    if (FFullScreen && FDevice->Window) SDL_SetWindowFullscreen(FDevice->Window, 0);
    SDL_ShowCursor(SDL_ENABLE);
    FInitialized = false;
    FLost = false;
    FUpdating = false;
}

void TDXDraw::FirstShowing() {
    if (AutoInitialize && !FEverInitialized) Initialize();
}

// --- Lost surfaces --------------------------------------------------------------------------

bool TDXDraw::WindowShowable() const {
    if (!FDevice->Window) return false;
    return (SDL_GetWindowFlags(FDevice->Window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

void TDXDraw::SurfacesLost(bool deviceLost) {
    if (!FInitialized) return;
    FLost = true;
    FDeviceLost = FDeviceLost || deviceLost;
}

void TDXDraw::Restore() {
    if (!WindowShowable()) return; // still away: not recoverable yet
    TDevice& device = *FDevice;
    FUpdating = true;
    if (FDeviceLost || !device.Renderer) {
        device.DestroyRenderer();
        try {
            device.CreateRenderer((Options & doWaitVBlank) != 0, SurfaceWidth, SurfaceHeight);
        } catch (const Exception&) {
            device.DestroyRenderer();
            FUpdating = false;
            return;
        }
        FDeviceLost = false;
    } else {
        device.DropScaled();
    }
    FSurface.Fill(0);
    device.Clear();
    Notify(dxntRestore);
    FLost = false;
    FUpdating = false;
}

bool TDXDraw::CanDraw() {
    if (!FInitialized || FUpdating) return false;
    if (FLost) Restore();
    return !FLost;
}

// --- Showing the back buffer ----------------------------------------------------------------

void TDXDraw::Flip() {
    if (!CanDraw()) return;
    Present();
    ++FFlipCount;
    if (DiagnosticsWanted()) FDevice->CountFrame();
}

void TDXDraw::Present() {
    FDevice->Present(FSurface.Pixels(), SurfaceWidth, SurfaceHeight);
}

void TDXDraw::WindowMessage(TWindowMessage message) {
    switch (message) {
    case TWindowMessage::SurfacesLost:
        SurfacesLost(false);
        break;
    case TWindowMessage::DeviceLost:
        SurfacesLost(true);
        break;
    case TWindowMessage::Minimized:
    case TWindowMessage::Hidden:
        if (FFullScreen) SurfacesLost(false);
        break;
    case TWindowMessage::Exposed:
        // The window system asks for the picture again: show the last frame once more.
        if (FInitialized && !FLost && !FUpdating) Present();
        break;
    }
}
