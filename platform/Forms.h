// Windows and their components. A form is built from a description, owns its components and
// receives the events of its one SDL window.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "Types.h"

class TForm;

// Something a form owns. Components hear the events of their form's window.
class TComponent : public TObject {
  public:
    explicit TComponent(TForm* owner);
    ~TComponent() override = default;
    TForm* Owner() const { return FOwner; }
    std::string Name;

    // An event of the owner's window (SDL_WINDOWEVENT, render resets).
    virtual void WindowEvent(const SDL_Event&) {}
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
    TBorderIcons BorderIcons = biSystemMenu | biMinimize | biMaximize;
    TPosition Position = poDesigned;
    TColor Color = clBtnFace;
};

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
    bool DoubleBuffered = false; // painting is always composed off-screen here

    // The window, created on first use. `fullScreen` makes a new window cover the screen.
    SDL_Window* Handle(bool fullScreen = false);
    bool HandleAllocated() const { return FWindow != nullptr; }
    void Show();
    void Hide();
    bool Visible() const { return FVisible; }
    // Closing the main form ends the application.
    void Close();

    // Creation and destruction steps the application drives; errors are reported, not thrown.
    void AfterConstruction();
    void BeforeDestruction();

    // Window and key events of this form's window.
    void Dispatch(const SDL_Event& event);
    std::uint32_t WindowID() const;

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
    SDL_Window* FWindow = nullptr;
    bool FVisible = false;
    bool FShownOnce = false;
    bool FDestroying = false;
    std::vector<std::unique_ptr<TComponent>> FComponents;
};
