// The pixel copies against plain per-pixel loops, on every instruction set the CPU has.
//
// Each buffer keeps its rectangle's neighbours (the gap between rows, rows above and below) as
// guard pixels: a write there shows up as a difference from the expected buffer. Under
// AddressSanitizer the same neighbours are also poisoned during the copy, so a read outside
// the rectangle (past a row's end, before its start) fails as well, not only one past the
// buffer's end.
#include "pixels/Blit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A rectangle of w x h pixels inside a larger buffer.
struct Image {
    std::vector<std::uint16_t> px;
    std::ptrdiff_t pitch = 0; // negative for a bottom-up layout
    std::size_t first = 0;    // index of the rectangle's top-left pixel
    int w = 0;
    int h = 0;

    std::uint16_t* At(int x, int y) { return px.data() + Index(x, y); }
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(first) + y * pitch + x);
    }
};

struct Shape {
    int left = 0;      // pixels before the first row: moves the rectangle off alignment
    int gap = 0;       // pixels between one row's end and the next row's start
    int guardRows = 0; // whole rows above and below the rectangle
    bool bottomUp = false;
};

// Source buffers use guardRows = 0: the last rectangle pixel is the buffer's last element.
Image MakeImage(int w, int h, const Shape& s) {
    Image im;
    im.w = w;
    im.h = h;
    const std::ptrdiff_t p = w + s.gap;
    const std::ptrdiff_t top = s.left + s.guardRows * p;
    const std::ptrdiff_t rows = h > 0 ? h - 1 : 0;
    im.px.resize(static_cast<std::size_t>(top + rows * p + w + s.guardRows * p));
    im.pitch = s.bottomUp ? -p : p;
    im.first = static_cast<std::size_t>(s.bottomUp ? top + rows * p : top);
    return im;
}

// Pixels that tell a 16-bit key compare from a sloppy one: the key itself, values sharing one
// of its bytes, values one bit away, black, and anything else.
void Scribble(Image& im, std::uint16_t key, std::mt19937& rng) {
    const std::uint16_t near[] = {
        key,
        key,
        key,
        static_cast<std::uint16_t>(key ^ 0x0001),
        static_cast<std::uint16_t>(key ^ 0x0100),
        static_cast<std::uint16_t>(key ^ 0xFF00),
        static_cast<std::uint16_t>(key ^ 0x00FF),
        static_cast<std::uint16_t>(key ^ 0x8000),
        0x0000,
    };
    std::uniform_int_distribution<int> pick(0, 11);
    std::uniform_int_distribution<int> any(0, 0xFFFF);
    for (auto& v : im.px) {
        const int n = pick(rng);
        v = n < 9 ? near[n] : static_cast<std::uint16_t>(any(rng));
    }
}

void FillRandom(Image& im, std::mt19937& rng) {
    std::uniform_int_distribution<int> any(0, 0xFFFF);
    for (auto& v : im.px)
        v = static_cast<std::uint16_t>(any(rng));
}

// Marks everything but the rectangle unreadable while alive (a no-op without ASan).
class PoisonOutside {
  public:
    explicit PoisonOutside(Image& im) : FIm(im) {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_POISON_MEMORY_REGION(im.px.data(), im.px.size() * sizeof(std::uint16_t));
        for (int y = 0; y < im.h; ++y)
            ASAN_UNPOISON_MEMORY_REGION(im.At(0, y), im.w * sizeof(std::uint16_t));
#endif
    }
    ~PoisonOutside() {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(FIm.px.data(), FIm.px.size() * sizeof(std::uint16_t));
#endif
    }
    PoisonOutside(const PoisonOutside&) = delete;
    PoisonOutside& operator=(const PoisonOutside&) = delete;

  private:
    Image& FIm;
};

// Usable pages between two inaccessible ones: any access across either edge faults, masked
// vector loads included, which AddressSanitizer does not check.
class PageFence {
  public:
    explicit PageFence(std::size_t bytes) {
        FPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        FUsable = (bytes + FPage - 1) / FPage * FPage;
        void* p = mmap(nullptr, FUsable + 2 * FPage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        FBase = static_cast<std::uint8_t*>(p);
        mprotect(FBase, FPage, PROT_NONE);
        mprotect(FBase + FPage + FUsable, FPage, PROT_NONE);
    }
    ~PageFence() {
        if (FBase) munmap(FBase, FUsable + 2 * FPage);
    }
    PageFence(const PageFence&) = delete;
    PageFence& operator=(const PageFence&) = delete;

    bool Ok() const { return FBase != nullptr; }
    std::uint16_t* Begin() const { return reinterpret_cast<std::uint16_t*>(FBase + FPage); }
    std::uint16_t* End() const { return reinterpret_cast<std::uint16_t*>(FBase + FPage + FUsable); }

  private:
    std::uint8_t* FBase = nullptr;
    std::size_t FPage = 0;
    std::size_t FUsable = 0;
};

void ReferenceKeyed(Image& dst, const Image& src, std::uint16_t key) {
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            const std::uint16_t s = src.px[src.Index(x, y)];
            if (s != key) dst.px[dst.Index(x, y)] = s;
        }
}

