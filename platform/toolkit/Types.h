// Basic value types shared by the platform pieces: objects, events, rectangles, colours.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>

class TObject {
  public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// Modifier keys held during a key event.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;

// Virtual key codes.
constexpr std::uint16_t VK_ESCAPE = 27;

using TKeyEvent = std::function<void(TObject* Sender, std::uint16_t& Key, TShiftState Shift)>;

// 0x00BBGGRR, as a 24-bit colour value.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = 0xF0F0F0;

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;  // exclusive
    int Bottom = 0; // exclusive
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    // The part both rectangles share; empty (Empty() true) when they do not meet.
    TRect Intersected(const TRect& other) const {
        return {std::max(Left, other.Left), std::max(Top, other.Top), std::min(Right, other.Right),
                std::min(Bottom, other.Bottom)};
    }
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(int left, int top, int right, int bottom) {
    return {left, top, right, bottom};
}
inline TRect Bounds(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

// A copy of `source` from a picture of bounds `from`, its top-left corner placed at (x, y) on a
// target of bounds `to`: the part of `source` that lands on the target, in source coordinates.
// The pixel at (sx, sy) of the result goes to (sx - source.Left + x, sy - source.Top + y).
inline TRect CopiedPart(const TRect& source, const TRect& from, int x, int y, const TRect& to) {
    // The target in source coordinates, in 64 bits: a position far off must not overflow.
    const auto shift = [](int edge, long long by) {
        return static_cast<int>(std::clamp<long long>(edge + by, INT_MIN, INT_MAX));
    };
    const long long dx = static_cast<long long>(source.Left) - x;
    const long long dy = static_cast<long long>(source.Top) - y;
    const TRect target{shift(to.Left, dx), shift(to.Top, dy), shift(to.Right, dx),
                       shift(to.Bottom, dy)};
    return source.Intersected(from).Intersected(target);
}
