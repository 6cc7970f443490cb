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
// Main-thread time spent in turns that ran ticks, presenting included, and those ticks.
double BusyMs = 0.0;
std::int32_t BusyTicks = 0;
// The loop's account of time since the start: every millisecond that passed was handed to the
// timer (16 per turn), given up (a gap, or past the backlog's cap) or still waits.
struct TTimeAccount {
    double Elapsed = 0.0, Handed = 0.0, GivenUp = 0.0;
} Account;
// For the page: elapsed, handed, given up, waiting, main-thread milliseconds per tick.
double Figures[5];

std::uint32_t GameClock() {
    return GameMs;
}

void Stop() {
    emscripten_cancel_main_loop();
    Running = false;
    Application.DestroyForms(); // the form's OnDestroy stops the music
    Application.ClearTerminated();
    EM_ASM({ Module.vortaneStopped(); });
}

// One tick due: the clock moves on by the interval and the toolkit takes one turn, in which the
// timer finds the interval passed and fires.
void RunTick() {
    GameMs += static_cast<std::uint32_t>(kTickMs);
    Application.ProcessMessages(); // so the turn below is the idle pass
    Application.HandleMessage();
}

void Turn() {
    const double now = emscripten_get_now();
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

    const std::int32_t before = BusyTicks;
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
            BusyTicks += Intro.Ticks() - ticks;
        }
    }
    ShowPendingPicture();
    if (BusyTicks != before) BusyMs += emscripten_get_now() - now;
}

} // namespace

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
    BusyMs = 0.0;
    BusyTicks = 0;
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
    // 0 frames a second: on the browser's animation frames.
    emscripten_set_main_loop(Turn, 0, 0);
    return 1;
}

EMSCRIPTEN_KEEPALIVE int vortane_web_ticks() {
    return Intro.Ticks ? Intro.Ticks() : 0;
}

// The loop's figures since the start (Figures above), for the page's tests and benchmarks.
EMSCRIPTEN_KEEPALIVE const double* vortane_web_loop_figures() {
    Figures[0] = Account.Elapsed;
    Figures[1] = Account.Handed;
    Figures[2] = Account.GivenUp;
    Figures[3] = BacklogMs;
    Figures[4] = BusyTicks > 0 ? BusyMs / BusyTicks : 0.0;
    return Figures;
}

} // extern "C"