void ReferenceOpaque(Image& dst, const Image& src) {
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x)
            dst.px[dst.Index(x, y)] = src.px[src.Index(x, y)];
}

// Names the first differing pixel instead of dumping both buffers.
testing::AssertionResult SamePixels(const std::vector<std::uint16_t>& actual,
                                    const std::vector<std::uint16_t>& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (actual[i] != expected[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "element %zu is 0x%04X, expected 0x%04X", i,
                          unsigned{actual[i]}, unsigned{expected[i]});
            return testing::AssertionFailure() << text;
        }
    return testing::AssertionSuccess();
}

// Both clipped sprite edges and whole sprites: around each vector width, plus glyph, flap,
// logo and screen widths.
const int kWidths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 18, 31, 32, 33, 188, 226, 320};

struct Offsets {
    int src;
    int dst;
};
// Independent source and destination misalignment, some of them on an 8-byte boundary.
const Offsets kOffsets[] = {{0, 0}, {1, 3}, {4, 0}, {0, 12}, {7, 5}, {12, 9}, {15, 1}};

std::string CaseName(int w, int h, Offsets o, const Shape& src, std::uint16_t key) {
    char text[128];
    std::snprintf(text, sizeof text, "w=%d h=%d srcOff=%d dstOff=%d gap=%d bottomUp=%d key=0x%04X",
                  w, h, o.src, o.dst, src.gap, src.bottomUp ? 1 : 0, unsigned{key});
    return text;
}

void CheckKeyed(int w, int h, Offsets o, const Shape& srcShape, std::uint16_t key,
                std::mt19937& rng) {
    SCOPED_TRACE(CaseName(w, h, o, srcShape, key));
    Shape srcS = srcShape;
    srcS.left = o.src;
    Image src = MakeImage(w, h, srcS);
    Image dst = MakeImage(w, h, Shape{o.dst, 4, 1, false});
    Scribble(src, key, rng);
    FillRandom(dst, rng);
    Image expected = dst;
    ReferenceKeyed(expected, src, key);
    {
        PoisonOutside guardSrc(src);
        PoisonOutside guardDst(dst);
        BlitKeyed16(dst.At(0, 0), dst.pitch, src.At(0, 0), src.pitch, w, h, key);
    }
    EXPECT_TRUE(SamePixels(dst.px, expected.px));
}

const BlitIsa kAllIsas[] = {BlitIsa::Scalar, BlitIsa::Sse2, BlitIsa::Avx2, BlitIsa::Avx512};

} // namespace

// Found by argument-dependent lookup: failures name the variant instead of dumping bytes.
void PrintTo(BlitIsa isa, std::ostream* out) {
    *out << BlitIsaName(isa);
}

namespace {

class BlitKeyedTest : public testing::TestWithParam<BlitIsa> {
  protected:
    void SetUp() override {
        if (!BlitIsaSupported(GetParam()))
            GTEST_SKIP() << BlitIsaName(GetParam()) << " not on this CPU";
        ASSERT_TRUE(SetBlitIsa(GetParam()));
    }
    void TearDown() override { SetBlitIsa(BestBlitIsa()); }
};

TEST_P(BlitKeyedTest, MatchesReferenceForEveryWidthAndAlignment) {
    std::mt19937 rng(1);
    const Shape layouts[] = {{0, 5, 0, false}, {0, 0, 0, false}, {0, 3, 0, true}};
    for (const Shape& layout : layouts)
        for (int w : kWidths)
            for (Offsets o : kOffsets)
                CheckKeyed(w, 3, o, layout, 0x0000, rng);
}

TEST_P(BlitKeyedTest, HonoursKeysOtherThanBlack) {
    // Black must be copied when it is not the key; each key has a neighbour sharing a byte.
    std::mt19937 rng(2);
    const std::uint16_t keys[] = {0xF81F, 0x0001, 0x0100, 0x8000, 0xFFFF, 0x00FF};
    for (std::uint16_t key : keys)
        for (int w : {1, 3, 5, 9, 18, 33, 188})
            CheckKeyed(w, 4, Offsets{1, 3}, Shape{0, 2, 0, false}, key, rng);
}

TEST_P(BlitKeyedTest, EmptyRectangleTouchesNothing) {
    std::uint16_t dst[4] = {1, 2, 3, 4};
    const std::uint16_t src[4] = {9, 9, 9, 9};
    BlitKeyed16(dst, 2, src, 2, 0, 2, 0);
    BlitKeyed16(dst, 2, src, 2, 2, 0, 0);
    BlitKeyed16(dst, 2, src, 2, -1, 2, 0);
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[3], 4);
}

