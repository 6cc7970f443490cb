// Pixel copies for the 16-bit (RGB565) back buffer.
//
// Pitches are counted in pixels and may be negative (a bottom-up source). The caller clips the
// rectangle first: every pixel of it must lie inside both buffers, and nothing outside it is
// read or written, not even one element past a row's end. A width or height of 0 or less is a
// no-op. Source and destination must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies the rectangle, leaving destination pixels alone where the source pixel equals key.
void BlitKeyed16(std::uint16_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                 std::ptrdiff_t srcPitch, int width, int height, std::uint16_t key);

// Copies the rectangle as it is, black included.
void BlitOpaque16(std::uint16_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                  std::ptrdiff_t srcPitch, int width, int height);

// Sets count pixels from dst on to value.
void Fill16(std::uint16_t* dst, std::size_t count, std::uint16_t value);

// Widens the rectangle to 32-bit ARGB8888 (alpha 0xFF), each channel by repeating its top
// bits: 5-bit r becomes (r << 3) | (r >> 2), 6-bit g (g << 2) | (g >> 4), b as r. The
// destination pitch is counted in 32-bit pixels; the same rules as above apply otherwise.
void Widen565To8888(std::uint32_t* dst, std::ptrdiff_t dstPitch, const std::uint16_t* src,
                    std::ptrdiff_t srcPitch, int width, int height);

// The instruction sets the keyed copy and the widening can run on. The best one the CPU has is
// chosen on first use; SetBlitIsa forces another. Avx512 needs AVX-512 BW and VL (256-bit
// vectors with mask registers). Simd128 is WebAssembly SIMD (the keyed copy only), there in a
// build for it alone.
enum class BlitIsa { Scalar, Sse2, Avx2, Avx512, Simd128 };

// Whether this CPU (and its operating system) can run the given variant.
bool BlitIsaSupported(BlitIsa isa);
// Switches the keyed copy and the widening to isa; false, and nothing changed, when the CPU lacks
// it.
bool SetBlitIsa(BlitIsa isa);
BlitIsa CurrentBlitIsa();
// The variant chosen when nothing was forced.
BlitIsa BestBlitIsa();
// "Scalar", "Sse2", "Avx2", "Avx512" or "Simd128", for logs.
const char* BlitIsaName(BlitIsa isa);
