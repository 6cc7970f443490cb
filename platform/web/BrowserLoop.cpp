#include "web/BrowserLoop.h"

#include <emscripten.h>

#include <cstdint>
#include <exception>

#include "sys/Clock.h"
#include "toolkit/Application.h"
#include "toolkit/Forms.h"
#include "web/WebCanvas.h"

namespace {

constexpr double kTickMs = 16.0; // the intro's timer interval
// At most this many ticks catch up in one animation frame.
constexpr int kMaxBacklog = 3;
// A longer gap between animation frames means the page was not drawn (a hidden tab, a stall):
// time starts afresh rather than being made up.
constexpr double kGapMs = 100.0;

TBrowserIntro Intro{};
bool Running = false;
double LastFrameMs = 0.0;
double BacklogMs = 0.0;
// The timer's clock: it advances 16 ms per tick due, so the timer fires exactly once per turn
// the loop gives it, whatever the frame rate.
std::uint32_t GameMs = 0;
// Test-only: stop ticking at this tick (0: never).
std::int32_t FreezeAt = 0;
// The loop's account of time since the start: every millisecond that passed was handed to the
// timer (16 per turn), given up (a gap, or past the backlog's cap) or still waits.
struct TTimeAccount {
    double Elapsed = 0.0, Handed = 0.0, GivenUp = 0.0;
} Account;
// For the page: elapsed, handed, given up and waiting.
double Figures[4];

std::uint32_t GameClock() {
    return GameMs;
}

// Returns no ticks run, for the turn that ends with it.
int Stop() {
    EM_ASM({ Module.vortaneLoop.stop(); });
    Running = false;
    Application.DestroyForms(); // the form's OnDestroy stops the music
    Application.ClearTerminated();
    EM_ASM({ Module.vortaneStopped(); });
    return 0;
}

// One tick due: the clock moves on by the interval and the toolkit takes one turn, in which the
// timer finds the interval passed and fires.
void RunTick() {
    GameMs += static_cast<std::uint32_t>(kTickMs);
    Application.ProcessMessages(); // so the turn below is the idle pass
    Application.HandleMessage();
}

} // namespace

extern "C" {

// One animation frame (page.js's loop) at `now`, the page's clock in milliseconds: the ticks
// due, then the picture. Returns the ticks it ran (none when frozen), for the page's figures of
// main-thread time per tick. The page reads its clock itself: one call out of the program
// fewer per frame.
EMSCRIPTEN_KEEPALIVE int vortane_web_turn(double now) {
    if (!Running) return 0;
    double elapsed = now - LastFrameMs;
    LastFrameMs = now;
    if (elapsed < 0.0) elapsed = 0.0;
    Account.Elapsed += elapsed;
    if (elapsed > kGapMs) {
        Account.GivenUp += elapsed;
        elapsed = 0.0;
    }

    Application.ProcessMessages(); // keys and visibility
    if (Application.Terminated()) return Stop();

    int ran = 0;
    if (FreezeAt > 0) {
        // As fast as it goes up to the frozen tick, then never again.
        for (int guard = 0; guard < 20000 && Intro.Ticks() < FreezeAt; ++guard) {
            RunTick();
            if (Application.Terminated()) return Stop();
        }
        Account.GivenUp += BacklogMs + elapsed;
        BacklogMs = 0.0;
    } else {
        BacklogMs += elapsed;
        if (BacklogMs > kMaxBacklog * kTickMs) {
            Account.GivenUp += BacklogMs - kMaxBacklog * kTickMs;
            BacklogMs = kMaxBacklog * kTickMs;
        }
        while (BacklogMs >= kTickMs) {
            BacklogMs -= kTickMs;
            Account.Handed += kTickMs;
            const std::int32_t ticks = Intro.Ticks();
            RunTick();
            if (Application.Terminated()) return Stop();
            ran += Intro.Ticks() - ticks;
        }
    }
    ShowPendingPicture();
    return ran;
}

} // extern "C"

void RunInBrowser(const TBrowserIntro& intro) {
    Intro = intro;
    SetClockSource(GameClock);
    EM_ASM({ Module.vortaneReady(); });
}

extern "C" {

// The user's click: the intro from its first tick. freezeAt > 0 (tests) stops it at that tick.
EMSCRIPTEN_KEEPALIVE int vortane_web_start(int freezeAt) {
    if (Running) return 0;
    FreezeAt = freezeAt;
    BacklogMs = 0.0;
    Account = {};
    Intro.Start();
    if (Application.MainForm() != nullptr && !Application.Terminated()) {
        try {
            Application.MainForm()->Show();
        } catch (const std::exception& error) {
            Application.ShowException(error);
        }
    }
    Running = true;
    LastFrameMs = emscripten_get_now();
    EM_ASM({ Module.vortaneLoop.start(); });
    return 1;
}

EMSCRIPTEN_KEEPALIVE int vortane_web_ticks() {
    return Intro.Ticks ? Intro.Ticks() : 0;
}

// The loop's account of time since the start (Figures above), for the page's tests.
EMSCRIPTEN_KEEPALIVE const double* vortane_web_loop_figures() {
    Figures[0] = Account.Elapsed;
    Figures[1] = Account.Handed;
    Figures[2] = Account.GivenUp;
    Figures[3] = BacklogMs;
    return Figures;
}

} // extern "C"
