#include "pixels/Blit.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define VORTANE_BLIT_X86 1
#else
#define VORTANE_BLIT_X86 0
#endif

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define VORTANE_BLIT_WASM 1
#else
#define VORTANE_BLIT_WASM 0
#endif

namespace {

using KeyedFn = void (*)(std::uint16_t*, std::ptrdiff_t, const std::uint16_t*, std::ptrdiff_t, int,
                         int, std::uint16_t);

// Branch-free: the compare becomes an all-ones mask that selects the destination pixel.
inline std::uint16_t KeyPixel(std::uint16_t s, std::uint16_t d, std::uint16_t key) {
    const auto m = static_cast<std::uint16_t>(-static_cast<int>(s == key));
    return static_cast<std::uint16_t>((s & ~m) | (d & m));
}

void KeyedScalar(std::uint16_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                 std::ptrdiff_t srcPitch, int width, int height, std::uint16_t key) {
    for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch)
        for (int x = 0; x < width; ++x)
            dst[x] = KeyPixel(src[x], dst[x], key);
}

using WidenFn = void (*)(std::uint32_t*, std::ptrdiff_t, const std::uint16_t*, std::ptrdiff_t, int,
                         int);

inline std::uint32_t WidenPixel(std::uint32_t p) {
    const std::uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 |
           ((b << 3) | (b >> 2));
}

void WidenRowScalar(std::uint32_t* d, const std::uint16_t* s, int w) {
    for (int x = 0; x < w; ++x)
        d[x] = WidenPixel(s[x]);
}

void WidenScalar(std::uint32_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                 std::ptrdiff_t srcPitch, int width, int height) {
    for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch)
        WidenRowScalar(dst, src, width);
}

#if VORTANE_BLIT_X86

// The SSE2 and AVX2 paths cover a row with full-width vectors only: the last vector is
// placed to end exactly at the row's end and overlaps the one before it. Redoing a pixel is
// harmless because each result depends only on the original source and destination pixels;
// the overlapping vector is computed from the untouched destination before the row is
// written, so its load never waits on a store it half overlaps.

inline __m128i Keyed128(__m128i s, __m128i d, __m128i key) {
    const __m128i m = _mm_cmpeq_epi16(s, key);
    return _mm_or_si128(_mm_andnot_si128(m, s), _mm_and_si128(m, d));
}

inline __m128i Load32(const std::uint16_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return _mm_cvtsi32_si128(v);
}

inline void Store32(std::uint16_t* p, __m128i v) {
    const std::int32_t bits = _mm_cvtsi128_si32(v);
    std::memcpy(p, &bits, sizeof bits);
}

// Rows of 1..7 pixels: two overlapping 4- or 2-pixel pieces, or the one pixel.
inline void KeyedRowNarrow(std::uint16_t* d, const std::uint16_t* s, int w, __m128i key,
                           std::uint16_t key16) {
    if (w >= 4) {
        const int t = w - 4;
        const __m128i head = Keyed128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), key);
        const __m128i tail =
            Keyed128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + t)),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + t)), key);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), head);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + t), tail);
    } else if (w >= 2) {
        const int t = w - 2;
        const __m128i head = Keyed128(Load32(s), Load32(d), key);
        const __m128i tail = Keyed128(Load32(s + t), Load32(d + t), key);
        Store32(d, head);
        Store32(d + t, tail);
    } else {
        d[0] = KeyPixel(s[0], d[0], key16);
    }
}

void KeyedSse2(std::uint16_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
               std::ptrdiff_t srcPitch, int width, int height, std::uint16_t key) {
    const __m128i k = _mm_set1_epi16(static_cast<short>(key));
    if (width < 8) {
        for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch)
            KeyedRowNarrow(dst, src, width, k, key);
        return;
    }
    const int last = width - 8;
    for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) {
        const __m128i tail =
            Keyed128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + last)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + last)), k);
        for (int x = 0; x < last; x += 8) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), Keyed128(s, d, k));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + last), tail);
    }
}

__attribute__((target("avx2"))) inline __m256i Keyed256(__m256i s, __m256i d, __m256i key) {
    return _mm256_blendv_epi8(s, d, _mm256_cmpeq_epi16(s, key));
}

