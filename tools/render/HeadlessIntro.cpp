#include "HeadlessIntro.h"

#include <cstdio>

#include "MainUnit.h"
#include "sys/Signals.h"
#include "toolkit/Application.h"
#include "toolkit/SysUtils.h"

HeadlessIntro::HeadlessIntro(void (*onStop)(int)) {
    Application.OnException = [this](const std::exception& error) {
        std::fprintf(stderr, "vortane-render: %s\n", ErrorBoxText(error.what()).c_str());
        FFailed = true;
    };
    {
        // The application installs its own quit handlers, which would close it and start the
        // close's time limit; a stop meanwhile waits for the tool's handlers to take it.
        const TQuitSignalsHeld held;
        Application.Initialize();
        Application.Title = "Vortane";
        Application.CreateForm(frmMain);
        if (onStop != nullptr) CatchQuitSignals(onStop);
    }
    if (FFailed || !frmMain->dxTimer->Enabled()) {
        std::fprintf(stderr, "vortane-render: the intro did not start\n");
        FFailed = true;
    }
}

HeadlessIntro::~HeadlessIntro() {
    Application.DestroyForms();
    // The handler holds this object, which is going.
    Application.OnException = nullptr;
}

bool HeadlessIntro::NextTick() {
    const std::int32_t before = FrameCount;
    for (int idle = 0; idle <= 1000; ++idle) {
        frmMain->dxTimerTimer(frmMain->dxTimer, 1);
        if (FrameCount != before) return true;
    }
    std::fprintf(stderr, "vortane-render: the display never became ready\n");
    return false;
}

const TDirectDrawSurface& HeadlessIntro::BackBuffer() const {
    return frmMain->dxDraw->Surface();
}
