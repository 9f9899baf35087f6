// Gray levels of spans of pixels for AVX-512: the split-weight sum of GrayLevels.h on eight
// pixels a register of doubles.
#include <cstdint>

#include "ops/GrayLevels.h"
#include "ops/VectorLanes.h"
#include "system/Kernels.h"

namespace {

PIXMILL_AVX512_BEGIN

// Gray levels of the whole groups of sixteen pixels, eight a register of doubles, as the AVX
// kernel does four, then of the rest one at a time.
void Gray_Levels_Avx512(const unsigned char* pixels, size_t count, unsigned char* grays) {
    const __m512i byte = _mm512_set1_epi32(255);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i sixteen = _mm512_loadu_si512(pixels + i * 4);
        const __m512i r = _mm512_and_si512(sixteen, byte), g = _mm512_and_si512(_mm512_srli_epi32(sixteen, 8), byte),
                      b = _mm512_and_si512(_mm512_srli_epi32(sixteen, 16), byte);
        __m512d first, second;
        Gray_Sum(_mm512_cvtepi32_pd(_mm512_castsi512_si256(r)), _mm512_cvtepi32_pd(_mm512_castsi512_si256(g)),
                 _mm512_cvtepi32_pd(_mm512_castsi512_si256(b)), first);
        Gray_Sum(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(r, 1)), _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(g, 1)),
                 _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(b, 1)), second);
        const __m512i levels = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(first)),
                                                  _mm512_cvttpd_epi32(second), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grays + i), _mm512_cvtepi32_epi8(levels));
    }
    Gray_Levels_Plain(pixels + i * 4, count - i, grays + i);
}

PIXMILL_AVX512_END

}  // namespace

void Add_Gray_Kernels_Avx512(EngineKernels& table) { table.gray_levels = Gray_Levels_Avx512; }
