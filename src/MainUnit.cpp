#include "MainUnit.h"

#include <algorithm>
#include <limits>

#include "Assets.h"
#include "toolkit/Application.h"

TfrmMain* frmMain = nullptr;

std::int32_t FrameCount = 0;
std::int32_t StartDelay = 100;
std::int32_t AngelFrame = 0;
std::int32_t ClearColor = 0;

TSpriteRec LogoSprite;
TSpriteRec AngelSprite1;
TSpriteRec AngelSprite2;
TSpriteRec BottomSprite;

// --- The window -----------------------------------------------------------------------------

namespace {

TFormDescription MainFormDescription() {
    TFormDescription form;
    form.Caption = "Vortane";
    form.ClientWidth = 320;
    form.ClientHeight = 240;
    form.BorderStyle = bsSingle;
    form.BorderIcons = biSystemMenu | biMinimize;
    form.Position = poScreenCenter;
    form.Color = clBtnFace;
    return form;
}

void AddStoredPicture(TDXImageList& list, const char* name, const std::uint8_t* bmp,
                      std::size_t size, bool transparent) {
    TPictureCollectionItem& item = list.Items.Add();
    item.Name = name;
    item.PatternHeight = 0;
    item.PatternWidth = 0;
    TDIB picture;
    picture.LoadFromBMPFile(bmp, size);
    item.Picture.Assign(picture);
    item.SystemMemory = false;
    item.Transparent = transparent;
    item.TransparentColor = clBlack;
}

} // namespace

TfrmMain::TfrmMain() : TForm(MainFormDescription()) {
    frmMain = this;
    // Components as the window is loaded; all exist before OnCreate runs.
    dxTimer = Own(std::make_unique<TDXTimer>(this));
    dxTimer->Name = "dxTimer";
    dxTimer->SetEnabled(false);
    dxTimer->Interval = 16;
    dxTimer->ActiveOnly = true;
    dxTimer->OnTimer = [this](TObject* sender, int lag) { dxTimerTimer(sender, lag); };

    ImageList = Own(std::make_unique<TDXImageList>(this));
    ImageList->Name = "ImageList";
    AddStoredPicture(*ImageList, "vtnLogo", LogoData, LogoData_Size, true);
    AddStoredPicture(*ImageList, "Angel1", Angel1Data, Angel1Data_Size, true);
    AddStoredPicture(*ImageList, "Angel2", Angel2Data, Angel2Data_Size, true);
    AddStoredPicture(*ImageList, "bottomframe", BottomFrameData, BottomFrameData_Size, false);

    dxFont = Own(std::make_unique<TDXDIB>(this));
    dxFont->Name = "dxFont";
    dxFont->DIB.LoadFromBMPFile(GlyphSheetData, GlyphSheetData_Size);

    dxDraw = Own(std::make_unique<TDXDraw>(this));
    dxDraw->Name = "dxDraw";
    dxDraw->Align = alClient;
    dxDraw->SurfaceWidth = 320;
    dxDraw->SurfaceHeight = 240;
    dxDraw->AutoSize = false;
    dxDraw->Display = {320, 240, 16, true, true, false};
    dxDraw->AutoInitialize = true;
    dxDraw->Options = doAllowReboot | doWaitVBlank | doDirectX7Mode | doHardware;

    ImageList->SetDXDraw(dxDraw);

    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
    OnKeyDown = [this](TObject* sender, std::uint16_t& key, TShiftState shift) {
        FormKeyDown(sender, key, shift);
    };
}

void TfrmMain::FormCreate(TObject*) {
    const std::string dir = GetTempDirectory();
    SaveDataToFile(dir + LibraryFileName, LibraryImage, LibraryImage_Size);
    SaveDataToFile(dir + ModuleFileName, ModuleImage, ModuleImage_Size);
    dxTimer->SetEnabled(false);
    DoubleBuffered = true;

    // Here, before the clear colour, the image list's colour table went to the display; at 16
    // bits there is no palette, so nothing is handed over.
    dxDraw->DoubleBuffered = true;

    ClearColor = 0;

    InitSprite(LogoSprite, 47, 1, 2, 226, 56, 255, 255, 255, 0, 0);
    InitSprite(AngelSprite1, 66, 50, 2, 188, 148, 255, 255, 255, 0, 1);
    InitSprite(AngelSprite2, 66, 50, 2, 188, 148, 255, 255, 255, 0, 2);
    InitSprite(BottomSprite, 0, 192, 2, 286, 50, 255, 255, 255, 0, 3);

    // The glyphs must exist before the display first builds the items' surfaces.
    SliceGlyphSheet(*dxFont, *ImageList, GlyphCell, GlyphCell, 5, 10, 4, clBlack, true);
    BuildScroller();

    ToggleFullScreen(*dxDraw, *dxTimer, *this);
    Application.ProcessMessages();
    dxTimer->SetEnabled(true);
}

