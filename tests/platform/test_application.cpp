// The application object: the error box's text and where it goes, key dispatch to the window,
// and how closing the main window ends the loop.
#include <SDL.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sdl/Video.h"
#include "support/TestFiles.h"
#include "toolkit/Application.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

namespace {

// Only the last byte decides, compared as an unsigned value: '/' is 0x2F, one above '.' at 0x2E,
// so "path/" gains a stop, while ')' at 0x29 does not. An empty message stays empty.
TEST(ErrorBoxText, AddsAFullStopOnlyAfterCharactersAboveTheFullStop) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Stream-Write-Fehler", "Stream-Write-Fehler."},
        {"ends with a stop.", "ends with a stop."},
        {"", ""},
        {"really!", "really!"},         // '!' sorts below '.'
        {"(bracketed)", "(bracketed)"}, // ')' too
        {"a-", "a-"},                   // '-' too
        {"path/", "path/."},            // '/' sorts just above '.'
        {"1024", "1024."},
        {"Gr\xC3\xB6\xC3\x9F\x65", "Gr\xC3\xB6\xC3\x9F\x65."},
        {"ends in \xC3\xB6", "ends in \xC3\xB6."}, // a byte above 127 counts as high
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(ErrorBox, GoesToStderrAndNeverBlocksOnTheHeadlessDriver) {
    // Application is shared by the tests here, so the handler is cleared first to let the message
    // take its default way to stderr.
    Application.OnException = nullptr;
    testing::internal::CaptureStderr();
    Application.ShowException(Exception("Datei /x/BassMod.DLL kann nicht erstellt werden"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Datei /x/BassMod.DLL kann nicht erstellt werden.\n");
}

TEST(ErrorBox, AnyErrorShownMakesTheExitStatusOne) {
    EXPECT_EQ(Application.ExitCode(), 0);
    std::vector<std::string> shown;
    Application.OnException = [&](const std::exception& e) { shown.push_back(e.what()); };
    Application.ShowException(Exception("display failed"));
    // The handler holds a reference to the local vector, so it must be gone before the test
    // returns.
    Application.OnException = nullptr;
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(Application.ExitCode(), 1);
}

// Records each key press with its shift state. Escape is recorded before it closes the form, so it
// shows up in the lists too.
class KeyForm : public TForm {
  public:
    KeyForm() : TForm(TFormDescription{}) {
        OnKeyDown = [this](TObject*, std::uint16_t& key, TShiftState shift) {
            keys.push_back(key);
            shifts.push_back(shift);
            if (key == VK_ESCAPE) Close();
        };
    }
    std::vector<std::uint16_t> keys;
    std::vector<TShiftState> shifts;
};

class LoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A terminated state left by an earlier test would let the checks for Terminated() pass
        // without any close.
        Application.ClearTerminated();
        Application.CreateForm(form);
        form->Handle();
    }
    void TearDown() override {
        Application.DestroyForms();
        Application.ClearTerminated();
    }
    // The event carries the form's window ID, which ties the key to that window. SDL_PushEvent
    // copies the event, so a local one is enough.
    void PushKey(SDL_Keycode sym, Uint16 mod) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = form->Handle();
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }
    // Set by CreateForm and released through DestroyForms; the fixture never deletes it.
    KeyForm* form = nullptr;
};

TEST_F(LoopTest, KeysReachTheWindowWithTheirModifiers) {
    PushKey(SDLK_a, KMOD_NONE);
    PushKey(SDLK_ESCAPE, KMOD_LSHIFT);
    PushKey(SDLK_ESCAPE, KMOD_LCTRL | KMOD_LALT);
    Application.ProcessMessages();
    // SDLK_a is the lower-case code 97 but arrives as 'A', 65. The first Escape already closes the
    // form, yet the second one queued behind it is still delivered in the same pass.
    EXPECT_EQ(form->keys, (std::vector<std::uint16_t>{'A', VK_ESCAPE, VK_ESCAPE}));
    EXPECT_EQ(form->shifts, (std::vector<TShiftState>{0, ssShift, ssCtrl | ssAlt}));
    EXPECT_TRUE(Application.Terminated());
}

TEST_F(LoopTest, ClosingTheMainWindowEndsTheLoopAndDestroysTheForms) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = form->Handle();
    SDL_PushEvent(&close);
    Application.Run(); // returns once the close arrives
    EXPECT_TRUE(Application.Terminated());
    // The forms are gone once Run returns, so the form pointer must not be used from here on.
    EXPECT_EQ(Application.MainForm(), nullptr);
}

// A quit event names no window. The passes are capped at three so that a request that goes
// unanswered fails the check below instead of looping forever.
TEST_F(LoopTest, AQuitRequestClosesTheMainWindow) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // SDL hands out events queued behind an earlier poll's marker on the next pass.
    for (int pass = 0; pass < 3 && !Application.Terminated(); ++pass)
        Application.ProcessMessages();
    EXPECT_TRUE(Application.Terminated());
}

TEST_F(LoopTest, FocusDecidesWhetherTheApplicationIsActive) {
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.windowID = form->Handle();
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&focus);
    // Each focus change is processed before the next is pushed, otherwise only the final state
    // could be observed.
    Application.ProcessMessages();
    EXPECT_FALSE(Application.Active());
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&focus);
    Application.ProcessMessages();
    EXPECT_TRUE(Application.Active());
}

} // namespace

namespace {

class ThrowingForm : public TForm {
  public:
    ThrowingForm() : TForm(TFormDescription{}) {
        OnDestroy = [](TObject*) { throw Exception("tear-down failed"); };
    }
};

// The error thrown by OnDestroy must reach OnException exactly once and not escape DestroyForms,
// and the main form must still be cleared afterwards.
TEST(TearDown, AnErrorWhileDestroyingIsShownAndTheTearDownGoesOn) {
    std::vector<std::string> shown;
    Application.OnException = [&](const std::exception& e) { shown.push_back(e.what()); };
    ThrowingForm* form = nullptr;
    Application.CreateForm(form);
    form->Handle();
    Application.DestroyForms();
    EXPECT_EQ(shown, (std::vector<std::string>{"tear-down failed"}));
    EXPECT_EQ(Application.MainForm(), nullptr);
    Application.OnException = nullptr;
}

TEST(Icon, TheRegisteredIconLoadsWithItsBlackSeeThrough) {
    static const std::vector<std::uint8_t> bytes = ReadBytes(SourcePath("assets/icon.bmp"));
    ASSERT_FALSE(bytes.empty());
    // Both objects are static and the bytes are declared first, so the buffer outlives the
    // registration that was given its pointer.
    static const TResourceRegistration icon("MAINICON", bytes.data(), bytes.size());
    Application.Initialize();
    SDL_Surface* loaded = ApplicationIcon();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->w, 32);
    EXPECT_EQ(loaded->h, 32);
    // Reading the pixels as one flat array relies on four bytes a pixel and rows of exactly 128
    // bytes without padding.
    const auto* pixels = static_cast<const Uint32*>(loaded->pixels);
    int clear = 0, solid = 0;
    for (int i = 0; i < 32 * 32; ++i)
        (pixels[i] >> 24 ? solid : clear)++;
    // The top byte of a pixel is taken as its alpha: 0xFF000000 gives 255 and counts as solid,
    // 0x00000000 counts as clear. Of the 1024 pixels, at least one must be clear and more than 100
    // solid.
    EXPECT_GT(clear, 0);
    EXPECT_GT(solid, 100);
}

} // namespace
