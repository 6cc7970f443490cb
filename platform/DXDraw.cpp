#include "DXDraw.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "Blit.h"
#include "SysUtils.h"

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
    // 64-bit arithmetic: positions far off the surface must not overflow.
    long long sx = source.Left, sy = source.Top;
    long long w = source.Width(), h = source.Height();
    long long dx = x, dy = y;
    // A start below zero cuts the rectangle and moves the other one's start along with it.
    const auto cut = [](long long& start, long long& other, long long& length) {
        if (start >= 0) return;
        other -= start;
        length += start;
        start = 0;
    };
    // Each cut applies to both rectangles: first against the source picture...
    cut(sx, dx, w);
    cut(sy, dy, h);
    w = std::min(w, from.FWidth - sx);
    h = std::min(h, from.FHeight - sy);
    // ...then against this surface.
    cut(dx, sx, w);
    cut(dy, sy, h);
    w = std::min(w, FWidth - dx);
    h = std::min(h, FHeight - dy);
    if (w <= 0 || h <= 0) return false;
    std::uint16_t* to = FPixels.data() + dy * FWidth + dx;
    const std::uint16_t* src = from.FPixels.data() + sy * from.FWidth + sx;
    if (transparent)
        BlitKeyed16(to, FWidth, src, from.FWidth, static_cast<int>(w), static_cast<int>(h),
                    from.ColorKey);
    else
        BlitOpaque16(to, FWidth, src, from.FWidth, static_cast<int>(w), static_cast<int>(h));
    return true;
}

// --- TDXDraw --------------------------------------------------------------------------------

TDXDraw::TDXDraw(TForm* owner) : TComponent(owner) {}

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
    if (FInitialized) SDL_ShowCursor(FCursor == crNone ? SDL_DISABLE : SDL_ENABLE);
}

void TDXDraw::UpdatePalette() {
    // The 16-bit display has no palette to apply; the tables are kept as they were set.
}

const char* TDXDraw::RendererName() const {
    SDL_RendererInfo info;
    if (FRenderer && SDL_GetRendererInfo(FRenderer, &info) == 0) return info.name;
    return "none";
}

