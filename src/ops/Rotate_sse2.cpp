// The sums of "rotate" for SSE2: two channels of a pixel a register of doubles, over the blocks
// and weights that RotateBlocks.h forms for every kernel.
#include <cstdint>

#include "ops/RotateBlocks.h"
#include "ops/RotateLanes.h"
#include "system/Kernels.h"

namespace {

// Sums byte * weight per channel in single precision, rounded after every addition (held as
// a double between additions; the product is exact); the lanes of a block run side by side.
// Two doubles a register: red and green, blue and alpha.
inline void Accumulate_Block_Sse2(const RotationBlock& block) {
    const __m128i zero = _mm_setzero_si128();
    __m128d low[c_rotateBlock], high[c_rotateBlock];
    for (int p = 0; p < c_rotateBlock; ++p) low[p] = high[p] = _mm_setzero_pd();
#pragma GCC unroll 15
    for (int t = 0; t < c_taps; ++t) {
#pragma GCC unroll 4
        for (int p = 0; p < c_rotateBlock; ++p) {
            const __m128i bytes = Load_Pixel(block.pixel[p][Pixel_Slot(t)]);
            const __m128i words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
            const __m128d w = _mm_set1_pd(block.weight[t][p]);
            low[p] = _mm_add_pd(low[p], _mm_mul_pd(_mm_cvtepi32_pd(words), w));
            high[p] = _mm_add_pd(high[p], _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(words, 8)), w));
            Round_To_Float(low[p]);
            Round_To_Float(high[p]);
        }
    }
    for (int p = 0; p < c_rotateBlock; ++p)
        Finish_Pixel(_mm_movelh_ps(_mm_cvtpd_ps(low[p]), _mm_cvtpd_ps(high[p])), block.pixel[p],
                     block.destination[p]);
}

void Rotate_Span_Sse2(const RotationMap& map, int y, int first, int end, const TargaImage& source,
                      unsigned char* out) {
    Rotate_Span(map, y, first, end, source, out, [](const RotationBlock* blocks, int count) {
        for (int b = 0; b < count; ++b) Accumulate_Block_Sse2(blocks[b]);
    });
}

}  // namespace

void Add_Rotate_Kernels_Sse2(EngineKernels& table) { table.rotate_span = Rotate_Span_Sse2; }
