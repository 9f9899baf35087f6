// The convolution of one output row over double registers of any width, written once and
// compiled by Filter_sse2.cpp and Filter_avx.cpp for their own instruction sets.  The plain
// kernel (Convolve_Row_Plain, Filter.cpp) is the definition it keeps to.
#ifndef PIXMILL_FILTERLANES_H
#define PIXMILL_FILTERLANES_H

#include <cstddef>

#include "ops/VectorLanes.h"

namespace {

// Two channels a register (SSE2) or one pixel's four (AVX); eight registers a block, so that
// as many independent sums overlap on either path.  Each accumulator is rounded to single
// precision after every addition and held as a double between additions.
template <class Vec, int STEP>
void Convolve_Row_Doubles(const double* const* rows, const double* weights, int kw, int kh, int out_width,
                          float* out) {
    typedef DoubleLanes<Vec> Lanes;
    const int registers = 8;
    const int block = registers / Lanes::registers_a_pixel;
    for (int x0 = 0; x0 < out_width; x0 += block) {
        Vec acc[registers];
        for (int r = 0; r < registers; ++r) acc[r] = Vec{};
        for (int j = 0; j < kh; ++j) {
            const double* row = rows[j] + static_cast<size_t>(x0) * STEP * 4;
            for (int k = 0; k < kw; ++k) {
                Vec w;
                Fill_Lanes(w, weights[j * kw + k]);
                const double* src = row + k * 4;
#pragma GCC unroll 8
                for (int r = 0; r < registers; ++r) {
                    Vec v;
                    Load_Lanes(v, src + (r / Lanes::registers_a_pixel) * STEP * 4 +
                                      (r % Lanes::registers_a_pixel) * Lanes::count);
                    acc[r] = acc[r] + v * w;
                    Round_To_Float(acc[r]);
                }
            }
        }
#pragma GCC unroll 8
        for (int p = 0; p < block; ++p) _mm_storeu_ps(out + static_cast<size_t>(x0 + p) * 4, Pixel_Floats(acc, p));
    }
}

}  // namespace

#endif