__attribute__((target("avx2"))) void KeyedAvx2(std::uint16_t* dst, std::ptrdiff_t dstPitch,
                                               const std::uint16_t* src, std::ptrdiff_t srcPitch,
                                               int width, int height, std::uint16_t key) {
    const __m128i k128 = _mm_set1_epi16(static_cast<short>(key));
    if (width < 8) {
        for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch)
            KeyedRowNarrow(dst, src, width, k128, key);
        return;
    }
    if (width < 16) {
        const int t = width - 8;
        for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) {
            const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + t));
            const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
            const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + t));
            const __m128i r0 = _mm_blendv_epi8(s0, d0, _mm_cmpeq_epi16(s0, k128));
            const __m128i r1 = _mm_blendv_epi8(s1, d1, _mm_cmpeq_epi16(s1, k128));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), r0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + t), r1);
        }
        return;
    }
    const __m256i k = _mm256_set1_epi16(static_cast<short>(key));
    const int last = width - 16;
    for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) {
        const __m256i tail =
            Keyed256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + last)),
                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + last)), k);
        for (int x = 0; x < last; x += 16) {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), Keyed256(s, d, k));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + last), tail);
    }
}

// With AVX-512 mask registers the key test becomes a store mask: the destination is never
// read, and the row's last partial vector is masked instead of overlapped. Vectors stay 256
// bits wide, which keeps the core out of its lower-clock 512-bit mode.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void
KeyedAvx512(std::uint16_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
            std::ptrdiff_t srcPitch, int width, int height, std::uint16_t key) {
    const __m256i k = _mm256_set1_epi16(static_cast<short>(key));
    const int full = width & ~15;
    const auto partMask = static_cast<__mmask16>((1u << (width & 15)) - 1);
    for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) {
        for (int x = 0; x < full; x += 16) {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
            _mm256_mask_storeu_epi16(dst + x, _mm256_cmpneq_epi16_mask(s, k), s);
        }
        // Same outcome for every row; skipped when there is no partial vector, so an empty
        // mask never points past the row (a masked access there can be slow near a page end).
        if (partMask) {
            const __m256i s = _mm256_maskz_loadu_epi16(partMask, src + full);
            _mm256_mask_storeu_epi16(dst + full, _mm256_mask_cmpneq_epi16_mask(partMask, s, k), s);
        }
    }
}

// Widening, eight pixels at a time: each channel is isolated in its own 16-bit lane and its
// top bits repeated below it, then (b | g << 8) and (r | 0xFF00) interleave into B, G, R, A
// bytes. Every result depends on its source pixel alone, so a row's last vector may overlap
// the one before it, as in the keyed copy.
inline void Widen8Sse2(std::uint32_t* d, const std::uint16_t* s) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i r5 = _mm_srli_epi16(p, 11);
    const __m128i g6 = _mm_and_si128(_mm_srli_epi16(p, 5), _mm_set1_epi16(0x3F));
    const __m128i b5 = _mm_and_si128(p, _mm_set1_epi16(0x1F));
    const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r5, 3), _mm_srli_epi16(r5, 2));
    const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_srli_epi16(g6, 4));
    const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b5, 3), _mm_srli_epi16(b5, 2));
    const __m128i lo = _mm_or_si128(b8, _mm_slli_epi16(g8, 8));
    const __m128i hi = _mm_or_si128(r8, _mm_set1_epi16(static_cast<short>(0xFF00)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4), _mm_unpackhi_epi16(lo, hi));
}

void WidenSse2(std::uint32_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
               std::ptrdiff_t srcPitch, int width, int height) {
    if (width < 8) {
        WidenScalar(dst, dstPitch, src, srcPitch, width, height);
        return;
    }
    const int last = width - 8;
    for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) {
        for (int x = 0; x < last; x += 8)
            Widen8Sse2(dst + x, src + x);
        Widen8Sse2(dst + last, src + last);
    }
}

