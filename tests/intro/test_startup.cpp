// Start-up, the frame sequencer's timing, keys, the full-screen switch and tear-down of the
// real intro window.
#include <fstream>

#include "Assets.h"
#include "IntroFixture.h"
#include "support/TestFiles.h"
#include "support/WindowProbe.h"
#include "toolkit/SysUtils.h"

namespace {

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

using Startup = IntroFixture;

TEST_F(Startup, BuildsTheSceneWritesThePayloadsAndTakesTheScreen) {
    Start();
    ASSERT_TRUE(shown.empty()) << shown.front();
    // Four stored pictures and 5 * 10 glyphs.
    EXPECT_EQ(frmMain->ImageList->Items.Count(), 54);
    for (int i = 0; i < 54; ++i)
        EXPECT_TRUE(frmMain->ImageList->Items[i].HasSurface()) << i;
    EXPECT_TRUE(frmMain->dxDraw->Initialized());
    EXPECT_TRUE(frmMain->dxDraw->Options & doFullScreen);
    EXPECT_TRUE(CoversScreen(*frmMain));
    EXPECT_FALSE(PointerShown());
    EXPECT_TRUE(frmMain->dxTimer->Enabled());
    EXPECT_EQ(frmMain->dxTimer->Interval, 16u);

    // TempDir() ends in a separator, so file names are appended to it directly.
    const auto lib = ReadBytes(TempDir() + "BassMod.DLL");
    const auto mod = ReadBytes(TempDir() + "Module.MOD");
    EXPECT_EQ(lib, std::vector<std::uint8_t>(LibraryImage, LibraryImage + LibraryImage_Size));
    EXPECT_EQ(mod, std::vector<std::uint8_t>(ModuleImage, ModuleImage + ModuleImage_Size));

    // The references are bound to the global records, so the loop reads what start-up left in
    // them. The logo is centred on the 320-pixel width: 47 + 226 + 47. Both angel records share
    // one rectangle and differ in their image. The bottom sprite ends at 192 + 50 = 242, so its
    // last two rows fall below a 240-row buffer.
    const struct {
        const TSpriteRec& rec;
        std::int32_t x, y, w, h, index;
    } sprites[] = {{LogoSprite, 47, 1, 226, 56, 0},
                   {AngelSprite1, 66, 50, 188, 148, 1},
                   {AngelSprite2, 66, 50, 188, 148, 2},
                   {BottomSprite, 0, 192, 286, 50, 3}};
    for (const auto& s : sprites) {
        EXPECT_EQ(s.rec.X, s.x);
        EXPECT_EQ(s.rec.Y, s.y);
        EXPECT_EQ(s.rec.Aux1, 2);
        EXPECT_EQ(s.rec.Width, s.w);
        EXPECT_EQ(s.rec.Height, s.h);
        EXPECT_EQ(s.rec.ImageIndex, s.index);
        EXPECT_EQ(s.rec.ColorR + s.rec.ColorG + s.rec.ColorB, 3 * 255);
    }
    // An opaque item copies its black pixels too, where a transparent one would leave the
    // background showing.
    EXPECT_FALSE(frmMain->ImageList->Items[3].Transparent);
}

// The two events are one tick apart: tick 100 starts the music without a flip, and tick 101 makes
// the first flip.
TEST_F(Startup, NothingIsShownBeforeTick101AndTheMusicStartsOnTick100) {
    Start();
    RunTo(99);
    EXPECT_EQ(frmMain->dxDraw->FlipCount(), 0u);
    EXPECT_FALSE(MusicActive);
    RunTo(100);
    EXPECT_TRUE(MusicActive);
    EXPECT_EQ(frmMain->dxDraw->FlipCount(), 0u);
    RunTo(101);
    EXPECT_EQ(frmMain->dxDraw->FlipCount(), 1u);
}

TEST_F(Startup, ATickOnWhichTheDisplayIsNotReadyIsNotCounted) {
    Start();
    RunTo(10);
    // The form is hidden before the surfaces are dropped, so the handler finds a display it cannot
    // draw on. Calling the handler directly gives exactly one tick. The count stays at 10 and goes
    // to 11 after Show, so the lost tick is not made up later.
    frmMain->Hide();
    frmMain->dxDraw->SurfacesLost();
    frmMain->dxTimerTimer(frmMain->dxTimer, 1);
    EXPECT_EQ(FrameCount, 10);
    frmMain->Show();
    frmMain->dxTimerTimer(frmMain->dxTimer, 1);
    EXPECT_EQ(FrameCount, 11);
}

TEST_F(Startup, TheFrameCounterStopsAtItsMaximumAndTheSceneGoesOn) {
    Start();
    RunTo(100);
    // Setting the counter skips the ticks in between, so the run to 100 comes first to get the
    // music started. The first of the three ticks reaches INT32_MAX; the other two would overflow
    // a signed counter, yet must leave it there and still flip.
    FrameCount = INT32_MAX - 1;
    const auto flips = frmMain->dxDraw->FlipCount();
    for (int i = 0; i < 3; ++i)
        frmMain->dxTimerTimer(frmMain->dxTimer, 1);
    EXPECT_EQ(FrameCount, INT32_MAX);
    EXPECT_EQ(frmMain->dxDraw->FlipCount(), flips + 3);
}

TEST_F(Startup, EscapeWithAnyModifierClosesAndOtherKeysDoNothing) {
    Start();
    const struct {
        std::uint16_t key;
        TShiftState shift;
        bool closes;
    } cases[] = {{'A', 0, false},           {13, 0, false},
                 {VK_ESCAPE, 0, true},      {VK_ESCAPE, ssShift, true},
                 {VK_ESCAPE, ssCtrl, true}, {VK_ESCAPE, ssAlt, true}};
    for (const auto& c : cases) {
        // The flag outlives a case, so without this an Escape case would make the ones after it
        // look closed.
        Application.ClearTerminated();
        std::uint16_t key = c.key;
        frmMain->FormKeyDown(frmMain, key, c.shift);
        EXPECT_EQ(Application.Terminated(), c.closes) << c.key << "/" << c.shift;
    }
}

TEST_F(Startup, ClosingAfterTheMusicStartedStopsItAndDeletesBothFiles) {
    Start();
    RunTo(150);
    ASSERT_TRUE(MusicActive);
    bool displayUpDuringDestroy = false;
    // The form's own handler is kept and called from the wrapper, because it does the tear-down
    // this test checks. The display is sampled before that call, while nothing has been released
    // by it. The lambda captures locals by reference, which is sound because DestroyForms runs it
    // within this scope.
    const TNotifyEvent destroy = frmMain->OnDestroy;
    frmMain->OnDestroy = [&](TObject* sender) {
        displayUpDuringDestroy = frmMain->dxDraw->Initialized() && !frmMain->Visible();
        destroy(sender);
    };
    Application.DestroyForms();
    EXPECT_TRUE(displayUpDuringDestroy); // hidden first, display still up while tearing down
    EXPECT_EQ(MusicLibHandle, nullptr);
    EXPECT_FALSE(Exists(TempDir() + "Module.MOD"));
    EXPECT_FALSE(Exists(TempDir() + "BassMod.DLL"));
}

// Tick 50 is short of the music's start on tick 100. Deleting the files therefore depends on the
// music having started, not just on closing.
TEST_F(Startup, ClosingBeforeTheMusicStartedLeavesBothFiles) {
    Start();
    RunTo(50);
    Application.DestroyForms();
    EXPECT_TRUE(Exists(TempDir() + "Module.MOD"));
    EXPECT_TRUE(Exists(TempDir() + "BassMod.DLL"));
}

TEST_F(Startup, ASecondSwitchReturnsToASizeableWindowWithThePointer) {
    Start();
    // Start has already switched to full screen once, so this call is the switch back. The last
    // glyph, item 53, must still have a surface in the new mode.
    ToggleFullScreen(*frmMain->dxDraw, *frmMain->dxTimer, *frmMain);
    EXPECT_FALSE(CoversScreen(*frmMain));
    EXPECT_EQ(frmMain->BorderStyle(), bsSizeable); // the headless driver keeps no border flags
    EXPECT_FALSE(frmMain->dxDraw->Options & doFullScreen);
    EXPECT_TRUE(PointerShown());
    EXPECT_TRUE(frmMain->dxTimer->Enabled());
    EXPECT_TRUE(frmMain->dxDraw->CanDraw());
    EXPECT_TRUE(frmMain->ImageList->Items[53].HasSurface());
}

TEST_F(Startup, APayloadThatCannotBeWrittenLeavesAnEmptySilentWindowThatEscapeCloses) {
    // A plain file where the temporary directory should be: nothing can be created under it.
    const std::string blocker = tmpRoot + "/not-a-directory";
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before Start tries to use the path as a directory.
    std::ofstream(blocker) << "x";
    setenv("TMPDIR", blocker.c_str(), 1);
    Start();
    ASSERT_EQ(shown.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // message's prefix.
    EXPECT_EQ(shown[0].rfind("Datei " + blocker, 0), 0u) << shown[0];
    EXPECT_NE(
        shown[0].find("BassMod.DLL kann nicht erstellt werden: " + blocker + ": Not a directory"),
        std::string::npos)
        << shown[0];
    EXPECT_FALSE(frmMain->dxTimer->Enabled());
    EXPECT_FALSE(frmMain->dxDraw->Initialized());
    EXPECT_EQ(LogoSprite.Width, 0); // the rest of start-up never ran

    // The loop shows the window, which initialises the display windowed; Escape ends it.
    PressEscape(*frmMain);
    // Escape is sent before Run so that the loop has something to end it. The window's state has
    // to be sampled in OnDestroy, which fires inside Run. This handler replaces the form's own one
    // instead of wrapping it, so it calls StopMusic itself.
    TfrmMain* form = frmMain;
    bool windowedAndBlack = false;
    form->OnDestroy = [&](TObject*) {
        windowedAndBlack = form->dxDraw->Initialized() && !(form->dxDraw->Options & doFullScreen) &&
                           form->dxDraw->Surface().Pixel(160, 120) == 0;
        StopMusic();
    };
    Application.Run();
    EXPECT_TRUE(windowedAndBlack);
    EXPECT_FALSE(MusicActive);
    EXPECT_EQ(shown.size(), 1u);
}

} // namespace

namespace {

TEST_F(Startup, ALibraryFileInUseCannotBeCreatedAnew) {
    Start();
    RunTo(100); // bound: this copy has the library file loaded
    ASSERT_NE(MusicLibHandle, nullptr);
    const std::string path = TempDir() + "BassMod.DLL";
    const std::uint8_t other[] = {1, 2, 3};
    try {
        SaveDataToFile(path, other, sizeof other);
        // Reached only if the save returns normally. An exception of another type passes the
        // handler below and fails the test as well.
        ADD_FAILURE() << "rewrote a library in use";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Datei " + path + " kann nicht erstellt werden: Text file busy");
    }
    // The refusal must come before the file is truncated: an emptied file or the three new bytes
    // would change the size.
    EXPECT_EQ(ReadBytes(path).size(), LibraryImage_Size);
}

} // namespace
