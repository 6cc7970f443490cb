// Drawing a sprite record: clipping at every edge, keyed versus opaque copies, and nothing
// before the display has built the item's surface.
#include <gtest/gtest.h>

#include <memory>

#include "Brenholt_Functions.h"
#include "support/DisplayFixture.h"
#include "toolkit/DXDraw.h"
#include "toolkit/DXImageList.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

namespace {

// An 18x18 item whose pixel (x, y) encodes its own position; (0, 0) is black.
class SpriteTest : public DisplayFixture {
  protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        TBitmap picture;
        picture.SetWidth(18);
        picture.SetHeight(18);
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 18; ++x)
                picture.SetPixel(x, y,
                                 static_cast<TColor>((x + 1) * 8 | ((y + 1) * 4) << 8 | 8 << 16));
        picture.SetPixel(0, 0, clBlack);
        TPictureCollectionItem& item = images->Items.Add();
        item.Picture.Assign(picture);
        InitSprite(sprite, 0, 0, 0, 32, 32, 255, 255, 255, 0, 0);
    }

    static std::uint16_t Encoded(int x, int y) {
        return x == 0 && y == 0 ? 0 : RGB565((x + 1) * 8, (y + 1) * 4, 8);
    }
    // Draws at (x, y) onto a buffer filled with `under`; counts the pixels that changed.
    int DrawAt(int x, int y, std::uint16_t under = 0xFFFF) {
        draw->Surface().Fill(under);
        sprite.X = x;
        sprite.Y = y;
        DrawSprite(sprite, *draw, *images);
        int changed = 0;
        for (int py = 0; py < 240; ++py)
            for (int px = 0; px < 320; ++px)
                changed += draw->Surface().Pixel(px, py) != under;
        return changed;
    }

    TSpriteRec sprite;
};

TEST_F(SpriteTest, ClipsAtEveryEdge) {
    draw->Initialize();
    const struct {
        int x, y, changed;
    } cases[] = {
        {144, 300, 0}, // the scroller's parking place
        {320, 0, 0},
        {0, 240, 0},
        {321, 5, 0},
        {5, 241, 0},
        {-18, 0, 0},
        {0, -18, 0},
        {-17, 0, 18},
        {0, -17, 18},
        {100, 100, 323}, // whole, less the black corner
        {0, 235, 18 * 5 - 1},
        {-5, 100, 13 * 18},
        {310, 0, 10 * 18 - 1},
        {-5, -5, 13 * 13},
        {302, 222, 18 * 18 - 1},
        {319, 239, 0}, // only the black corner lands
    };
    for (const auto& c : cases)
        EXPECT_EQ(DrawAt(c.x, c.y), c.changed) << c.x << "," << c.y;
}

TEST_F(SpriteTest, ClippedPartsLandWhereTheyBelong) {
    draw->Initialize();
    DrawAt(0, 235); // top five rows at the bottom edge
    EXPECT_EQ(draw->Surface().Pixel(3, 239), Encoded(3, 4));
    DrawAt(-5, 100); // columns 5 to 17 at the left edge
    EXPECT_EQ(draw->Surface().Pixel(0, 100), Encoded(5, 0));
    EXPECT_EQ(draw->Surface().Pixel(12, 117), Encoded(17, 17));
    DrawAt(310, 3);
    EXPECT_EQ(draw->Surface().Pixel(319, 3), Encoded(9, 0));
}

TEST_F(SpriteTest, TransparentItemsLeaveBlackOutOpaqueOnesCopyIt) {
    draw->Initialize();
    DrawAt(50, 60, 0x1234);
    EXPECT_EQ(draw->Surface().Pixel(50, 60), 0x1234);
    images->Items[0].Transparent = false;
    DrawAt(50, 60, 0x1234);
    EXPECT_EQ(draw->Surface().Pixel(50, 60), 0);
    EXPECT_EQ(draw->Surface().Pixel(51, 60), Encoded(1, 0));
}

TEST_F(SpriteTest, NothingIsDrawnBeforeTheDisplayInitialises) {
    TDirectDrawSurface& buffer = draw->Surface();
    buffer.SetSize(320, 240); // a buffer to look at, though the display is not up
    sprite.X = 10;
    sprite.Y = 10;
    DrawSprite(sprite, *draw, *images);
    EXPECT_EQ(buffer.Pixel(12, 12), 0);
}

TEST_F(SpriteTest, AnIndexOutsideTheListRaisesTheListError) {
    draw->Initialize();
    sprite.ImageIndex = 1;
    EXPECT_THROW(DrawSprite(sprite, *draw, *images), EListError);
}

} // namespace
