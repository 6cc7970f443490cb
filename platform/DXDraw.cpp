#include "DXDraw.h"

#include <algorithm>
#include <new>

#include "Blit.h"
#include "SysUtils.h"
#include "Video.h"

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

// The SDL objects behind the display: the window, its renderer, the back buffer's copy on the
// GPU and the whole-multiple enlargement the picture is scaled through.
struct TDXDraw::TDevice {
    SDL_Window* Window = nullptr;
    SDL_Renderer* Renderer = nullptr;
    SDL_Texture* Texture = nullptr;
    SDL_Texture* Scaled = nullptr;
    int Scale = 0; // the enlargement's multiple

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
    // The largest rectangle of the picture's shape that fits the output, centred.
    SDL_Rect Target(int width, int height) const;
    // The picture enlarged by nearest neighbour to the smallest whole multiple covering
    // `target`, for the linear step down to it; the picture itself where the multiple fits
    // exactly or the renderer cannot draw into a texture.
    SDL_Texture* Enlarged(const SDL_Rect& target, int width, int height);
};

void TDXDraw::TDevice::CreateRenderer(bool vsync, int width, int height) {
    const Uint32 sync = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_ACCELERATED | sync);
    if (!Renderer) Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_SOFTWARE);
    if (!Renderer) CannotInitialize("SDL renderer");
    Texture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                width, height);
    if (!Texture) throw EDirectDrawError(Format("%s cannot be made", "Primary Surface"));
    SDL_SetTextureScaleMode(Texture, SDL_ScaleModeNearest);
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
    }
    if (!Scaled || SDL_SetRenderTarget(Renderer, Scaled) != 0) return Texture;
    SDL_RenderCopy(Renderer, Texture, nullptr, nullptr);
    SDL_SetRenderTarget(Renderer, nullptr);
    return Scaled;
}

void TDXDraw::TDevice::Present(const std::uint16_t* pixels, int width, int height) {
    SDL_UpdateTexture(Texture, nullptr, pixels, width * 2);
    const SDL_Rect target = Target(width, height);
    SDL_Texture* picture = Enlarged(target, width, height);
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, picture, nullptr, &target);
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
    FDevice->Window = WindowOf(Owner()->Handle(FFullScreen));
}

void TDXDraw::SetWindowMode() {
    SDL_Window* window = FDevice->Window;
    if (!FFullScreen) {
        SDL_SetWindowFullscreen(window, 0);
        SDL_SetWindowSize(window, Owner()->ClientWidth(), Owner()->ClientHeight());
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        return;
    }
    // Cover the screen with a borderless window first: where no window manager honours the
    // full-screen request (a bare X server), the window still covers it.
    SDL_Rect bounds{};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
    SDL_SetWindowBordered(window, SDL_FALSE);
    if (SDL_GetDisplayBounds(display, &bounds) == 0) {
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
        SDL_SetWindowSize(window, bounds.w, bounds.h);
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
