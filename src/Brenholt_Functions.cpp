// Sprites, glyph slicing and the full-screen switch. (Payload files and music control live in
// Brenholt_Functions_Music.cpp.)
#include "Brenholt_Functions.h"

#include "toolkit/DIB.h"
#include "toolkit/DXDraw.h"
#include "toolkit/DXImageList.h"
#include "toolkit/DXTimer.h"
#include "toolkit/Forms.h"
#include "toolkit/Graphics.h"

// Fills sprite records, draws them from the image list, cuts a glyph sheet into further list items
// and switches the display mode. A record carries no picture: drawing looks its ImageIndex up in
// the list, so the glyph items must be sliced in before a glyph record is drawn. No state is kept
// here between calls; it lives in the objects passed in.
void InitSprite(TSpriteRec& Rec, std::int32_t X, std::int32_t Y, std::int32_t Aux1,
                std::int32_t Width, std::int32_t Height, std::uint8_t ColorR, std::uint8_t ColorG,
                std::uint8_t ColorB, std::int32_t Aux2, std::int32_t ImageIndex) {
    Rec.X = X;
    Rec.Y = Y;
    Rec.Aux1 = Aux1;
    Rec.Width = Width;
    Rec.Height = Height;
    Rec.ColorR = ColorR;
    Rec.ColorG = ColorG;
    Rec.ColorB = ColorB;
    Rec.Aux2 = Aux2;
    Rec.ImageIndex = ImageIndex;
}

void DrawSprite(const TSpriteRec& Rec, TDXDraw& Display, TDXImageList& Images) {
    const TPictureCollectionItem& item = Images.Items[Rec.ImageIndex];
    if (!item.HasSurface()) return;
    // Skips sprites wholly past the right or bottom edge, such as a glyph parked at Y 300 on a
    // 240-line surface. Negative positions go on to Draw.
    if (Rec.X > Display.SurfaceWidth || Rec.Y > Display.SurfaceHeight) return;
    item.Draw(Display.Surface(), Rec.X, Rec.Y, 0);
}

void SliceGlyphSheet(TDXDIB& Sheet, TDXImageList& Images, std::int32_t CellWidth,
                     std::int32_t CellHeight, std::int32_t Rows, std::int32_t Columns,
                     std::int32_t StartIndex, TColor TransparentColor, bool Transparent) {
    // One scratch bitmap serves every cell; each item takes its own copy of it.
    TBitmap cell;
    cell.SetWidth(CellWidth);
    cell.SetHeight(CellHeight);
    cell.PixelFormat = pf24bit;
    std::int32_t i = StartIndex;
    for (std::int32_t row = 0; row < Rows; ++row) {
        for (std::int32_t column = 0; column < Columns; ++column) {
            // With 18-pixel cells, 10 columns and StartIndex 4, row 2, column 3 is cut at (54, 36)
            // and becomes item 27.
            const int left = column * CellWidth;
            const int top = row * CellHeight;
            cell.Canvas().CopyRect(Rect(0, 0, CellWidth, CellHeight), Sheet.DIB.Canvas(),
                                   Rect(left, top, left + CellWidth, top + CellHeight));
            Images.Items.Add();
            // Add appends, so StartIndex must equal the item count before the call, or i would
            // address a different item.
            TPictureCollectionItem& item = Images.Items[i];
            item.Picture.Assign(cell);
            item.Transparent = Transparent;
            item.TransparentColor = TransparentColor;
            item.SetIndex(i);
            item.Name.clear();
            ++i;
        }
    }
}

void ToggleFullScreen(TDXDraw& Draw, TDXTimer& Timer, TForm& Form) {
    // No tick may draw between Finalize and Initialize.
    Timer.SetEnabled(false);
    Draw.Finalize();
    if (Draw.Options & doFullScreen) {
        Draw.SetCursor(crDefault);
        Form.SetBorderStyle(bsSizeable);
        Draw.Options &= ~doFullScreen;
    } else {
        Draw.SetCursor(crNone);
        Form.SetBorderStyle(bsNone);
        Draw.Options |= doFullScreen;
    }
    Draw.Initialize();
    // Turns the timer on even if it was off before the call.
    Timer.SetEnabled(true);
}
