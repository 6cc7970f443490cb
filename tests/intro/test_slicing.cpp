// Cutting the glyph sheet into items: order, content, own copies, and the edge cases of the
// arguments.
#include <gtest/gtest.h>

#include <memory>

#include "Brenholt_Functions.h"
#include "Reference.h"
#include "support/DisplayFixture.h"
#include "toolkit/DIB.h"
#include "toolkit/DXImageList.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

namespace {

// The four stored items take indices 0 to 3, so glyphs sliced with the default start begin at item
// 4. The form owns the sheet; the pointer here only borrows it.
class SlicingTest : public DisplayFixture {
  protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        sheet = form->Own(std::make_unique<TDXDIB>(form.get()));
        const std::vector<std::uint8_t> bmp = ReadBytes(SourcePath("assets/glyphs.bmp"));
        sheet->DIB.LoadFromBMPFile(bmp.data(), bmp.size());
        for (int i = 0; i < 4; ++i)
            images->Items.Add().Name = "stored";
    }
    void Slice(int rows, int columns, int start = 4) {
        SliceGlyphSheet(*sheet, *images, 18, 18, rows, columns, start, clBlack, true);
    }
    // Compares all 324 pixels with the sheet as it is now, not as it was when sliced, so a test
    // must check its items before it alters the sheet.
    bool ItemEqualsCell(int index, int left, int top) {
        const TDIB& picture = *images->Items[index].Picture.Graphic();
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 18; ++x)
                if (picture.Pixel(x, y) != sheet->DIB.Pixel(left + x, top + y)) return false;
        return true;
    }

    TDXDIB* sheet = nullptr;
};

TEST_F(SlicingTest, AppendsFiftyGlyphItemsInRowMajorOrder) {
    Slice(5, 10);
    ASSERT_EQ(images->Items.Count(), 54);
    // A cell's item index is 4 + row * 10 + column. Item 30 is glyph 26, so row 2, column 6, which
    // puts its corner at 6 * 18 = 108 and 2 * 18 = 36.
    const struct {
        int index, left, top;
    } cells[] = {{4, 0, 0}, {13, 162, 0}, {14, 0, 18}, {53, 162, 72}, {30, 108, 36}};
    for (const auto& c : cells)
        EXPECT_TRUE(ItemEqualsCell(c.index, c.left, c.top)) << c.index;
    for (int i = 4; i < 54; ++i) {
        const TPictureCollectionItem& item = images->Items[i];
        EXPECT_EQ(item.Width(), 18);
        EXPECT_EQ(item.Height(), 18);
        EXPECT_TRUE(item.Transparent);
        EXPECT_EQ(item.TransparentColor, clBlack);
        EXPECT_TRUE(item.Name.empty());
        EXPECT_EQ(item.PatternWidth, 0);
        EXPECT_EQ(item.PatternHeight, 0);
        EXPECT_FALSE(item.SystemMemory);
    }
}

TEST_F(SlicingTest, GlyphsHoldOnlyPureBlackAndWhiteAndTheBlankRowIsBlack) {
    Slice(5, 10);
    for (int i = 4; i < 54; ++i) {
        const TDIB& picture = *images->Items[i].Picture.Graphic();
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 18; ++x) {
                const TColor c = picture.Pixel(x, y);
                ASSERT_TRUE(c == clBlack || c == clWhite) << i;
                // Four rows of ten glyphs follow the four stored items, so the fifth row starts at
                // item 44.
                if (i >= 44) {
                    ASSERT_EQ(c, clBlack) << i;
                }
            }
    }
}

TEST_F(SlicingTest, EachItemKeepsItsOwnCopyOfItsCell) {
    Slice(5, 10);
    EXPECT_FALSE(ItemEqualsCell(4, 18, 0)); // item 4 is A, not B
    EXPECT_TRUE(ItemEqualsCell(5, 18, 0));
    // Pixel (1, 1) lies inside the cell that item 4 was cut from, so an item sharing the sheet's
    // pixels would show the new colour.
    sheet->DIB.SetPixel(1, 1, 0x123456); // later changes to the sheet do not reach the items
    EXPECT_NE(images->Items[4].Picture.Graphic()->Pixel(1, 1), 0x123456u);
}

TEST_F(SlicingTest, NoRowsOrNoColumnsAppendNothing) {
    Slice(0, 10);
    Slice(5, 0);
    EXPECT_EQ(images->Items.Count(), 4);
}

TEST_F(SlicingTest, AStartBeyondTheListRaisesAndKeepsWhatWasAppended) {
    // With four items stored, the first cell is appended as item 4, which makes five. Index 9 is
    // still out of range, so the error comes after one append and that item stays.
    EXPECT_THROW(Slice(5, 10, 9), EListError);
    EXPECT_EQ(images->Items.Count(), 5);
}

} // namespace
