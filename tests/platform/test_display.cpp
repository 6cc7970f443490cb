// The 16-bit display on SDL's dummy video driver: initialising, finalising, fill and flip,
// what reaches the window, lost surfaces and their recovery, and the image items' surfaces.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "sdl/Video.h"
#include "support/DisplayFixture.h"
#include "support/ScopedEnv.h"
#include "support/SharpScale.h"
#include "toolkit/DXDraw.h"
#include "toolkit/DXImageList.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

namespace {

// The linear stage of the scaling may round a channel down by a step.
bool NearWhite(Uint32 rgb) {
    return (rgb >> 16 & 0xFF) >= 0xF8 && (rgb >> 8 & 0xFF) >= 0xF8 && (rgb & 0xFF) >= 0xF8;
}

class DisplayTest : public DisplayFixture {
  protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        draw->SurfaceWidth = 320;
        draw->SurfaceHeight = 240;
        AddPicture(4, 3, 0xFFFFFF); // a white 4x3 item with a black corner
    }

    TPictureCollectionItem& AddPicture(int w, int h, TColor color) {
        TBitmap picture;
        picture.SetWidth(w);
        picture.SetHeight(h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture.SetPixel(x, y, color);
        picture.SetPixel(0, 0, clBlack);
        TPictureCollectionItem& item = images->Items.Add();
        item.Picture.Assign(picture);
        return item;
    }

    // The colour of a pixel of the window as last presented (the dummy driver's framebuffer).
    Uint32 WindowPixel(int x, int y) {
        SDL_Surface* shown = SDL_GetWindowSurface(WindowOf(form->Handle()));
        EXPECT_NE(shown, nullptr);
        Uint32 value = 0;
        SDL_LockSurface(shown);
        const auto* row = static_cast<const std::uint8_t*>(shown->pixels) + y * shown->pitch;
        std::memcpy(&value, row + x * shown->format->BytesPerPixel, shown->format->BytesPerPixel);
        SDL_UnlockSurface(shown);
        Uint8 r, g, b;
        SDL_GetRGB(value, shown->format, &r, &g, &b);
        return static_cast<Uint32>(r) << 16 | g << 8 | b;
    }

    // The whole window as last presented.
    sharp::Picture WindowPicture() {
        SDL_Surface* shown = SDL_GetWindowSurface(WindowOf(form->Handle()));
        sharp::Picture picture;
        if (!shown) return picture;
        picture.Width = shown->w;
        picture.Height = shown->h;
        picture.Pixels.resize(static_cast<std::size_t>(shown->w) * shown->h);
        SDL_ConvertPixels(shown->w, shown->h, shown->format->format, shown->pixels, shown->pitch,
                          SDL_PIXELFORMAT_ARGB8888, picture.Pixels.data(), shown->w * 4);
        for (std::uint32_t& p : picture.Pixels)
            p &= 0xFFFFFF;
        return picture;
    }
};

TEST_F(DisplayTest, FinalisingADisplayNeverInitialisedDoesNothing) {
    draw->Finalize();
    EXPECT_FALSE(draw->Initialized());
    EXPECT_FALSE(draw->CanDraw());
    draw->Flip(); // not ready: nothing happens
    EXPECT_EQ(draw->FlipCount(), 0u);
}

TEST_F(DisplayTest, FullScreenInitialisationCoversTheScreenHidesThePointerAndBuildsItems) {
    draw->SetCursor(crNone);
    draw->Options |= doFullScreen;
    draw->Initialize();
    ASSERT_TRUE(draw->CanDraw());
    EXPECT_TRUE(SDL_GetWindowFlags(WindowOf(form->Handle())) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(draw->Surface().Width(), 320);
    EXPECT_EQ(draw->Surface().Height(), 240);
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 7)
            ASSERT_EQ(draw->Surface().Pixel(x, y), 0);
    EXPECT_TRUE(images->Items[0].HasSurface());

    draw->Finalize();
    EXPECT_FALSE(images->Items[0].HasSurface());
    EXPECT_FALSE(SDL_GetWindowFlags(WindowOf(form->Handle())) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(DisplayTest, ItemsConvertTo565ByTruncationWithBlackAsTheKey) {
    images->Items[0].Picture.Clear();
    TBitmap picture;
    picture.SetWidth(3);
    picture.SetHeight(1);
    picture.SetPixel(0, 0, 0x000000);
    picture.SetPixel(1, 0, 0xFFFFFF);
    picture.SetPixel(2, 0, 0x4080C0 /* b=0x40 g=0x80 r=0xC0 */);
    images->Items[0].Picture.Assign(picture);
    draw->Initialize();
    const TDirectDrawSurface& s = images->Items[0].Surface();
    EXPECT_EQ(s.Pixel(0, 0), 0);
    EXPECT_EQ(s.Pixel(1, 0), 0xFFFF);
    EXPECT_EQ(s.Pixel(2, 0), RGB565(0xC0, 0x80, 0x40));
    EXPECT_EQ(s.ColorKey, 0);
}

TEST_F(DisplayTest, FlipShowsTheBackBufferUnchangedAndTwoFlipsShowTheSamePicture) {
    draw->Initialize();
    SDL_SetWindowSize(WindowOf(form->Handle()), 640, 480); // a 2x window: exact nearest scaling
    draw->Surface().Fill(0xFFFF);
    draw->Surface().Pixels()[10 * 320 + 20] = RGB565(255, 0, 0);
    draw->Flip();
    EXPECT_EQ(draw->Surface().Pixel(0, 0), 0xFFFF);
    EXPECT_EQ(draw->Surface().Pixel(20, 10), RGB565(255, 0, 0));
    const Uint32 red = WindowPixel(41, 21);
    EXPECT_EQ(red, 0xFF0000u);
    EXPECT_EQ(WindowPixel(40, 20), 0xFF0000u); // one back-buffer pixel is a 2x2 block
    EXPECT_EQ(WindowPixel(42, 20), 0xFFFFFFu);
    draw->Flip();
    EXPECT_EQ(WindowPixel(41, 21), red);
    EXPECT_EQ(WindowPixel(300, 300), 0xFFFFFFu);
    EXPECT_EQ(draw->FlipCount(), 2u);
}

TEST_F(DisplayTest, PictureKeepsItsShapeCentredWithBlackOutside) {
    draw->Initialize();
    SDL_SetWindowSize(WindowOf(form->Handle()), 800, 240); // wide: bars left and right
    draw->Surface().Fill(0xFFFF);
    draw->Flip();
    EXPECT_EQ(WindowPixel(100, 120), 0u);
    EXPECT_EQ(WindowPixel(700, 120), 0u);
    EXPECT_TRUE(NearWhite(WindowPixel(400, 120)));
    EXPECT_TRUE(NearWhite(WindowPixel(241, 5)));
    EXPECT_EQ(WindowPixel(238, 5), 0u);
}

// Sizes that are no whole multiple of the picture: the linear step after the nearest one blends
// exactly the output columns and rows that straddle two enlarged pixels. At 800x600 (3x, then
// 960 to 800) that is the middle one of every five; at 1920x1080 the 4:3 picture is 1440x1080
// at x=240 (5x, then 1600 to 1440), black bars beside it.
TEST_F(DisplayTest, SharpScalingBlendsOnlyWhereAFractionIsSpread) {
    struct Case {
        int width, height;
        int left; // of the picture
    };
    for (const Case c : {Case{800, 600, 0}, Case{1920, 1080, 240}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        draw->Options |= doFullScreen;
        draw->Initialize();
        SDL_SetWindowFullscreen(WindowOf(form->Handle()), 0);
        SDL_SetWindowSize(WindowOf(form->Handle()), c.width, c.height);
        TDirectDrawSurface& back = draw->Surface();
        std::uint16_t* px = back.Pixels();

        // Columns alternately white and black: blended columns are grey, others pure.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                px[y * 320 + x] = x % 2 ? 0 : 0xFFFF;
        draw->Flip();
        sharp::Picture shown = WindowPicture();
        ASSERT_EQ(shown.Width, c.width);
        std::vector<int> blended;
        for (int x = 0; x < c.width; ++x) {
            const std::uint32_t g = shown.At(x, c.height / 2) & 0xFF;
            if (g > 1 && g < 0xFE) blended.push_back(x);
        }
        if (c.width == 800) {
            std::vector<int> middles;
            for (int x = 2; x < 800; x += 5)
                middles.push_back(x);
            EXPECT_EQ(blended, middles);
        } else {
            ASSERT_FALSE(blended.empty());
            EXPECT_GE(blended.front(), c.left);
            EXPECT_LT(blended.back(), c.width - c.left);
            EXPECT_EQ(shown.At(c.left - 1, c.height / 2), 0u); // the bars are black
            EXPECT_EQ(shown.At(c.width - c.left, c.height / 2), 0u);
        }
        // Rows alike, and a picture of every colour against the model.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                px[y * 320 + x] = static_cast<std::uint16_t>((x * 7919 + y * 104729) ^ (y << 9));
        draw->Flip();
        const sharp::Picture expected = sharp::Model(px, 320, 240, c.width, c.height);
        EXPECT_EQ(sharp::Difference(WindowPicture(), expected, 1), "");
        draw->Finalize();
    }
}

TEST_F(DisplayTest, FillWritesTheRawValueEverywhere) {
    draw->Initialize();
    for (std::uint16_t value : {std::uint16_t{0}, std::uint16_t{0x1234}, std::uint16_t{0xFFFF}}) {
        draw->Surface().Fill(value);
        EXPECT_EQ(draw->Surface().Pixel(0, 0), value);
        EXPECT_EQ(draw->Surface().Pixel(319, 239), value);
        EXPECT_EQ(draw->Surface().Pixel(160, 120), value);
    }
}

TEST_F(DisplayTest, LostSurfacesRecoverOnTheReadinessTestOnlyOnceTheWindowIsBack) {
    draw->Options |= doFullScreen;
    draw->Initialize();
    draw->Surface().Fill(0xFFFF);
    TPictureCollectionItem& late = AddPicture(2, 2, 0x00FF00);
    EXPECT_FALSE(late.HasSurface()); // added after initialising: nothing to draw yet

    form->Hide();
    form->Perform(TWindowMessage::Hidden);
    EXPECT_TRUE(draw->IsLost());
    EXPECT_FALSE(draw->CanDraw()); // still away
    draw->Flip();
    EXPECT_EQ(draw->FlipCount(), 0u);

    form->Show();
    EXPECT_TRUE(draw->CanDraw());
    EXPECT_FALSE(draw->IsLost());
    EXPECT_EQ(draw->Surface().Pixel(5, 5), 0); // cleared to black
    EXPECT_TRUE(late.HasSurface());            // every item rebuilt
}

TEST_F(DisplayTest, RenderResetsMarkTheSurfacesLostAndTheNextTestRecovers) {
    draw->Initialize();
    for (TWindowMessage message : {TWindowMessage::SurfacesLost, TWindowMessage::DeviceLost}) {
        form->Perform(message);
        EXPECT_TRUE(draw->IsLost());
        EXPECT_TRUE(draw->CanDraw());
        draw->Surface().Fill(0xFFFF);
        draw->Flip();
        EXPECT_TRUE(NearWhite(WindowPixel(100, 100)));
    }
}

TEST_F(DisplayTest, ItemsDrawNothingBeforeTheDisplayBuildsTheirSurfaces) {
    TDirectDrawSurface target;
    target.SetSize(8, 8);
    images->Items[0].Draw(target, 0, 0, 0);
    EXPECT_EQ(target.Pixel(1, 1), 0);
    draw->Initialize();
    images->Items[0].Draw(target, 0, 0, 0);
    EXPECT_EQ(target.Pixel(1, 1), 0xFFFF);
    EXPECT_EQ(target.Pixel(0, 0), 0); // the black corner is left out
}

// Video start-up: a headless driver only where SDL_VIDEODRIVER asks for one, and every
// failure in the display's message format with what SDL said.
TEST_F(DisplayTest, VideoStartsHeadlessOnlyWhenAskedAndOtherwiseSaysWhatIsMissing) {
    const struct {
        const char* driver;
        const char* display;
        const char* message; // the start of the error; nullptr: video starts
        bool seen;           // whether an error box could reach a person
    } cases[] = {
        {"no-such-driver", ":0", "SDL video (no-such-driver not available) cannot be", true},
        {nullptr, nullptr,
         "SDL video (no display found, neither DISPLAY nor WAYLAND_DISPLAY is set: ", false},
        {"dummy", ":0", nullptr, false},
    };
    for (const auto& c : cases) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        const ScopedEnv driver("SDL_VIDEODRIVER", c.driver);
        const ScopedEnv display("DISPLAY", c.display);
        const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        try {
            draw->Initialize();
            EXPECT_EQ(c.message, nullptr) << "initialised without video";
            EXPECT_TRUE(draw->Initialized());
            draw->Finalize();
        } catch (const EDirectDrawError& error) {
            ASSERT_NE(c.message, nullptr) << error.what();
            const std::string text = error.what();
            EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
            EXPECT_EQ(text.find("offscreen"), std::string::npos) << text;
            EXPECT_TRUE(text.ends_with(" cannot be initialized")) << text;
            EXPECT_FALSE(draw->Initialized());
        }
        EXPECT_EQ(VideoReachesScreen(), c.seen) << (c.driver ? c.driver : "no driver");
    }
}

// The pointer is hidden over the drawing area whether or not the display then comes up.
TEST_F(DisplayTest, APointerHiddenForFullScreenStaysHiddenWhenTheDisplayFails) {
    draw->Initialize();
    draw->Finalize(); // video up, pointer shown
    ASSERT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    draw->SetCursor(crNone);
    draw->Options |= doFullScreen;
    draw->SurfaceWidth = -1; // no back buffer can be made for it
    EXPECT_ANY_THROW(draw->Initialize());
    EXPECT_FALSE(draw->Initialized());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

TEST(SurfaceDraw, ClipsAgainstBothSurfacesAndKeysOnlyWhenTransparent) {
    TDirectDrawSurface source;
    source.SetSize(4, 4);
    source.Fill(0x1111);
    source.Pixels()[0] = 0; // key-coloured corner
    struct Case {
        int x, y;
        bool transparent;
        int drawnPixels;
        std::uint16_t corner; // what lands where the source corner goes, if on the target
    };
    const Case cases[] = {
        {0, 0, true, 15, 0x7777},  {0, 0, false, 16, 0},     {-2, 0, true, 8, 0x7777},
        {6, 6, true, 3, 0x7777},   {-4, 0, true, 0, 0x7777}, {8, 0, true, 0, 0x7777},
        {0, -3, false, 4, 0x7777}, {7, 7, false, 1, 0},
    };
    for (const Case& c : cases) {
        TDirectDrawSurface target;
        target.SetSize(8, 8);
        target.Fill(0x7777);
        target.Draw(c.x, c.y, Bounds(0, 0, 4, 4), source, c.transparent);
        int drawn = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                drawn += target.Pixel(x, y) != 0x7777;
        EXPECT_EQ(drawn, c.drawnPixels) << "at " << c.x << "," << c.y;
        if (c.x >= 0 && c.y >= 0 && c.x < 8 && c.y < 8) {
            EXPECT_EQ(target.Pixel(c.x, c.y), c.corner) << "at " << c.x << "," << c.y;
        }
    }
}

} // namespace
