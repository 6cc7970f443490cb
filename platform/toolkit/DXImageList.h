// The image list: pictures drawn onto the display from surfaces the display builds for them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/DIB.h"
#include "toolkit/DXDraw.h"
#include "toolkit/Forms.h"
#include "toolkit/Graphics.h"

class TPictureCollection;

// What an item shows: a 24-bit picture, or nothing.
class TPicture {
  public:
    bool Empty() const { return !FGraphic; }
    const TDIB* Graphic() const { return FGraphic.get(); }
    // Takes its own copy of the picture.
    void Assign(const TGraphic24& picture);
    void Clear() { FGraphic.reset(); }

  private:
    std::unique_ptr<TDIB> FGraphic;
};

class TPictureCollectionItem {
  public:
    explicit TPictureCollectionItem(TPictureCollection& collection) : FCollection(collection) {}

    TPicture Picture;
    bool Transparent = true;
    TColor TransparentColor = clBlack;
    int PatternWidth = 0; // 0: the whole picture is pattern 0
    int PatternHeight = 0;
    std::string Name;
    // Kept as the toolkit has it; no effect here, where every surface is in system memory.
    bool SystemMemory = false;

    int Width() const { return Picture.Empty() ? 0 : Picture.Graphic()->Width(); }
    int Height() const { return Picture.Empty() ? 0 : Picture.Graphic()->Height(); }
    int Index() const;
    void SetIndex(int index);

    // Draws pattern `pattern` with its top-left corner at (x, y). Nothing without a surface.
    void Draw(TDirectDrawSurface& dest, int x, int y, int pattern) const;
    // The display surface, built from the picture whenever the display (re)initialises.
    bool HasSurface() const { return FSurface.Allocated(); }
    const TDirectDrawSurface& Surface() const { return FSurface; }
    void Restore();
    void Finalize() { FSurface.Release(); }

  private:
    TPictureCollection& FCollection;
    TDirectDrawSurface FSurface;
};

class TPictureCollection {
  public:
    TPictureCollectionItem& Add();
    // Raises EListError for an index outside the list.
    TPictureCollectionItem& operator[](int index);
    const TPictureCollectionItem& operator[](int index) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    int IndexOf(const TPictureCollectionItem& item) const;
    void Move(int from, int to);

    void Restore();
    void Finalize();

  private:
    std::vector<std::unique_ptr<TPictureCollectionItem>> FItems;
};

class TDXImageList : public TComponent, private TDXDrawNotifyClient {
  public:
    explicit TDXImageList(TForm* owner) : TComponent(owner) {}
    ~TDXImageList() override;

    TDXDraw* DXDraw() const { return FDXDraw; }
    void SetDXDraw(TDXDraw* draw);
    TPictureCollection Items;

  private:
    void DXDrawNotify(TDXDraw& sender, TDXDrawNotifyType type) override;
    TDXDraw* FDXDraw = nullptr;
};