__attribute__((target("avx2"))) inline void Widen16Avx2(std::uint32_t* d, const std::uint16_t* s) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i r5 = _mm256_srli_epi16(p, 11);
    const __m256i g6 = _mm256_and_si256(_mm256_srli_epi16(p, 5), _mm256_set1_epi16(0x3F));
    const __m256i b5 = _mm256_and_si256(p, _mm256_set1_epi16(0x1F));
    const __m256i r8 = _mm256_or_si256(_mm256_slli_epi16(r5, 3), _mm256_srli_epi16(r5, 2));
    const __m256i g8 = _mm256_or_si256(_mm256_slli_epi16(g6, 2), _mm256_srli_epi16(g6, 4));
    const __m256i b8 = _mm256_or_si256(_mm256_slli_epi16(b5, 3), _mm256_srli_epi16(b5, 2));
    const __m256i lo = _mm256_or_si256(b8, _mm256_slli_epi16(g8, 8));
    const __m256i hi = _mm256_or_si256(r8, _mm256_set1_epi16(static_cast<short>(0xFF00)));
    // The interleave works within each 128-bit half: pixels 0-3 and 8-11, then 4-7 and 12-15.
    const __m256i a = _mm256_unpacklo_epi16(lo, hi);
    const __m256i b = _mm256_unpackhi_epi16(lo, hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8), _mm256_permute2x128_si256(a, b, 0x31));
}

__attribute__((target("avx2"))) void WidenAvx2(std::uint32_t* dst, std::ptrdiff_t dstPitch,
                                               const std::uint16_t* src, std::ptrdiff_t srcPitch,
                                               int width, int height) {
    if (width < 16) {
        WidenSse2(dst, dstPitch, src, srcPitch, width, height);
        return;
    }
    const int last = width - 16;
    for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) {
        for (int x = 0; x < last; x += 16)
            Widen16Avx2(dst + x, src + x);
        Widen16Avx2(dst + last, src + last);
    }
}

#endif // VORTANE_BLIT_X86

#if VORTANE_BLIT_WASM

// WebAssembly SIMD, eight pixels a vector, written out rather than left to the compiler: the
// page is built for size, which vectorises nothing. Rows are covered as the SSE2 path covers
// them (the last vector overlaps the one before it, computed before the row is written);
// narrower rows, only ever a sprite's clipped edge, take the per-pixel loop.
void KeyedSimd128(std::uint16_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                  std::ptrdiff_t srcPitch, int width, int height, std::uint16_t key) {
    if (width < 8) {
        KeyedScalar(dst, dstPitch, src, srcPitch, width, height, key);
        return;
    }
    const v128_t k = wasm_i16x8_splat(static_cast<std::int16_t>(key));
    const auto keyed = [k](const std::uint16_t* s, const std::uint16_t* d) {
        const v128_t sv = wasm_v128_load(s);
        return wasm_v128_bitselect(wasm_v128_load(d), sv, wasm_i16x8_eq(sv, k));
    };
    const int last = width - 8;
    for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch) {
        const v128_t tail = keyed(src + last, dst + last);
        for (int x = 0; x < last; x += 8)
            wasm_v128_store(dst + x, keyed(src + x, dst + x));
        wasm_v128_store(dst + last, tail);
    }
}

#endif // VORTANE_BLIT_WASM

// AVX-512 adds nothing the widening can use at this size: it runs the AVX2 code.
WidenFn WidenVariantOf(BlitIsa isa) {
    switch (isa) {
#if VORTANE_BLIT_X86
    case BlitIsa::Avx512:
    case BlitIsa::Avx2:
        return &WidenAvx2;
    case BlitIsa::Sse2:
        return &WidenSse2;
#endif
    default:
        return &WidenScalar;
    }
}

KeyedFn VariantOf(BlitIsa isa) {
    switch (isa) {
#if VORTANE_BLIT_X86
    case BlitIsa::Avx512:
        return &KeyedAvx512;
    case BlitIsa::Avx2:
        return &KeyedAvx2;
    case BlitIsa::Sse2:
        return &KeyedSse2;
#endif
#if VORTANE_BLIT_WASM
    case BlitIsa::Simd128:
        return &KeyedSimd128;
#endif
    default:
        return &KeyedScalar;
    }
}

void KeyedFirstUse(std::uint16_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                   std::ptrdiff_t srcPitch, int width, int height, std::uint16_t key);

void WidenFirstUse(std::uint32_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                   std::ptrdiff_t srcPitch, int width, int height);

