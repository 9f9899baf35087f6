// What the x86-64 kernels of "rotate" share (Rotate_sse2.cpp, Rotate_avx.cpp): a lane's
// neighbour bytes in a register, and the output byte from the sums and the neighbours' largest.
#ifndef PIXMILL_ROTATELANES_H
#define PIXMILL_ROTATELANES_H

#include <cstdint>
#include <cstring>

#include "ops/VectorLanes.h"

namespace {

// The largest byte of each channel among a lane's neighbours, in the low four bytes.
inline __m128i Largest_Bytes(const uint32_t* pixel) {
    const __m128i* words = reinterpret_cast<const __m128i*>(pixel);
    __m128i top = _mm_max_epu8(_mm_max_epu8(_mm_loadu_si128(words), _mm_loadu_si128(words + 1)),
                               _mm_max_epu8(_mm_loadu_si128(words + 2), _mm_loadu_si128(words + 3)));
    top = _mm_max_epu8(top, _mm_shuffle_epi32(top, 0x4e));
    return _mm_max_epu8(top, _mm_shuffle_epi32(top, 0xb1));
}

// The output of one pixel from its sums and the largest byte per channel: the sum rounded
// down (toward zero: it is never negative), capped at that byte.  Taking the smaller of the
// two gives the same byte whether the sum lies above the cap or not.
inline void Finish_Pixel(__m128 sums, const uint32_t* pixel, unsigned char* destination) {
    if (destination == nullptr) return;
    const __m128i whole = _mm_cvttps_epi32(sums);
    const __m128i words = _mm_packs_epi32(whole, whole);
    const __m128i bytes = _mm_min_epu8(_mm_packus_epi16(words, words), Largest_Bytes(pixel));
    const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(destination, &packed, 4);
}

inline __m128i Load_Pixel(uint32_t pixel) { return _mm_cvtsi32_si128(static_cast<int>(pixel)); }

}  // namespace

#endif
