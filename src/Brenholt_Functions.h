// Free procedures of the intro: sprites, glyph slicing, the full-screen switch, payload files
// and music control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/Types.h"

class TDXDraw;
class TDXTimer;
class TDXImageList;
class TDXDIB;
class TForm;

// --- Sprites ------------------------------------------------------------------------------

// Binds one image-list item to a position on the back buffer. Only X, Y and ImageIndex
// affect what is drawn; the other fields are carried along.
struct TSpriteRec {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::int32_t Aux1 = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::uint8_t ColorR = 0;
    std::uint8_t ColorG = 0;
    std::uint8_t ColorB = 0;
    std::int32_t Aux2 = 0;
    std::int32_t ImageIndex = 0;
};

void InitSprite(TSpriteRec& Rec, std::int32_t X, std::int32_t Y, std::int32_t Aux1,
                std::int32_t Width, std::int32_t Height, std::uint8_t ColorR, std::uint8_t ColorG,
                std::uint8_t ColorB, std::int32_t Aux2, std::int32_t ImageIndex);
// Draws item ImageIndex at (X, Y) on the back buffer, clipped; black left out where the item is
// transparent. Nothing is drawn before the display has built the item's surface.
void DrawSprite(const TSpriteRec& Rec, TDXDraw& Display, TDXImageList& Images);

// --- Glyph sheet --------------------------------------------------------------------------

// Cuts Sheet into Rows x Columns cells of CellWidth x CellHeight, row by row, appending each
// as a new item of Images from position StartIndex on.
void SliceGlyphSheet(TDXDIB& Sheet, TDXImageList& Images, std::int32_t CellWidth,
                     std::int32_t CellHeight, std::int32_t Rows, std::int32_t Columns,
                     std::int32_t StartIndex, TColor TransparentColor, bool Transparent);

// --- Display ------------------------------------------------------------------------------

// Switches the display between full screen and a window, with the timer off meanwhile.
void ToggleFullScreen(TDXDraw& Draw, TDXTimer& Timer, TForm& Form);

// --- Payload files ------------------------------------------------------------------------

extern std::string LibraryFileName; // "BassMod.DLL"
extern std::string ModuleFileName;  // "Module.MOD"

// The private directory the payload files go to, ending in "/".
std::string GetTempDirectory();
// Writes Data to FileName, replacing any file of ours there, then processes waiting messages.
// Raises EFCreateError, EWriteError or EStreamError.
void SaveDataToFile(const std::string& FileName, const std::uint8_t* Data, std::size_t Size);
// Deletes ModuleFilePath, then LibFilePath, where a file exists; reports nothing.
void DeleteTempFiles();

// --- Music --------------------------------------------------------------------------------

extern bool MusicActive;
// Set once the music's start was tried (tick 100), whatever came of it; cleared by StopMusic.
extern bool MusicTried;
extern std::string ModuleFilePath;
extern std::string LibFilePath;

// Binds the library from Dir + LibName, opens the output and plays the module at ModulePath.
// True when the module plays. Fails silently; either way StopMusic cleans up after it.
bool StartMusic(const std::string& Dir, const std::string& LibName, const std::string& ModulePath);
// If the music was tried: frees module and output and releases the library where it was bound,
// and deletes both files, whether or not the music played.
void StopMusic();