void TDXDraw::CreateRenderer() {
    const Uint32 vsync = (Options & doWaitVBlank) ? SDL_RENDERER_PRESENTVSYNC : 0;
    FRenderer = SDL_CreateRenderer(FWindow, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (!FRenderer) FRenderer = SDL_CreateRenderer(FWindow, -1, SDL_RENDERER_SOFTWARE);
    if (!FRenderer) {
        const std::string what = Format("SDL renderer (%s)", SDL_GetError());
        throw EDirectDrawError(Format("%s cannot be initialized", what.c_str()));
    }
    FTexture = SDL_CreateTexture(FRenderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                 SurfaceWidth, SurfaceHeight);
    if (!FTexture) throw EDirectDrawError(Format("%s cannot be made", "Primary Surface"));
    SDL_SetTextureScaleMode(FTexture, SDL_ScaleModeNearest);
}

void TDXDraw::DestroyRenderer() {
    if (FScaled) SDL_DestroyTexture(FScaled);
    if (FTexture) SDL_DestroyTexture(FTexture);
    if (FRenderer) SDL_DestroyRenderer(FRenderer);
    FScaled = nullptr;
    FTexture = nullptr;
    FRenderer = nullptr;
    FScale = 0;
}

void TDXDraw::Initialize() {
    if (FInitialized) Finalize();
    FUpdating = true;
    FEverInitialized = true;
    try {
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            const std::string what = Format("SDL video (%s)", SDL_GetError());
            throw EDirectDrawError(Format("%s cannot be initialized", what.c_str()));
        }
        FFullScreen = (Options & doFullScreen) != 0;
        try {
            FWindow = Owner()->Handle(FFullScreen);
        } catch (const Exception& error) {
            const std::string what =
                Format("SDL video driver %s (%s)", SDL_GetCurrentVideoDriver(), error.what());
            throw EDirectDrawError(Format("%s cannot be initialized", what.c_str()));
        }
        if (FFullScreen) {
            // Cover the screen with a borderless window first: where no window manager honours
            // the full-screen request (a bare X server), the window still covers it.
            SDL_Rect bounds{};
            const int display = std::max(0, SDL_GetWindowDisplayIndex(FWindow));
            SDL_SetWindowBordered(FWindow, SDL_FALSE);
            if (SDL_GetDisplayBounds(display, &bounds) == 0) {
                SDL_SetWindowPosition(FWindow, bounds.x, bounds.y);
                SDL_SetWindowSize(FWindow, bounds.w, bounds.h);
            }
            if (SDL_SetWindowFullscreen(FWindow, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
                throw EDirectDrawError(Format("Display mode cannot be changed (%dx%d %dbit)",
                                              Display.Width, Display.Height, Display.BitCount));
        } else {
            SDL_SetWindowFullscreen(FWindow, 0);
            SDL_SetWindowSize(FWindow, Owner()->ClientWidth(), Owner()->ClientHeight());
            SDL_SetWindowPosition(FWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        Owner()->Show();
        CreateRenderer();
        try {
            FSurface.SetSize(SurfaceWidth, SurfaceHeight);
        } catch (const std::bad_alloc&) {
            throw EDirectDrawError(Format("%s cannot be made", "Surface"));
        }
        SDL_SetRenderDrawColor(FRenderer, 0, 0, 0, 255);
        SDL_RenderClear(FRenderer);
        SDL_RenderPresent(FRenderer);
    } catch (...) {
        DestroyRenderer();
        FSurface.Release();
        FUpdating = false;
        throw;
    }
    SDL_ShowCursor(FCursor == crNone ? SDL_DISABLE : SDL_ENABLE);
    FInitialized = true;
    FLost = false;
    FDeviceLost = false;
    FUpdating = false;
    Notify(dxntInitialize);
}

void TDXDraw::Finalize() {
    if (!FInitialized) return;
    FUpdating = true;
    Notify(dxntFinalize);
    DestroyRenderer();
    FSurface.Release();
    if (FFullScreen && FWindow) SDL_SetWindowFullscreen(FWindow, 0);
    SDL_ShowCursor(SDL_ENABLE);
    FInitialized = false;
    FLost = false;
    FUpdating = false;
}

void TDXDraw::FirstShowing() {
    if (AutoInitialize && !FEverInitialized) Initialize();
}

bool TDXDraw::WindowShowable() const {
    if (!FWindow) return false;
    return (SDL_GetWindowFlags(FWindow) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

void TDXDraw::SurfacesLost(bool deviceLost) {
    if (!FInitialized) return;
    FLost = true;
    FDeviceLost = FDeviceLost || deviceLost;
}

void TDXDraw::Restore() {
    if (!WindowShowable()) return; // still away: not recoverable yet
    FUpdating = true;
    if (FDeviceLost || !FRenderer) {
        DestroyRenderer();
        try {
            CreateRenderer();
        } catch (const Exception&) {
            DestroyRenderer();
            FUpdating = false;
            return;
        }
        FDeviceLost = false;
    } else if (FScaled) {
        SDL_DestroyTexture(FScaled); // render targets lose their contents
        FScaled = nullptr;
        FScale = 0;
    }
    FSurface.Fill(0);
    SDL_SetRenderDrawColor(FRenderer, 0, 0, 0, 255);
    SDL_RenderClear(FRenderer);
    SDL_RenderPresent(FRenderer);
    Notify(dxntRestore);
    FLost = false;
    FUpdating = false;
}

bool TDXDraw::CanDraw() {
    if (!FInitialized || FUpdating) return false;
    if (FLost) Restore();
    return !FLost;
}

void TDXDraw::Flip() {
    if (!CanDraw()) return;
    Present();
    ++FFlipCount;
}

void TDXDraw::Present() {
    SDL_UpdateTexture(FTexture, nullptr, FSurface.Pixels(), SurfaceWidth * 2);
    int outW = 0;
    int outH = 0;
    SDL_GetRendererOutputSize(FRenderer, &outW, &outH);
    // The largest rectangle of the back buffer's shape that fits, centred.
    int w = outW;
    int h = outW * SurfaceHeight / SurfaceWidth;
    if (h > outH) {
        h = outH;
        w = outH * SurfaceWidth / SurfaceHeight;
    }
    const SDL_Rect target{(outW - w) / 2, (outH - h) / 2, w, h};
    // Nearest to the smallest whole multiple that covers the target, then linear down to it:
    // evenly sized pixels with soft edges only where a fraction must be spread.
    const int scale = std::max(
        {1, (w + SurfaceWidth - 1) / SurfaceWidth, (h + SurfaceHeight - 1) / SurfaceHeight});
    const bool exact = scale * SurfaceWidth == w && scale * SurfaceHeight == h;
    SDL_Texture* picture = FTexture;
    if (!exact && SDL_RenderTargetSupported(FRenderer)) {
        if (FScale != scale || !FScaled) {
            if (FScaled) SDL_DestroyTexture(FScaled);
            FScaled =
                SDL_CreateTexture(FRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                  scale * SurfaceWidth, scale * SurfaceHeight);
            FScale = scale;
            if (FScaled) SDL_SetTextureScaleMode(FScaled, SDL_ScaleModeLinear);
        }
        if (FScaled && SDL_SetRenderTarget(FRenderer, FScaled) == 0) {
            SDL_RenderCopy(FRenderer, FTexture, nullptr, nullptr);
            SDL_SetRenderTarget(FRenderer, nullptr);
            picture = FScaled;
        }
    }
    SDL_SetRenderDrawColor(FRenderer, 0, 0, 0, 255);
    SDL_RenderClear(FRenderer);
    SDL_RenderCopy(FRenderer, picture, nullptr, &target);
    SDL_RenderPresent(FRenderer);
}

void TDXDraw::WindowEvent(const SDL_Event& event) {
    if (event.type == SDL_RENDER_TARGETS_RESET) {
        SurfacesLost(false);
        return;
    }
    if (event.type == SDL_RENDER_DEVICE_RESET) {
        SurfacesLost(true);
        return;
    }
    if (event.type != SDL_WINDOWEVENT) return;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        if (FFullScreen) SurfacesLost(false);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        // The window system asks for the picture again: show the last frame once more.
        if (FInitialized && !FLost && !FUpdating) Present();
        break;
    default:
        break;
    }
}