TEST_P(BlitKeyedTest, StaysInsideBuffersThatEndAtAPageEdge) {
    // Source and destination end exactly at an inaccessible page, or start right after one:
    // reading one pixel too many, by any kind of load, crashes the test.
    std::mt19937 rng(4);
    for (bool atEnd : {false, true})
        for (int w : kWidths) {
            SCOPED_TRACE(testing::Message() << "w=" << w << (atEnd ? " at end" : " at start"));
            const int h = 3;
            Image src = MakeImage(w, h, Shape{0, 3, 0, false});
            Image dst = MakeImage(w, h, Shape{0, 5, 0, false});
            Scribble(src, 0x0000, rng);
            FillRandom(dst, rng);
            Image expected = dst;
            ReferenceKeyed(expected, src, 0x0000);

            PageFence srcFence(src.px.size() * sizeof(std::uint16_t));
            PageFence dstFence(dst.px.size() * sizeof(std::uint16_t));
            ASSERT_TRUE(srcFence.Ok() && dstFence.Ok());
            std::uint16_t* s = atEnd ? srcFence.End() - src.px.size() : srcFence.Begin();
            std::uint16_t* d = atEnd ? dstFence.End() - dst.px.size() : dstFence.Begin();
            std::copy(src.px.begin(), src.px.end(), s);
            std::copy(dst.px.begin(), dst.px.end(), d);
            BlitKeyed16(d, dst.pitch, s, src.pitch, w, h, 0x0000);
            std::copy(d, d + dst.px.size(), dst.px.begin());
            EXPECT_TRUE(SamePixels(dst.px, expected.px));
        }
}

// The defined widening, written out channel by channel.
std::uint32_t Widened(std::uint16_t p) {
    const unsigned r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 |
           ((b << 3) | (b >> 2));
}

using WidenTest = BlitKeyedTest;

