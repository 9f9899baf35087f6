// Gray levels of spans of pixels for AVX: the split-weight sum of GrayLevels.h on four pixels a
// register of doubles.
#include <cstdint>

#include "ops/GrayLevels.h"
#include "ops/VectorLanes.h"
#include "system/Kernels.h"

namespace {

// Gray levels of the whole groups of four pixels, then of the rest one at a time.  Each
// channel is widened to 32 bits in place, then to doubles; the sums are truncated to 32-bit
// integers (the floor: they are not negative) and narrowed to bytes.
void Gray_Levels_Avx(const unsigned char* pixels, size_t count, unsigned char* grays) {
    const __m128i byte = _mm_set1_epi32(255);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i * 4));
        __m256d sum;
        Gray_Sum(_mm256_cvtepi32_pd(_mm_and_si128(four, byte)), _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(four, 8), byte)),
                 _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(four, 16), byte)), sum);
        const __m128i levels = _mm256_cvttpd_epi32(sum);
        const __m128i words = _mm_packs_epi32(levels, levels);
        const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        __builtin_memcpy(grays + i, &packed, 4);
    }
    Gray_Levels_Plain(pixels + i * 4, count - i, grays + i);
}

}  // namespace

void Add_Gray_Kernels_Avx(EngineKernels& table) { table.gray_levels = Gray_Levels_Avx; }
