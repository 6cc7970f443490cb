// The path scroller's timing and bookkeeping on the real intro window.
#include <algorithm>
#include <array>
#include <string>

#include "Assets.h"
#include "IntroFixture.h"

namespace {

class ScrollerTest : public IntroFixture {
  protected:
    void SetUp() override {
        IntroFixture::SetUp();
        Start();
        ASSERT_TRUE(shown.empty());
    }
    // A fresh procession over `message`, as at start-up.
    void Rebuild(const std::string& message) {
        PaddedMessage = ScrollPad + message + ScrollPad;
        CharTick = 0;
        BuildScroller();
    }
    void Steps(int count) {
        for (int i = 0; i < count; ++i)
            StepScroller(*frmMain->dxDraw, *frmMain->ImageList);
    }
    struct Snapshot {
        std::int32_t scrollPos, charTick;
        std::vector<std::int32_t> phases, xs, ys, images;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot Take() {
        Snapshot s{ScrollPos, CharTick, {}, {}, {}, {}};
        for (std::size_t g = 0; g < PaddedMessage.size(); ++g) {
            s.phases.push_back(Phase[g]);
            s.xs.push_back(Glyphs[g].X);
            s.ys.push_back(Glyphs[g].Y);
            s.images.push_back(Glyphs[g].ImageIndex);
        }
        return s;
    }
};

TEST_F(ScrollerTest, TheMessageIsOneLineOfCharsetCharacters) {
    EXPECT_EQ(ScrollMessage.size(), 178u);
    for (char c : ScrollMessage)
        EXPECT_NE(std::string("abcdefghijklmnopqrstuvwxyz0123456789 .").find(c), std::string::npos)
            << c;
    EXPECT_EQ(ScrollCharset.size(), 50u);
    EXPECT_EQ(ScrollCharset.substr(26, 14), "!.\",0123456789");
}

TEST_F(ScrollerTest, BuildPlacesTheFirstGlyphsAndParksEveryone) {
    Rebuild(ScrollMessage);
    EXPECT_EQ(ScrollPos, 1);
    EXPECT_EQ(PaddedMessage.size(), 242u);
    EXPECT_EQ(Phase[0], 806);
    EXPECT_EQ(Phase[30], 26);
    EXPECT_EQ(Phase[31], 0);
    EXPECT_EQ(Phase[32], 0);
    for (int g : {0, 31, 32, 100, 241}) {
        EXPECT_EQ(Glyphs[g].X, ParkX);
        EXPECT_EQ(Glyphs[g].Y, ParkY);
        EXPECT_EQ(Glyphs[g].Width, 32);
        EXPECT_EQ(Glyphs[g].Aux1, 0);
    }
    EXPECT_EQ(Glyphs[0].ImageIndex, 44); // a space uses the first blank cell
    EXPECT_EQ(Glyphs[32].Ch, ScrollMessage[0]);
    EXPECT_EQ(Glyphs[32].ImageIndex, 4 + static_cast<int>(ScrollCharset.find(ScrollMessage[0])));
}

TEST_F(ScrollerTest, FirstSlideOnThe26thStepAndTheFirstCharacterDrawnOnThe27thAtPoint1) {
    Rebuild(ScrollMessage);
    Steps(25);
    EXPECT_EQ(ScrollPos, 1);
    Steps(1);
    EXPECT_EQ(ScrollPos, 2);
    EXPECT_EQ(Phase[32], 1);
    EXPECT_EQ(Glyphs[32].X, ScrollPath[1].X - 8);
    EXPECT_EQ(Glyphs[32].Y, ScrollPath[1].Y - 10);

    // Step 27 draws it there: its cell appears on an empty buffer.
    TDirectDrawSurface& buffer = frmMain->dxDraw->Surface();
    buffer.Fill(0);
    Steps(1);
    const TDirectDrawSurface& cell = frmMain->ImageList->Items[Glyphs[32].ImageIndex].Surface();
    const int x0 = ScrollPath[1].X - 8, y0 = ScrollPath[1].Y - 10;
    int lit = 0;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x) {
            ASSERT_EQ(buffer.Pixel(x0 + x, y0 + y), cell.Pixel(x, y));
            lit += cell.Pixel(x, y) != 0;
        }
    EXPECT_GT(lit, 20);
    // Later slides come every 25 steps.
    Steps(23);
    EXPECT_EQ(ScrollPos, 2);
    Steps(1);
    EXPECT_EQ(ScrollPos, 3);
}

TEST_F(ScrollerTest, RestartsEvery5150StepsAndTheProcessionRepeatsExactly) {
    Rebuild(ScrollMessage);
    Steps(1);
    const Snapshot first = Take();
    Steps(300);
    const Snapshot later = Take();
    Steps(5150 - 301);
    EXPECT_EQ(ScrollPos, 206); // the last slide came; the restart is one step away
    Steps(1);
    EXPECT_EQ(ScrollPos, 1);
    EXPECT_TRUE(Take() == first);
    Steps(300);
    EXPECT_TRUE(Take() == later);
}

TEST_F(ScrollerTest, PhasesPastThePathsEndAreParkedNeverReadFromBeyondIt) {
    Rebuild(ScrollMessage);
    Steps(1);
    EXPECT_EQ(Phase[1], 781);
    EXPECT_EQ(Glyphs[1].X, ParkX);
    EXPECT_EQ(Glyphs[1].Y, ParkY);
    EXPECT_EQ(Phase[2], 755);
    EXPECT_EQ(Glyphs[2].X, ScrollPath[755].X - 8);
}

TEST_F(ScrollerTest, ACharacterMissingFromTheCharsetGetsNoGlyph) {
    Rebuild("ab#cd");
    const std::string expected = "abcd";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Glyphs[32 + i].Ch, expected[static_cast<std::size_t>(i)]);
    EXPECT_EQ(Glyphs[36].Ch, ' ');
    // Entries the window can reach but this build did not fill are parked blanks.
    const int last = static_cast<int>(PaddedMessage.size()) - 1;
    EXPECT_EQ(Glyphs[last].ImageIndex, 44);
    EXPECT_EQ(Glyphs[last].Y, ParkY);
    // The window slides as far as the text is long, then restarts.
    const int slides = static_cast<int>(PaddedMessage.size()) - 36 - 1;
    Steps(25 + 25 * slides);
    EXPECT_EQ(ScrollPos, 1 + slides);
    Steps(1);
    EXPECT_EQ(ScrollPos, 1);
}

