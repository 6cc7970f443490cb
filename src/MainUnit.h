// The intro window, its handlers, the frame sequencer and the path scroller.
#pragma once

#include <cstdint>
#include <string>

#include "Brenholt_Functions.h"
#include "toolkit/DIB.h"
#include "toolkit/DXDraw.h"
#include "toolkit/DXImageList.h"
#include "toolkit/DXTimer.h"
#include "toolkit/Forms.h"

class TfrmMain : public TForm {
  public:
    TfrmMain();

    TDXTimer* dxTimer;
    TDXImageList* ImageList;
    TDXDIB* dxFont;
    TDXDraw* dxDraw;

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void FormKeyDown(TObject* Sender, std::uint16_t& Key, TShiftState Shift);
    void dxTimerTimer(TObject* Sender, int LagCount);
};

extern TfrmMain* frmMain;

// --- Frame sequencer ------------------------------------------------------------------------

extern std::int32_t FrameCount; // ticks that found the display ready; stops at its maximum
extern std::int32_t StartDelay; // the tick that starts the music; drawing begins after it
extern std::int32_t AngelFrame; // position in the 19-tick flapping cycle
extern std::int32_t ClearColor; // what the back buffer is filled with every frame

extern TSpriteRec LogoSprite;
extern TSpriteRec AngelSprite1;
extern TSpriteRec AngelSprite2;
extern TSpriteRec BottomSprite;

// Advances the flapping cycle and draws its current frame.
void StepAngel(TDXDraw& Display, TDXImageList& Images);

// --- Path scroller --------------------------------------------------------------------------

struct TGlyphRec : TSpriteRec {
    char Ch = 0;
};

constexpr std::int32_t GlyphCell = 18;
constexpr std::int32_t CharSpacing = 26;
constexpr std::int32_t WindowSpan = 31;
// Indices 0 to 16,384: room for a padded message of up to 16,385 glyphs.
constexpr int GlyphTableSize = 16385;

// Character k is drawn with image-list item 4 + k.
extern const std::string ScrollCharset;
extern const std::string ScrollMessage;
extern const std::string ScrollPad;
// ScrollPad + ScrollMessage + ScrollPad, formed once; every build uses it.
extern std::string PaddedMessage;

extern std::int32_t ScrollPos;
extern std::int32_t CharTick;
extern TGlyphRec Glyphs[GlyphTableSize];
extern std::int32_t Phase[GlyphTableSize];

// Where a glyph waits out of sight.
constexpr std::int32_t ParkX = 144;
constexpr std::int32_t ParkY = 300;

void BuildScroller();
// Moves every glyph of the window one path point on and draws the window.
void StepScroller(TDXDraw& Display, TDXImageList& Images);
