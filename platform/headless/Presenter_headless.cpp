// The presenter of a program with no screen: the back buffer is the picture, and showing it
// does nothing. The frame sequencer runs exactly as on a screen.
#include "toolkit/Presenter.h"

#include "toolkit/WindowSystem.h"

struct TPresenter::TImpl {
    HWND Window = 0;
    bool Renderer = false;
    std::string Why = "no screen";
};

TPresenter::TPresenter() : F(std::make_unique<TImpl>()) {}
TPresenter::~TPresenter() = default;

bool TPresenter::PlanPath() {
    return false;
}

void TPresenter::Attach(HWND window) {
    F->Window = window;
}

bool TPresenter::SetWindowMode(bool, int, int, std::string&) {
    return true;
}

void TPresenter::LeaveFullScreen() {}

bool TPresenter::WindowShowable() const {
    return WsWindowShowable(F->Window);
}

void TPresenter::CreateRenderer(bool, int, int) {
    F->Renderer = true;
}

void TPresenter::DestroyRenderer() {
    F->Renderer = false;
}

bool TPresenter::HasRenderer() const {
    return F->Renderer;
}

void TPresenter::DropScaled() {}
void TPresenter::Clear() {}
void TPresenter::Present(const std::uint16_t*, int, int) {}

TPresentPath TPresenter::Path() const {
    return TPresentPath::Software;
}

const std::string& TPresenter::Why() const {
    return F->Why;
}
