/*
 * Keeps a 16-bit back buffer in memory and shows it through a TPresenter. Initialize opens the
 * window, sets the mode, then makes the renderer and the buffer; Finalize undoes this, and
 * registered clients are told of both. Window messages merely mark the surfaces lost, and the next
 * CanDraw tries to restore them before Flip presents. FUpdating is set while the device is being
 * changed, so that nothing draws on a half-made one.
 */
#include "toolkit/DXDraw.h"

#include <algorithm>
#include <new>

#include "pixels/Blit.h"
#include "sys/Diagnostics.h"
#include "toolkit/Presenter.h"
#include "toolkit/SysUtils.h"
#include "toolkit/WindowSystem.h"

// --- TDirectDrawSurface -------------------------------------------------------------------

void TDirectDrawSurface::SetSize(int width, int height) {
    // The sizes are set after the allocation, so they keep their old values if it throws.
    FPixels.assign(static_cast<std::size_t>(width) * height, 0);
    FWidth = width;
    FHeight = height;
}

void TDirectDrawSurface::Release() {
    // Swapping with an empty vector frees the memory, which clear() would keep.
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
    // What clipping cut from the source's left or top moves the target by as much: x = -10 with
    // source.Left 0 and part.Left 10 gives dx = 0. The sums are 64-bit, so extreme coordinates do
    // not overflow.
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

// The device behind the display (Presenter.h), and the frame counts for the diagnostic log.
struct TDXDraw::TDevice {
    TPresenter Presenter;
    bool Logged = false; // the path and the first frame, once per process

    // Frames shown and the time and processor time they took, for the diagnostic log.
    std::uint64_t Frames = 0;
    double FirstFrame = 0, FirstProcessor = 0, LastFrame = 0, LastProcessor = 0;
    void CountFrame();
    void ReportFrames();
};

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
    // The time runs from the first frame to the last, so N frames span N - 1 intervals: 101 frames
    // between 10 s and 12 s are reported as 100 in 2 s. A single frame has no interval to report.
    if (Frames > 1)
        Diagnose("%llu frames in %.3f s, %.3f s processor time",
                 static_cast<unsigned long long>(Frames - 1), LastFrame - FirstFrame,
                 LastProcessor - FirstProcessor);
    // Makes the next CountFrame take new starting times, so a later Initialize is measured on its
    // own.
    Frames = 0;
}

TDXDraw::TDXDraw(TForm* owner) : TComponent(owner), FDevice(std::make_unique<TDevice>()) {}

TDXDraw::~TDXDraw() {
    // Comes first so that clients hear dxntFinalize, if the display was up, before dxntDestroying.
    // FDevice is still there, as members are destroyed after this body.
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
    // Works on a copy, so a client may register or unregister from inside its notification. One
    // removed during the round is still called from the copy and must live until the round ends.
    const std::vector<TDXDrawNotifyClient*> clients = FClients;
    for (TDXDrawNotifyClient* client : clients)
        client->DXDrawNotify(*this, type);
}

void TDXDraw::SetCursor(int cursor) {
    FCursor = cursor;
    ApplyCursor();
}

// The pointer setting is the application's; it applies over our windows. It is kept whether or
// not the display comes up, and the window system resets it when video starts.
void TDXDraw::ApplyCursor() const {
    WsShowCursor(FCursor != crNone);
}

TPresentPath TDXDraw::PresentPath() const {
    return FDevice->Presenter.Path();
}

// --- Initialising and finalising ------------------------------------------------------------

void TDXDraw::Initialize() {
    if (FInitialized) Finalize();
    FUpdating = true;
    // Set before the attempt, so FirstShowing does not try again after a failure.
    FEverInitialized = true;
    try {
        OpenWindow();
        SetWindowMode();
        Owner()->Show();
        FDevice->Presenter.CreateRenderer((Options & doWaitVBlank) != 0, SurfaceWidth,
                                          SurfaceHeight);
        CreateBackBuffer();
        FDevice->Presenter.Clear();
        if (!FDevice->Logged) {
            FDevice->Logged = true;
            Diagnose("present path %s (%s)", PresentPathName(FDevice->Presenter.Path()),
                     FDevice->Presenter.Why().c_str());
            Diagnose("first frame at %.6f s", MonotonicSeconds());
        }
    } catch (...) {
        // FInitialized is still false here, so a later Finalize would return at once; the renderer
        // and buffer have to be released now.
        FDevice->Presenter.DestroyRenderer();
        FSurface.Release();
        ApplyCursor();
        FUpdating = false;
        throw;
    }
    ApplyCursor();
    FInitialized = true;
    FLost = false;
    FDeviceLost = false;
    // Cleared before the notification, so clients can already draw while handling dxntInitialize.
    FUpdating = false;
    Notify(dxntInitialize);
}