TEST_P(WidenTest, EveryValueWidensAsDefined) {
    std::vector<std::uint16_t> all(65536);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint16_t>(i);
    std::vector<std::uint32_t> out(all.size());
    // As one row and as a 256-wide picture: both the row loop and the row steps see them all.
    for (int w : {65536, 256}) {
        std::fill(out.begin(), out.end(), 0u);
        Widen565To8888(out.data(), w, all.data(), w, w, 65536 / w);
        for (std::size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(out[i], Widened(all[i])) << "value 0x" << std::hex << i << " w=" << w;
    }
    EXPECT_EQ(Widened(0x0000), 0xFF000000u);
    EXPECT_EQ(Widened(0xFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(Widened(0x8410), 0xFF848284u); // the middle grey: r=16, g=32, b=16
}

TEST_P(WidenTest, WritesOnlyTheRectangleForEveryWidthAndAlignment) {
    std::mt19937 rng(5);
    for (bool bottomUp : {false, true})
        for (int w : kWidths)
            for (Offsets o : kOffsets) {
                SCOPED_TRACE(CaseName(w, 3, o, Shape{0, 3, 0, bottomUp}, 0));
                Image src = MakeImage(w, 3, Shape{o.src, 3, 0, bottomUp});
                FillRandom(src, rng);
                // The destination: 32-bit pixels, a gap after each row, a guard row around.
                const std::ptrdiff_t pitch = w + 5;
                const std::size_t first = static_cast<std::size_t>(o.dst + pitch);
                std::vector<std::uint32_t> dst(first + 4 * static_cast<std::size_t>(pitch),
                                               0x5A5A5A5Au);
                std::vector<std::uint32_t> expected = dst;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < w; ++x)
                        expected[first + static_cast<std::size_t>(y * pitch + x)] =
                            Widened(src.px[src.Index(x, y)]);
                {
                    PoisonOutside guardSrc(src);
                    Widen565To8888(dst.data() + first, pitch, src.At(0, 0), src.pitch, w, 3);
                }
                EXPECT_EQ(dst, expected);
            }
    std::uint32_t untouched[2] = {1, 2};
    const std::uint16_t one[2] = {0xFFFF, 0xFFFF};
    Widen565To8888(untouched, 1, one, 1, 0, 2);
    Widen565To8888(untouched, 1, one, 1, 2, 0);
    EXPECT_EQ(untouched[0], 1u);
}

INSTANTIATE_TEST_SUITE_P(Isa, WidenTest, testing::ValuesIn(kAllIsas),
                         [](const testing::TestParamInfo<BlitIsa>& info) {
                             return std::string(BlitIsaName(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Isa, BlitKeyedTest, testing::ValuesIn(kAllIsas),
                         [](const testing::TestParamInfo<BlitIsa>& info) {
                             return std::string(BlitIsaName(info.param));
                         });

TEST(BlitIsaTest, ForcingAVariantTheCpuLacksChangesNothing) {
    // WebAssembly SIMD too: a native build never has it (web_keyed runs it in the page's build).
    for (BlitIsa isa :
         {BlitIsa::Scalar, BlitIsa::Sse2, BlitIsa::Avx2, BlitIsa::Avx512, BlitIsa::Simd128}) {
        SCOPED_TRACE(BlitIsaName(isa));
        const BlitIsa before = CurrentBlitIsa();
        const bool forced = SetBlitIsa(isa);
        EXPECT_EQ(forced, BlitIsaSupported(isa));
        EXPECT_EQ(CurrentBlitIsa(), forced ? isa : before);
    }
    EXPECT_TRUE(BlitIsaSupported(BlitIsa::Scalar));
    EXPECT_TRUE(BlitIsaSupported(BestBlitIsa()));
    SetBlitIsa(BestBlitIsa());
}

TEST(BlitOpaqueTest, CopiesEveryPixelBlackIncluded) {
    std::mt19937 rng(3);
    // gap 0 on both sides is the one-block copy; the others go row by row.
    const Shape layouts[] = {{0, 5, 0, false}, {0, 0, 0, false}, {0, 3, 0, true}};
    for (const Shape& layout : layouts)
        for (int dstGap : {0, 4})
            for (int w : kWidths)
                for (Offsets o : kOffsets) {
                    SCOPED_TRACE(CaseName(w, 3, o, layout, 0) +
                                 " dstGap=" + std::to_string(dstGap));
                    Shape srcS = layout;
                    srcS.left = o.src;
                    Image src = MakeImage(w, 3, srcS);
                    Image dst = MakeImage(w, 3, Shape{o.dst, dstGap, 1, false});
                    Scribble(src, 0x0000, rng); // about a third black
                    FillRandom(dst, rng);
                    Image expected = dst;
                    ReferenceOpaque(expected, src);
                    {
                        PoisonOutside guardSrc(src);
                        PoisonOutside guardDst(dst);
                        BlitOpaque16(dst.At(0, 0), dst.pitch, src.At(0, 0), src.pitch, w, 3);
                    }
                    EXPECT_TRUE(SamePixels(dst.px, expected.px));
                }
}

TEST(BlitOpaqueTest, EmptyRectangleTouchesNothing) {
    std::uint16_t dst[4] = {1, 2, 3, 4};
    const std::uint16_t src[4] = {0, 0, 0, 0};
    BlitOpaque16(dst, 2, src, 2, 0, 2);
    BlitOpaque16(dst, 2, src, 2, 2, 0);
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[3], 4);
}

TEST(Fill16Test, SetsExactlyTheCountedPixels) {
    // Values with equal bytes and with different bytes take different routes.
    const std::uint16_t values[] = {0x0000, 0xABAB, 0x1234, 0xF800, 0x00FF};
    const std::size_t counts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 320, 320 * 240};
    for (std::uint16_t value : values)
        for (std::size_t count : counts)
            for (std::size_t offset : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message()
                             << "value=" << value << " count=" << count << " offset=" << offset);
                std::vector<std::uint16_t> buf(offset + count + 4, 0x5A5A);
                std::vector<std::uint16_t> expected = buf;
                for (std::size_t i = 0; i < count; ++i)
                    expected[offset + i] = value;
                Fill16(buf.data() + offset, count, value);
                EXPECT_TRUE(SamePixels(buf, expected));
            }
}

} // namespace