// Constant-initialised, so a copy made during another unit's static start-up still works.
std::atomic<KeyedFn> KeyedImpl{&KeyedFirstUse};
std::atomic<WidenFn> WidenImpl{&WidenFirstUse};
std::atomic<BlitIsa> ChosenIsa{BlitIsa::Scalar};

void ChooseBestOnce() {
    if (KeyedImpl.load(std::memory_order_relaxed) == &KeyedFirstUse) SetBlitIsa(BestBlitIsa());
}

void KeyedFirstUse(std::uint16_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                   std::ptrdiff_t srcPitch, int width, int height, std::uint16_t key) {
    ChooseBestOnce();
    KeyedImpl.load(std::memory_order_relaxed)(dst, dstPitch, src, srcPitch, width, height, key);
}

void WidenFirstUse(std::uint32_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                   std::ptrdiff_t srcPitch, int width, int height) {
    ChooseBestOnce();
    WidenImpl.load(std::memory_order_relaxed)(dst, dstPitch, src, srcPitch, width, height);
}

} // namespace

void BlitKeyed16(std::uint16_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                 std::ptrdiff_t srcPitch, int width, int height, std::uint16_t key) {
    if (width <= 0 || height <= 0) return;
    KeyedImpl.load(std::memory_order_relaxed)(dst, dstPitch, src, srcPitch, width, height, key);
}

void BlitOpaque16(std::uint16_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                  std::ptrdiff_t srcPitch, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(std::uint16_t);
    if (dstPitch == width && srcPitch == width) {
        std::memcpy(dst, src, rowBytes * static_cast<std::size_t>(height));
        return;
    }
    for (int y = 0; y < height; ++y, dst += dstPitch, src += srcPitch)
        std::memcpy(dst, src, rowBytes);
}

void Fill16(std::uint16_t* dst, std::size_t count, std::uint16_t value) {
    if (count == 0) return;
    // A value of two equal bytes (black among them) is a memset, the fastest fill there is.
    if ((value & 0xFF) == (value >> 8)) {
        std::memset(dst, value & 0xFF, count * sizeof(std::uint16_t));
        return;
    }
    std::fill_n(dst, count, value);
}

void Widen565To8888(std::uint32_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                    std::ptrdiff_t srcPitch, int width, int height) {
    if (width <= 0 || height <= 0) return;
    WidenImpl.load(std::memory_order_relaxed)(dst, dstPitch, src, srcPitch, width, height);
}

bool BlitIsaSupported(BlitIsa isa) {
    switch (isa) {
    case BlitIsa::Scalar:
        return true;
#if VORTANE_BLIT_X86
    case BlitIsa::Sse2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse2");
    case BlitIsa::Avx2:
        // Also false when the operating system does not save the wide registers.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    case BlitIsa::Avx512:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#endif
#if VORTANE_BLIT_WASM
    case BlitIsa::Simd128:
        return true; // a program built with it runs only where the browser has it
#endif
    default:
        return false;
    }
}

BlitIsa BestBlitIsa() {
    for (BlitIsa isa : {BlitIsa::Avx512, BlitIsa::Avx2, BlitIsa::Sse2, BlitIsa::Simd128})
        if (BlitIsaSupported(isa)) return isa;
    return BlitIsa::Scalar;
}

bool SetBlitIsa(BlitIsa isa) {
    if (!BlitIsaSupported(isa)) return false;
    ChosenIsa.store(isa, std::memory_order_relaxed);
    KeyedImpl.store(VariantOf(isa), std::memory_order_relaxed);
    WidenImpl.store(WidenVariantOf(isa), std::memory_order_relaxed);
    return true;
}

BlitIsa CurrentBlitIsa() {
    ChooseBestOnce();
    return ChosenIsa.load(std::memory_order_relaxed);
}

const char* BlitIsaName(BlitIsa isa) {
    switch (isa) {
    case BlitIsa::Scalar:
        return "Scalar";
    case BlitIsa::Sse2:
        return "Sse2";
    case BlitIsa::Avx2:
        return "Avx2";
    case BlitIsa::Avx512:
        return "Avx512";
    case BlitIsa::Simd128:
        return "Simd128";
    }
    return "Unknown";
}