void TfrmMain::FormDestroy(TObject*) {
    StopMusic();
    dxTimer->SetEnabled(false);
}

void TfrmMain::FormKeyDown(TObject*, std::uint16_t& Key, TShiftState) {
    if (Key == VK_ESCAPE) Close();
}

// --- Frame sequencer ------------------------------------------------------------------------

void TfrmMain::dxTimerTimer(TObject*, int) {
    if (!dxDraw->CanDraw()) return;
    // A year of ticks fills the counter; it then stays put and the scene goes on.
    if (FrameCount < std::numeric_limits<std::int32_t>::max()) ++FrameCount;

    if (FrameCount == StartDelay) {
        const std::string dir = GetTempDirectory();
        StartMusic(dir, LibraryFileName, dir + ModuleFileName);
    }
    if (FrameCount > StartDelay) {
        dxDraw->Surface().Fill(static_cast<std::uint16_t>(ClearColor));
        DrawSprite(LogoSprite, *dxDraw, *ImageList);
        StepScroller(*dxDraw, *ImageList);
        StepAngel(*dxDraw, *ImageList);
        DrawSprite(BottomSprite, *dxDraw, *ImageList);
        dxDraw->Flip();
    }
}

void StepAngel(TDXDraw& Display, TDXImageList& Images) {
    if (++AngelFrame == 19) AngelFrame = 0;
    if (AngelFrame < 10) DrawSprite(AngelSprite1, Display, Images);
    if (AngelFrame > 9) DrawSprite(AngelSprite2, Display, Images);
}

// --- Path scroller --------------------------------------------------------------------------

const std::string ScrollCharset = "abcdefghijklmnopqrstuvwxyz!.\",0123456789          ";
const std::string ScrollMessage =
    "vortane is here... a new intro to light up your screen. greetings fly out to the whole "
    "scene and to everyone who keeps old intros running on new machines. stay tuned. keep it "
    "up.";
const std::string ScrollPad(32, ' ');
std::string PaddedMessage = ScrollPad + ScrollMessage + ScrollPad;

std::int32_t ScrollPos = 1;
std::int32_t CharTick = 0;
TGlyphRec Glyphs[GlyphTableSize];
std::int32_t Phase[GlyphTableSize];

namespace {

void ParkGlyph(TGlyphRec& glyph, std::int32_t imageIndex, char ch) {
    InitSprite(glyph, ParkX, ParkY, 0, 32, 32, 255, 255, 255, 0, imageIndex);
    glyph.Ch = ch;
}

} // namespace

void BuildScroller() {
    ScrollPos = 1;
    const int length = std::min(static_cast<int>(PaddedMessage.size()), GlyphTableSize);
    int g = 0;
    for (int i = 0; i < length; ++i) {
        const char c = PaddedMessage[static_cast<std::size_t>(i)];
        const std::size_t k = ScrollCharset.find(c);
        if (k == std::string::npos) continue; // not in the charset: no glyph
        ParkGlyph(Glyphs[g], 4 + static_cast<std::int32_t>(k), c);
        Phase[g] = g <= 31 ? (WindowSpan - g) * CharSpacing : 0;
        ++g;
    }
    // The window slides as far as the text is long; where characters were dropped it would
    // reach entries this build never filled, so those become parked blanks.
    const int blank = static_cast<int>(ScrollCharset.find(' '));
    for (; g < length; ++g) {
        ParkGlyph(Glyphs[g], 4 + blank, ' ');
        Phase[g] = 0;
    }
}

void StepScroller(TDXDraw& Display, TDXImageList& Images) {
    if (++CharTick == CharSpacing) {
        // Slides until the message's last three glyphs are behind the bottom frame (ScrollPos
        // reaches length - 36), where the restart that follows clears them unseen.
        if (static_cast<std::int32_t>(PaddedMessage.size()) - 2 > ScrollPos + 34)
            ++ScrollPos;
        else
            BuildScroller();
        CharTick = 1;
    }
    for (int i = 0; i < WindowSpan; ++i) {
        const int j = ScrollPos + i;
        const std::int32_t p = ++Phase[j];
        // Leading glyphs run past the path's last point; they wait out of sight.
        if (p >= 0 && p < ScrollPath_Count) {
            Glyphs[j].X = ScrollPath[p].X - 8;
            Glyphs[j].Y = ScrollPath[p].Y - 10;
        } else {
            Glyphs[j].X = ParkX;
            Glyphs[j].Y = ParkY;
        }
        // Each glyph is drawn one step behind its position, on purpose: this pass draws the
        // next glyph, which the next pass moves, so it shows where it stood a tick ago.
        DrawSprite(Glyphs[j + 1], Display, Images);
    }
}
