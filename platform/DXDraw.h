// The drawing area: a 320x240 RGB565 back buffer shown on the form's window, full screen or
// windowed. Full screen does not change the desktop's mode: the window covers the screen and
// the picture is scaled up with crisp, evenly sized pixels (nearest to a whole multiple, then
// linear to the final size), centred, black outside.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "Forms.h"
#include "Types.h"

// A 16-bit surface: the back buffer, or an image item's picture in the display's format.
class TDirectDrawSurface {
  public:
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    std::uint16_t* Pixels() { return FPixels.data(); }
    const std::uint16_t* Pixels() const { return FPixels.data(); }
    std::uint16_t Pixel(int x, int y) const {
        return FPixels[static_cast<std::size_t>(y) * FWidth + x];
    }
    bool Allocated() const { return !FPixels.empty(); }

    void SetSize(int width, int height);
    void Release();
    void Fill(std::uint16_t value);
    // Copies `source` of `from` with its top-left corner at (x, y), clipped to both surfaces
    // (every cut applies to both rectangles). Transparent: pixels equal to the source's colour
    // key are left out. False when nothing was drawn.
    bool Draw(int x, int y, const TRect& source, const TDirectDrawSurface& from, bool transparent);

    std::uint16_t ColorKey = 0;

  private:
    int FWidth = 0;
    int FHeight = 0;
    std::vector<std::uint16_t> FPixels;
};

// 24-bit colour to RGB565, by truncation.
inline std::uint16_t RGB565(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}
inline std::uint16_t ColorTo565(TColor color) {
    return RGB565(static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                  static_cast<std::uint8_t>(color >> 16));
}

using TDXDrawOptions = unsigned;
constexpr TDXDrawOptions doFullScreen = 1u << 0;
constexpr TDXDrawOptions doAllowReboot = 1u << 1;
constexpr TDXDrawOptions doWaitVBlank = 1u << 2;
constexpr TDXDrawOptions doCenter = 1u << 3;
constexpr TDXDrawOptions doStretch = 1u << 4;
constexpr TDXDrawOptions doFlip = 1u << 5;
constexpr TDXDrawOptions doDirectX7Mode = 1u << 6;
constexpr TDXDrawOptions doHardware = 1u << 7;

enum TAlign { alNone, alClient };

// Cursor values of the drawing area.
constexpr int crDefault = 0;
constexpr int crNone = -1;

// The display mode asked for in full screen.
struct TDXDrawDisplay {
    int Width = 640;
    int Height = 480;
    int BitCount = 8;
    bool FixedBitCount = true;
    bool FixedRatio = false;
    bool FixedSize = false;
};

enum TDXDrawNotifyType { dxntInitialize, dxntFinalize, dxntRestore, dxntDestroying };

class TDXDraw;

// Told when the display builds, rebuilds or drops its surfaces (the image lists).
class TDXDrawNotifyClient {
  public:
    virtual ~TDXDrawNotifyClient() = default;
    virtual void DXDrawNotify(TDXDraw& sender, TDXDrawNotifyType type) = 0;
};

class TDXDraw : public TComponent {
  public:
    explicit TDXDraw(TForm* owner);
    ~TDXDraw() override;

    TAlign Align = alNone;
    int SurfaceWidth = 320;
    int SurfaceHeight = 240;
    bool AutoSize = false;
    TDXDrawDisplay Display;
    bool AutoInitialize = true;
    TDXDrawOptions Options = doAllowReboot | doWaitVBlank;
    bool DoubleBuffered = false; // composing is always off-screen here

    int Cursor() const { return FCursor; }
    void SetCursor(int cursor);

    // Colour tables: kept for the 8-bit case; they change nothing on the 16-bit display.
    std::array<TRGBQuad, 256> ColorTable{};
    std::array<TRGBQuad, 256> DefColorTable{};
    void UpdatePalette();

    void Initialize();
    void Finalize();
    bool Initialized() const { return FInitialized; }
    // The readiness test: recovers lost surfaces first; true when a frame may be drawn now.
    bool CanDraw();
    TDirectDrawSurface& Surface() { return FSurface; }
    // Waits for the vertical blank (doWaitVBlank) and shows the back buffer, unchanged.
    void Flip();

    void RegisterNotify(TDXDrawNotifyClient* client);
    void UnregisterNotify(TDXDrawNotifyClient* client);

    // The display's surfaces are gone (the window system took them); CanDraw recovers.
    void SurfacesLost(bool deviceLost = false);
    bool IsLost() const { return FLost; }
    // Name of the SDL renderer in use, for messages and reports.
    const char* RendererName() const;
    // Number of frames shown since initialising.
    std::uint64_t FlipCount() const { return FFlipCount; }

    void WindowEvent(const SDL_Event& event) override;
    void FirstShowing() override;

  private:
    void Notify(TDXDrawNotifyType type);
    void CreateRenderer();
    void DestroyRenderer();
    void Present();
    void Restore();
    bool WindowShowable() const;

    SDL_Window* FWindow = nullptr;
    SDL_Renderer* FRenderer = nullptr;
    SDL_Texture* FTexture = nullptr; // the back buffer's copy on the GPU
    SDL_Texture* FScaled = nullptr;  // the whole-multiple enlargement
    int FScale = 0;                  // its multiple
    TDirectDrawSurface FSurface;
    std::vector<TDXDrawNotifyClient*> FClients;
    int FCursor = crDefault;
    bool FInitialized = false;
    bool FUpdating = false;
    bool FLost = false;
    bool FDeviceLost = false;
    bool FEverInitialized = false;
    bool FFullScreen = false;
    std::uint64_t FFlipCount = 0;
};
