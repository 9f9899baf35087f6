// The sums of "rotate" for AVX: one pixel's four channels a register of doubles, over the
// blocks and weights that RotateBlocks.h forms for every kernel, here compiled for AVX too.
#include <cstdint>

#include "ops/RotateBlocks.h"
#include "ops/RotateLanes.h"
#include "system/Kernels.h"

namespace {

// Sums byte * weight per channel in single precision, rounded after every addition (held as
// a double between additions; the product is exact), one pixel's four channels a register, for
// `count` blocks at once: the more independent sums, the better their latency is hidden.
template <int count>
__attribute__((always_inline)) inline void Accumulate_Blocks_Avx(const RotationBlock* blocks) {
    __m256d acc[count][c_rotateBlock];
    for (int b = 0; b < count; ++b)
        for (int p = 0; p < c_rotateBlock; ++p) acc[b][p] = _mm256_setzero_pd();
#pragma GCC unroll 15
    for (int t = 0; t < c_taps; ++t) {
#pragma GCC unroll 2
        for (int b = 0; b < count; ++b) {
#pragma GCC unroll 4
            for (int p = 0; p < c_rotateBlock; ++p) {
                const __m128i bytes = Load_Pixel(blocks[b].pixel[p][Pixel_Slot(t)]);
                const __m256d values = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(bytes));
                const __m256d w = _mm256_set1_pd(blocks[b].weight[t][p]);
                acc[b][p] = _mm256_add_pd(acc[b][p], _mm256_mul_pd(values, w));
                Round_To_Float(acc[b][p]);
            }
        }
    }
    for (int b = 0; b < count; ++b)
        for (int p = 0; p < c_rotateBlock; ++p)
            Finish_Pixel(_mm256_cvtpd_ps(acc[b][p]), blocks[b].pixel[p], blocks[b].destination[p]);
}

void Rotate_Span_Avx(const RotationMap& map, int y, int first, int end, const TargaImage& source,
                     unsigned char* out) {
    Rotate_Span(map, y, first, end, source, out, [](const RotationBlock* blocks, int count) {
        if (count == 2)
            Accumulate_Blocks_Avx<2>(blocks);
        else
            Accumulate_Blocks_Avx<1>(blocks);
    });
}

}  // namespace

void Add_Rotate_Kernels_Avx(EngineKernels& table) {
    table.rotate_span = Rotate_Span_Avx;
    table.gauss_weights = Weigh_Neighbourhood;
    table.fast_gauss_exp = Fast_Exp_Of;
}
