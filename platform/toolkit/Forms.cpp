/*
 * Creates a form's window on demand, passes its messages to the components in the order they were
 * added, and runs the creation and destruction handlers. Exceptions from those two handlers that
 * derive from std::exception are shown, not passed on.
 */
#include "toolkit/Forms.h"

#include "toolkit/Application.h"
#include "toolkit/SysUtils.h"
#include "toolkit/WindowSystem.h"

TComponent::TComponent(TForm* owner) : FOwner(owner) {}

TForm::TForm(const TFormDescription& description) : FDescription(description) {}

TForm::~TForm() {
    // Components go one by one from the back while the window still exists; a vector's own
    // destructor promises no order.
    while (!FComponents.empty())
        FComponents.pop_back();
    if (FWindow) WsDestroyWindow(FWindow);
}

HWND TForm::Handle(bool fullScreen, bool openGL) {
    if (!FWindow) FWindow = WsCreateWindow(FDescription, fullScreen, openGL);
    return FWindow;
}

void TForm::SetBorderStyle(TBorderStyle style) {
    FDescription.BorderStyle = style;
    if (FWindow) WsSetBorderStyle(FWindow, style);
}

void TForm::Show() {
    WsShowWindow(Handle());
    FVisible = true;
    if (!FShownOnce) {
        // Set first, so a Show from within FirstShowing does not start the loop again.
        FShownOnce = true;
        for (auto& component : FComponents)
            component->FirstShowing();
    }
}

void TForm::Hide() {
    if (FWindow) WsHideWindow(FWindow);
    FVisible = false;
}

void TForm::Close() {
    if (Application.MainForm() == this)
        Application.Terminate();
    else
        Hide();
}

void TForm::AfterConstruction() {
    if (!OnCreate) return;
    try {
        OnCreate(this);
    } catch (const std::exception& error) {
        Application.ShowException(error);
    }
}

void TForm::BeforeDestruction() {
    if (FDestroying) return;
    Hide();
    TearDownWithoutWindow();
}

void TForm::TearDownWithoutWindow() {
    if (FDestroying) return;
    // Set before the handler runs, so OnDestroy is called at most once even if it leads back here;
    // a later BeforeDestruction then skips Hide too.
    FDestroying = true;
    FVisible = false;
    if (!OnDestroy) return;
    try {
        OnDestroy(this);
    } catch (const std::exception& error) {
        Application.ShowException(error);
    }
}

void TForm::KeyDown(std::uint16_t& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TForm::Perform(TWindowMessage message) {
    for (auto& component : FComponents)
        component->WindowMessage(message);
}