// A message longer than the glyph table holds is cut to the table, and the window's slide
// stops at the table's end as it does at a short message's.
TEST_F(ScrollerTest, AMessageLongerThanTheTableSlidesOnlyAsFarAsTheTable) {
    for (int over : {0, 1, 100}) {
        Rebuild(std::string(GlyphTableSize + over, 'a'));
        ScrollPos = GlyphTableSize - 37; // two slides before the end
        CharTick = 0;
        std::int32_t farthest = 0;
        for (int step = 0; step < 3 * (CharSpacing - 1) && ScrollPos != 1; ++step) {
            Steps(1);
            farthest = std::max(farthest, ScrollPos);
        }
        EXPECT_EQ(farthest, GlyphTableSize - 36) << over;
        EXPECT_EQ(ScrollPos, 1) << over; // restarted
    }
}

TEST_F(ScrollerTest, AnEmptyMessageCyclesIn28MovesOfTheWindowAndShowsNothing) {
    Rebuild("");
    EXPECT_EQ(PaddedMessage.size(), 64u);
    TDirectDrawSurface& buffer = frmMain->dxDraw->Surface();
    buffer.Fill(0);
    int slides = 0;
    for (int step = 0; step < 28 * 25; ++step) {
        const std::int32_t before = ScrollPos;
        StepScroller(*frmMain->dxDraw, *frmMain->ImageList);
        slides += ScrollPos == before + 1;
    }
    EXPECT_EQ(slides, 27); // 27 slides, and the 28th move is the restart
    EXPECT_EQ(ScrollPos, 28);
    StepScroller(*frmMain->dxDraw, *frmMain->ImageList);
    EXPECT_EQ(ScrollPos, 1);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(buffer.Pixel(x, y), 0);
}

} // namespace
