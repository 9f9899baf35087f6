// What the TGA codec's x86-64 row kernels share (TgaRows_sse2.cpp, TgaRows_avx2.cpp): four
// pixels a register premultiplied, and four opaque pixels turned into file pixels.
#ifndef PIXMILL_TGALANES_H
#define PIXMILL_TGALANES_H

#include <emmintrin.h>

#include <cstddef>

#include "formats/tga/TgaInternal.h"

namespace {

// Four 32-bit file pixels (blue, green, red, alpha) to four output pixels (red, green, blue,
// alpha), colour premultiplied exactly: for x = c * a <= 65025, (x + 1 + (x >> 8)) >> 8 is
// x / 255 rounded down.  Alpha is multiplied by 255 and so comes out as it was.  An opaque
// kind takes every alpha as 255, which leaves the colour as it is.
template <bool Opaque>
inline void Premultiply_Four(const unsigned char* source, unsigned char* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour_lanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i alpha_255 = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    __m128i halves[2] = {_mm_unpacklo_epi8(pixels, zero), _mm_unpackhi_epi8(pixels, zero)};
    for (__m128i& half : halves) {
        half = _mm_shufflehi_epi16(_mm_shufflelo_epi16(half, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        if (Opaque) {
            half = _mm_or_si128(_mm_and_si128(half, colour_lanes), alpha_255);
            continue;
        }
        __m128i factor = _mm_shufflehi_epi16(_mm_shufflelo_epi16(half, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        factor = _mm_or_si128(_mm_and_si128(factor, colour_lanes), alpha_255);
        const __m128i product = _mm_mullo_epi16(half, factor);
        half = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(product, one), _mm_srli_epi16(product, 8)), 8);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(halves[0], halves[1]));
}

// Four opaque pixels into file pixels: alpha 255 leaves every byte as it is (the writer's
// table row for 255 is the identity), so red and blue only change places.  False, with
// nothing written, when any of the four is not opaque.
inline bool Unpremultiply_Four_Opaque(const unsigned char* source, unsigned char* out) {
    const __m128i alpha_bytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i red_blue = _mm_set1_epi32(0x00FF00FF);
    const __m128i all_ones = _mm_set1_epi32(-1);
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i opaque = _mm_cmpeq_epi32(_mm_or_si128(pixels, _mm_andnot_si128(alpha_bytes, all_ones)), all_ones);
    if (_mm_movemask_epi8(opaque) != 0xFFFF) return false;
    const __m128i outer = _mm_and_si128(pixels, red_blue);
    const __m128i swapped = _mm_or_si128(_mm_slli_epi32(outer, 16), _mm_srli_epi32(outer, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(swapped, _mm_andnot_si128(red_blue, pixels)));
    return true;
}

// The file pixels of whole groups of four, from `done` on; the rest by the plain kernel.
inline void Unpremultiply_Fours(const unsigned char* source, unsigned count, unsigned done, unsigned char* out) {
    unsigned x = done;
    for (; x + 4 <= count; x += 4)
        if (!Unpremultiply_Four_Opaque(source + size_t(x) * 4, out + size_t(x) * 4))
            tga_unpremultiply_plain(source + size_t(x) * 4, 4, out + size_t(x) * 4);
    tga_unpremultiply_plain(source + size_t(x) * 4, count - x, out + size_t(x) * 4);
}

// The premultiplied pixels of whole groups of four, from `done` on; the rest by the plain
// kernel of the kind.
template <bool Opaque>
inline void Premultiply_Fours(const unsigned char* source, unsigned count, unsigned done, unsigned char* out) {
    unsigned i = done;
    for (; i + 4 <= count; i += 4) Premultiply_Four<Opaque>(source + size_t(i) * 4, out + size_t(i) * 4);
    if (Opaque)
        tga_opaque_plain(source + size_t(i) * 4, count - i, out + size_t(i) * 4);
    else
        tga_premultiply_plain(source + size_t(i) * 4, count - i, out + size_t(i) * 4);
}

}  // namespace

#endif
