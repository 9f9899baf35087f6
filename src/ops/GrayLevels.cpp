// Gray levels of spans of pixels: the split-weight sum of GrayLevels.h on four pixels a
// register of doubles (AVX) or eight (AVX-512), one pixel at a time for the rest.
#include "ops/GrayLevels.h"

#include "image/TargaImage.h"
#include "system/Cpu.h"

namespace {

// Gray levels of pixels [first, count) one at a time.
void Gray_Levels_Plain(const unsigned char* pixels, size_t first, size_t count, unsigned char* grays) {
    for (size_t i = first; i < count; ++i) {
        const unsigned char* p = pixels + i * 4;
        grays[i] = Gray_Level(p[RED], p[GREEN], p[BLUE]);
    }
}

// Gray levels of the whole groups of four pixels; returns how many pixels were done.  Each
// channel is widened to 32 bits in place, then to doubles; the sums are truncated to 32-bit
// integers (the floor: they are not negative) and narrowed to bytes.
__attribute__((target("avx"))) size_t Gray_Levels_Avx(const unsigned char* pixels, size_t count, unsigned char* grays) {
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
    return i;
}

PIXMILL_AVX512_BEGIN

// Gray levels of the whole groups of sixteen pixels, eight a register of doubles, as
// Gray_Levels_Avx; returns how many pixels were done.
__attribute__((target("avx512f"))) size_t Gray_Levels_Avx512(const unsigned char* pixels, size_t count,
                                                             unsigned char* grays) {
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
    return i;
}

PIXMILL_AVX512_END

}  // namespace

void Gray_Levels(const unsigned char* pixels, size_t count, unsigned char* grays) {
    size_t done = 0;
    if (Use_Widest_Vectors())
        done = Gray_Levels_Avx512(pixels, count, grays);
    else if (Use_Wide_Vectors())
        done = Gray_Levels_Avx(pixels, count, grays);
    Gray_Levels_Plain(pixels, done, count, grays);
}
