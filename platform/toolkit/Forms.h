// Windows and their components. A form is built from a description, owns its components and
// receives the events of its one window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Types.h"

class TForm;

// What the window system tells a form's components about their window.
enum class TWindowMessage {
    Hidden,       // no longer on screen
    Minimized,    // iconified
    Exposed,      // the window's contents must be shown again
    SurfacesLost, // the drawing surfaces lost their contents
    DeviceLost    // the drawing device itself is gone
};

// Something a form owns. Components hear the messages of their form's window.
class TComponent : public TObject {
  public:
    explicit TComponent(TForm* owner);
    ~TComponent() override = default;
    TForm* Owner() const { return FOwner; }
    std::string Name;

    virtual void WindowMessage(TWindowMessage) {}
    // The owner is being shown for the first time.
    virtual void FirstShowing() {}

  private:
    TForm* FOwner;
};

enum TBorderStyle { bsNone, bsSingle, bsSizeable };
using TBorderIcons = unsigned;
constexpr TBorderIcons biSystemMenu = 1;
constexpr TBorderIcons biMinimize = 2;
constexpr TBorderIcons biMaximize = 4;
enum TPosition { poDesigned, poScreenCenter };

// What a form is loaded with.
struct TFormDescription {
    std::string Caption;
    int ClientWidth = 320;
    int ClientHeight = 240;
    TBorderStyle BorderStyle = bsSizeable;
    TPosition Position = poDesigned;
    // Kept as the toolkit has them; no effect here: the window system draws the title bar's
    // buttons, and the drawing area covers the background.
    TBorderIcons BorderIcons = biSystemMenu | biMinimize | biMaximize;
    TColor Color = clBtnFace;
};

// The window system's handle of a window; 0 is none.
using HWND = std::uint32_t;

class TForm : public TObject {
  public:
    explicit TForm(const TFormDescription& description);
    ~TForm() override; // components go in reverse order of creation, then the window

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TKeyEvent OnKeyDown;

    const std::string& Caption() const { return FDescription.Caption; }
    int ClientWidth() const { return FDescription.ClientWidth; }
    int ClientHeight() const { return FDescription.ClientHeight; }
    TColor Color() const { return FDescription.Color; }
    TBorderStyle BorderStyle() const { return FDescription.BorderStyle; }
    void SetBorderStyle(TBorderStyle style);

    // Kept as the toolkit has it; no effect here, where painting is always composed off-screen.
    bool DoubleBuffered = false;

    // The window, created on first use. `fullScreen` makes a new window cover the screen.
    // Raises EDirectDrawError when there is no display to put it on.
    // `openGL` makes a new window ready for OpenGL drawing.
    HWND Handle(bool fullScreen = false, bool openGL = false);
    bool HandleAllocated() const { return FWindow != 0; }
    void Show();
    void Hide();
    bool Visible() const { return FVisible; }
    // Closing the main form ends the application.
    void Close();

    // Creation and destruction steps the application drives; errors are reported, not thrown.
    void AfterConstruction();
    void BeforeDestruction();
    // BeforeDestruction's OnDestroy, once, where the window is gone with its display.
    void TearDownWithoutWindow();

    // A message of this form's window, handed to every component.
    void Perform(TWindowMessage message);
    // A key pressed while this form's window has the keyboard.
    void PerformKeyDown(std::uint16_t key, TShiftState shift) { KeyDown(key, shift); }

    // Takes ownership of a component built for this form.
    template <class T> T* Own(std::unique_ptr<T> component) {
        T* raw = component.get();
        FComponents.push_back(std::move(component));
        return raw;
    }

  protected:
    virtual void KeyDown(std::uint16_t& key, TShiftState shift);

  private:
    TFormDescription FDescription;
    HWND FWindow = 0;
    bool FVisible = false;
    bool FShownOnce = false;
    bool FDestroying = false;
    std::vector<std::unique_ptr<TComponent>> FComponents;
};
