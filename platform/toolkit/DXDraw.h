// The drawing area: a 320x240 RGB565 back buffer shown on the form's window, full screen or
// windowed. Full screen does not change the desktop's mode: the window covers the screen and
// the picture is scaled up with crisp, evenly sized pixels (nearest to a whole multiple, then
// linear to the final size), centred, black outside.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pixels/PresentPath.h"
#include "toolkit/Forms.h"
#include "toolkit/Types.h"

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
// A window of its own covering the screen, the picture scaled to it.
constexpr TDXDrawOptions doFullScreen = 1u << 0;
// Every flip waits for the vertical blank.
constexpr TDXDrawOptions doWaitVBlank = 1u << 1;
// The toolkit's options for the reboot keys, its interface version and a 3D device: accepted,
// no effect here.
constexpr TDXDrawOptions doAllowReboot = 1u << 2;
constexpr TDXDrawOptions doDirectX7Mode = 1u << 3;
constexpr TDXDrawOptions doHardware = 1u << 4;

enum TAlign { alNone, alClient };

// Cursor values of the drawing area.
constexpr int crDefault = 0;
constexpr int crNone = -1;

// The display mode asked for in full screen. The desktop's mode is never changed here: the
// size only names the mode in an error, and the Fixed* rules for choosing another mode have no
// effect.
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

    int SurfaceWidth = 320;
    int SurfaceHeight = 240;
    TDXDrawDisplay Display;
    // Without an earlier Initialize, the form's first showing initialises the display.
    bool AutoInitialize = true;
    TDXDrawOptions Options = doAllowReboot | doWaitVBlank;

    // Kept as the toolkit has them; no effect here. The area always fills its window, the back
    // buffer keeps its size, and composing is off-screen.
    TAlign Align = alNone;
    bool AutoSize = false;
    bool DoubleBuffered = false;

    // The pointer over the drawing area: crDefault or crNone.
    int Cursor() const { return FCursor; }
    void SetCursor(int cursor);

    // Opens the display under the current options, creates the back buffer (black), clears
    // the screen and has the image lists build their surfaces. Raises EDirectDrawError.
    void Initialize();
    // Drops the surfaces and releases the display; nothing when not initialised.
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
    // How the picture reaches the screen, chosen for the machine when the display starts.
    TPresentPath PresentPath() const;
    // Number of frames shown since the display was created.
    std::uint64_t FlipCount() const { return FFlipCount; }

    void WindowMessage(TWindowMessage message) override;
    void FirstShowing() override;

  private:
    struct TDevice; // the device that shows the back buffer (Presenter.h), and frame counts

    void Notify(TDXDrawNotifyType type);
    void ApplyCursor() const;
    // Steps of Initialize, each raising EDirectDrawError; the renderer's are the device's.
    void OpenWindow();
    void SetWindowMode();
    void CreateBackBuffer();
    void Present();
    void Restore();
    bool WindowShowable() const;

    std::unique_ptr<TDevice> FDevice;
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
