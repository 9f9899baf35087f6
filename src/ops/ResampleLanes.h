// The resampling of one output row over double registers of any width, written once and
// compiled by Resample_sse2.cpp, Resample_avx.cpp and Resample_avx512.cpp for their own
// instruction sets.  The plain kernel (Scale_Row_Plain, Resample.cpp) is the definition it
// keeps to.
#ifndef PIXMILL_RESAMPLELANES_H
#define PIXMILL_RESAMPLELANES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ops/TentTaps.h"
#include "ops/VectorLanes.h"

namespace {

// The sums over 16 (exact: a power of two) written back as bytes.
__attribute__((always_inline)) inline void Store_Scaled_Pixel(__m128 sums, unsigned char* out) {
    const uint32_t packed = Pixel_Values_To_Bytes_Sse2(_mm_div_ps(sums, _mm_set1_ps(16.0f)));
    std::memcpy(out, &packed, 4);
}

// The source values and the column weight wx of column tap k for one register of a block: part
// `part` of pixel columns[0] on SSE2, pixel columns[0] on AVX, pixels columns[0] and columns[1]
// on AVX-512.
__attribute__((always_inline)) inline void Load_Tap(const double* row, const TentTaps* columns, int k, int part,
                                                    __m128d& values, __m128d& wx) {
    values = _mm_loadu_pd(row + static_cast<size_t>(columns[0].index[k]) * 4 + part * 2);
    wx = _mm_set1_pd(columns[0].weight[k]);
}
#if defined(__AVX__)
__attribute__((always_inline)) inline void Load_Tap(const double* row, const TentTaps* columns, int k, int,
                                                    __m256d& values, __m256d& wx) {
    values = _mm256_loadu_pd(row + static_cast<size_t>(columns[0].index[k]) * 4);
    wx = _mm256_set1_pd(columns[0].weight[k]);
}
#endif
#if defined(__AVX512F__)
PIXMILL_AVX512_BEGIN
__attribute__((always_inline)) inline void Load_Tap(const double* row, const TentTaps* columns, int k, int,
                                                    __m512d& values, __m512d& wx) {
    values = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(row + static_cast<size_t>(columns[0].index[k]) * 4)),
                                _mm256_loadu_pd(row + static_cast<size_t>(columns[1].index[k]) * 4), 1);
    wx = _mm512_mask_mov_pd(_mm512_set1_pd(columns[0].weight[k]), 0xF0, _mm512_set1_pd(columns[1].weight[k]));
}
PIXMILL_AVX512_END
#endif

// PIXELS output pixels side by side, in registers of any width.  A block's column taps run only
// as far as its pixels' largest count: the padding taps weigh 0 and would add exactly 0 to a
// sum that is already a float.
template <class Vec, int PIXELS>
__attribute__((always_inline)) inline void Scale_Block(const double* const* rows, const TentTaps& row_taps,
                                                       const TentTaps* columns, unsigned char* out) {
    typedef DoubleLanes<Vec> Lanes;
    const int registers = PIXELS * Lanes::registers_a_pixel / Lanes::pixels_a_register;
    Vec acc[registers];
    int steps = 0;
    for (int r = 0; r < registers; ++r) acc[r] = Vec{};
    for (int p = 0; p < PIXELS; ++p) steps = std::max(steps, columns[p].count);
    for (int j = 0; j < row_taps.count; ++j) {
        Vec wy;
        Fill_Lanes(wy, row_taps.weight[j]);
        for (int k = 0; k < steps; ++k) {
#pragma GCC unroll 8
            for (int r = 0; r < registers; ++r) {
                const int first = r / Lanes::registers_a_pixel * Lanes::pixels_a_register;
                Vec values, wx;
                Load_Tap(rows[j], columns + first, k, r % Lanes::registers_a_pixel, values, wx);
                acc[r] = acc[r] + wx * (wy * values);
                Round_To_Float(acc[r]);
            }
        }
    }
#pragma GCC unroll 8
    for (int p = 0; p < PIXELS; ++p) Store_Scaled_Pixel(Pixel_Floats(acc, p), out + p * 4);
}

// Blocks of four registers' worth of pixels, then of one; with two pixels a register a last
// odd pixel takes the AVX block.
template <class Vec>
void Scale_Row(const double* const* rows, const TentTaps& row_taps, const TentTaps* columns, int out_width,
               unsigned char* out) {
    const int pair = DoubleLanes<Vec>::pixels_a_register;
    int u = 0;
    for (; u + 4 * pair <= out_width; u += 4 * pair)
        Scale_Block<Vec, 4 * pair>(rows, row_taps, columns + u, out + static_cast<size_t>(u) * 4);
    for (; u + pair <= out_width; u += pair)
        Scale_Block<Vec, pair>(rows, row_taps, columns + u, out + static_cast<size_t>(u) * 4);
    if constexpr (pair == 2) {
        if (u < out_width) Scale_Block<__m256d, 1>(rows, row_taps, columns + u, out + static_cast<size_t>(u) * 4);
    }
}

}  // namespace

#endif
