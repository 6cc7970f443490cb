// Starts the real intro window headless, with its payload files in a temporary directory of
// the test's own, and tears it down again.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BASSMOD_Dynamic.h"
#include "MainUnit.h"
#include "toolkit/Application.h"

// Gives each test its own temporary directory through TMPDIR and a reset set of intro globals.
// Start creates the form, then RunTo drives frames by calling the timer handler directly, without
// the message loop. Exceptions passed to Application.OnException collect in shown, which tests can
// check after Start.
class IntroFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vortane-test-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern has to be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        tmpRoot = pattern;
        setenv("TMPDIR", tmpRoot.c_str(), 1);
        ResetIntroState();
        Application.Initialize();
        Application.ClearTerminated();
        Application.OnException = [this](const std::exception& e) { shown.push_back(e.what()); };
    }
    void TearDown() override {
        Application.DestroyForms();
        // The handler captures this, so it must be detached before the fixture is destroyed.
        Application.OnException = nullptr;
        Application.ClearTerminated();
        std::error_code ignored;
        std::filesystem::remove_all(tmpRoot, ignored);
        unsetenv("TMPDIR");
    }

    static void ResetIntroState() {
        FrameCount = 0;
        StartDelay = 100;
        AngelFrame = 0;
        ClearColor = 0;
        ScrollPos = 1;
        CharTick = 0;
        PaddedMessage = ScrollPad + ScrollMessage + ScrollPad;
        MusicActive = false;
        ModuleFilePath.clear();
        LibFilePath.clear();
        UnloadMusicLibrary();
        LogoSprite = AngelSprite1 = AngelSprite2 = BottomSprite = TSpriteRec{};
    }

    void Start() { Application.CreateForm(frmMain); }

    // Runs the frame handler until FrameCount reaches `tick`.
    void RunTo(long tick) {
        // A tick already reached runs nothing; otherwise the loop relies on the handler raising
        // FrameCount.
        while (FrameCount < tick)
            frmMain->dxTimerTimer(frmMain->dxTimer, 1);
    }

    std::string TempDir() const { return tmpRoot + "/vortane-" + std::to_string(getuid()) + "/"; }

    std::string tmpRoot;
    std::vector<std::string> shown;
};
