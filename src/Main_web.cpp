// Vortane in a web page: the program's entry block. The page starts the intro on the user's
// click and again after each Escape, each time from tick 1 as a new start of the program.
#include "Assets.h"
#include "MainUnit.h"
#include "toolkit/Application.h"
#include "web/BrowserLoop.h"

namespace {

void StartIntro() {
    // What the program starts with; the start-up itself sets the rest (sprites, scroller).
    FrameCount = 0;
    AngelFrame = 0;
    CharTick = 0;
    Application.CreateForm(frmMain);
}

std::int32_t IntroTicks() {
    return FrameCount;
}

} // namespace

int main() {
    Application.Initialize();
    Application.Title = "Vortane";
    RunInBrowser({StartIntro, IntroTicks});
    return 0;
}
