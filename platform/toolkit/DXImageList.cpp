/*
 * Turns the items' 24-bit pictures into RGB565 surfaces and draws patterns from them. The image
 * list registers with a display, whose notifications build the surfaces or drop them; the pictures
 * stay, so the surfaces can be built again. A changed picture or transparent colour shows only
 * after the next Restore.
 */
#include "toolkit/DXImageList.h"

#include <algorithm>

#include "toolkit/SysUtils.h"

void TPicture::Assign(const TGraphic24& picture) {
    // The copy is complete before the old picture goes, so assigning an item's own picture works.
    auto copy = std::make_unique<TDIB>();
    static_cast<TGraphic24&>(*copy) = picture;
    FGraphic = std::move(copy);
}

int TPictureCollectionItem::Index() const {
    return FCollection.IndexOf(*this);
}

void TPictureCollectionItem::SetIndex(int index) {
    FCollection.Move(Index(), index);
}

void TPictureCollectionItem::Restore() {
    if (Picture.Empty()) {
        FSurface.Release();
        return;
    }
    const TDIB& picture = *Picture.Graphic();
    FSurface.SetSize(picture.Width(), picture.Height());
    std::uint16_t* out = FSurface.Pixels();
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x, row += 3)
            *out++ = RGB565(row[2], row[1], row[0]);
    }
    // The key is truncated like the pixels, so near colours vanish too: with a black key, red 7,
    // green 3, blue 7 also becomes 0.
    FSurface.ColorKey = ColorTo565(TransparentColor);
}

void TPictureCollectionItem::Draw(TDirectDrawSurface& dest, int x, int y, int pattern) const {
    if (!HasSurface() || pattern < 0) return;
    TRect source = Bounds(0, 0, FSurface.Width(), FSurface.Height());
    if (PatternWidth > 0 && PatternHeight > 0) {
        // Patterns run left to right, then down: on a surface 128 wide with 32x32 patterns, across
        // is 4 and pattern 6 starts at (64, 32). The minimum of 1 prevents a division by zero when
        // the surface is narrower than a pattern.
        const int across = std::max(1, FSurface.Width() / PatternWidth);
        source = Bounds(pattern % across * PatternWidth, pattern / across * PatternHeight,
                        PatternWidth, PatternHeight);
    } else if (pattern != 0) {
        return;
    }
    dest.Draw(x, y, source, FSurface, Transparent);
}

TPictureCollectionItem& TPictureCollection::Add() {
    FItems.push_back(std::make_unique<TPictureCollectionItem>(*this));
    return *FItems.back();
}

TPictureCollectionItem& TPictureCollection::operator[](int index) {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", index));
    return *FItems[static_cast<std::size_t>(index)];
}

const TPictureCollectionItem& TPictureCollection::operator[](int index) const {
    return const_cast<TPictureCollection&>(*this)[index];
}

int TPictureCollection::IndexOf(const TPictureCollectionItem& item) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)].get() == &item) return i;
    return -1;
}

void TPictureCollection::Move(int from, int to) {
    if (from == to) return;
    (*this)[from];
    (*this)[to];
    // Both indexes have passed operator[], so a bad one raises EListError before the list changes.
    // `to` is the final index: moving 0 to 2 in A B C gives B C A.
    auto item = std::move(FItems[static_cast<std::size_t>(from)]);
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, std::move(item));
}

void TPictureCollection::Restore() {
    for (auto& item : FItems)
        item->Restore();
}

void TPictureCollection::Finalize() {
    for (auto& item : FItems)
        item->Finalize();
}

TDXImageList::~TDXImageList() {
    SetDXDraw(nullptr);
}

void TDXImageList::SetDXDraw(TDXDraw* draw) {
    if (FDXDraw) FDXDraw->UnregisterNotify(this);
    FDXDraw = draw;
    if (FDXDraw) FDXDraw->RegisterNotify(this);
}

void TDXImageList::DXDrawNotify(TDXDraw&, TDXDrawNotifyType type) {
    switch (type) {
    case dxntInitialize:
    case dxntRestore:
        Items.Restore();
        break;
    case dxntFinalize:
        Items.Finalize();
        break;
    case dxntDestroying:
        Items.Finalize();
        // Keeps the destructor's SetDXDraw from calling into a display that is gone.
        FDXDraw = nullptr;
        break;
    }
}