void TDXDraw::OpenWindow() {
    // Remembered from the moment of opening: Finalize and WindowMessage go by this, even if
    // Options changes meanwhile.
    FFullScreen = (Options & doFullScreen) != 0;
    // Made for OpenGL from the start when the GPU path is planned.
    const bool openGL = FDevice->Presenter.PlanPath();
    FDevice->Presenter.Attach(Owner()->Handle(FFullScreen, openGL));
}

void TDXDraw::SetWindowMode() {
    std::string reason;
    if (!FDevice->Presenter.SetWindowMode(FFullScreen, Owner()->ClientWidth(),
                                          Owner()->ClientHeight(), reason))
        throw EDirectDrawError(Format("Display mode cannot be changed (%dx%d %dbit: %s)",
                                      Display.Width, Display.Height, Display.BitCount,
                                      reason.c_str()));
}

void TDXDraw::CreateBackBuffer() {
    // Running out of memory is turned into the same exception type as a failed mode change.
    try {
        FSurface.SetSize(SurfaceWidth, SurfaceHeight);
    } catch (const std::bad_alloc&) {
        throw EDirectDrawError(Format("%s cannot be made", "Surface"));
    }
}

void TDXDraw::Finalize() {
    if (!FInitialized) return;
    FUpdating = true;
    // Clients are told while the renderer and buffer still exist, but FUpdating already makes
    // CanDraw refuse.
    Notify(dxntFinalize);
    FDevice->ReportFrames();
    FDevice->Presenter.DestroyRenderer();
    FSurface.Release();
    if (FFullScreen) FDevice->Presenter.LeaveFullScreen();
    WsShowCursor(true);
    FInitialized = false;
    FLost = false;
    FUpdating = false;
}

void TDXDraw::FirstShowing() {
    if (AutoInitialize && !FEverInitialized) Initialize();
}

// --- Lost surfaces --------------------------------------------------------------------------

bool TDXDraw::WindowShowable() const {
    return FDevice->Presenter.WindowShowable();
}

void TDXDraw::SurfacesLost(bool deviceLost) {
    if (!FInitialized) return;
    FLost = true;
    // A lost device stays noted until Restore has made a new renderer; a plain surface loss
    // reported afterwards does not weaken it.
    FDeviceLost = FDeviceLost || deviceLost;
}

// Each early return leaves FLost set, so the next CanDraw tries again. A renderer that cannot be
// made is therefore not an error here, just a frame not shown.
void TDXDraw::Restore() {
    if (!WindowShowable()) return; // still away: not recoverable yet
    TPresenter& device = FDevice->Presenter;
    FUpdating = true;
    if (FDeviceLost || !device.HasRenderer()) {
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
    // FUpdating is still set, so a client that calls Flip from this notification is refused
    // instead of starting a second Restore.
    Notify(dxntRestore);
    FLost = false;
    FUpdating = false;
}

// More than a query: it may rebuild the renderer and notify clients before it answers.
bool TDXDraw::CanDraw() {
    if (!FInitialized || FUpdating) return false;
    if (FLost) Restore();
    return !FLost;
}

// --- Showing the back buffer ----------------------------------------------------------------

void TDXDraw::Flip() {
    // A frame that cannot be shown is dropped and counts neither as a flip nor in the diagnostic
    // figures.
    if (!CanDraw()) return;
    Present();
    ++FFlipCount;
    if (DiagnosticsWanted()) FDevice->CountFrame();
}

void TDXDraw::Present() {
    FDevice->Presenter.Present(FSurface.Pixels(), SurfaceWidth, SurfaceHeight);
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
        // In a window, minimising or hiding leaves the surfaces valid, so nothing needs restoring.
        if (FFullScreen) SurfacesLost(false);
        break;
    // Calls Present directly, not Flip, so a repaint changes no frame count and starts no Restore.
    case TWindowMessage::Exposed:
        // The window system asks for the picture again: show the last frame once more.
        if (FInitialized && !FLost && !FUpdating) Present();
        break;
    }
}
