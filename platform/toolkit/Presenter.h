// What the drawing area asks of the device that shows its back buffer: the way to the screen,
// the window's mode, and showing one picture. One file per device implements it, chosen at link
// time with WindowSystem.h: sdl/ shows it on a screen; headless/ shows nothing, so the back
// buffer is all there is. No window-system type passes through here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pixels/PresentPath.h"
#include "toolkit/Forms.h"

class TPresenter {
  public:
    TPresenter();
    ~TPresenter();
    TPresenter(const TPresenter&) = delete;
    TPresenter& operator=(const TPresenter&) = delete;

    // Chooses the way to the screen before the window is made; true when that window must be
    // made for OpenGL (the renderer would otherwise make it again).
    bool PlanPath();
    // The window the pictures go to.
    void Attach(HWND window);
    // Full screen: the borderless window covers the screen; else a width x height window,
    // centred. False, with the window system's reason, when it refuses full screen.
    bool SetWindowMode(bool fullScreen, int width, int height, std::string& reason);
    void LeaveFullScreen();
    // Whether the window can show a picture now.
    bool WindowShowable() const;

    // Makes what shows width x height pictures, waiting for the vertical blank with vsync.
    // Raises EDirectDrawError with the window system's reason.
    void CreateRenderer(bool vsync, int width, int height);
    void DestroyRenderer();
    bool HasRenderer() const;
    // Drawing targets lose their contents with the surfaces: made again on the next picture.
    void DropScaled();
    // Shows black everywhere.
    void Clear();
    // Shows a width x height RGB565 picture, scaled to fit and centred, black outside.
    void Present(const std::uint16_t* pixels, int width, int height);

    // The way chosen, final once the renderer is made, and why, for the diagnostic log.
    TPresentPath Path() const;
    const std::string& Why() const;

  private:
    struct TImpl; // the device's own objects
    std::unique_ptr<TImpl> F;
};
