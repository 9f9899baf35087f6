// Saturation for AVX2: four opaque pixels a register of doubles, each lane doing one pixel's
// operations of the plain kernel in the same order; a group with any pixel not opaque goes to
// the plain kernel.  Opaque pixels are the common case of photos, and for them the stored and
// the straight colour are the same bytes, so no table is needed.
#include <cstdint>

#include "ops/Adjust.h"
#include "ops/VectorLanes.h"
#include "system/Kernels.h"

namespace {

// Round_Colour on four lanes: the clamp by comparison and minimum (v < 255 ? v : 255 is what
// _mm256_min_pd gives), the truncation, and a half rounded up.  The values are never NaN: the
// factor is finite and so is every difference it multiplies.
inline __m128i Round_Colours(__m256d v) {
    const __m256d clamped = _mm256_and_pd(_mm256_min_pd(v, _mm256_set1_pd(255.0)),
                                          _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GT_OQ));
    const __m128i whole = _mm256_cvttpd_epi32(clamped);
    const __m256d fraction = _mm256_sub_pd(clamped, _mm256_cvtepi32_pd(whole));
    // The comparison's lanes narrowed to 32 bits: all ones (-1) where the half rounds up.
    const __m256 mask = _mm256_castpd_ps(_mm256_cmp_pd(fraction, _mm256_set1_pd(0.5), _CMP_GE_OQ));
    const __m128i up = _mm_castps_si128(_mm_shuffle_ps(_mm256_castps256_ps128(mask), _mm256_extractf128_ps(mask, 1),
                                                       _MM_SHUFFLE(2, 0, 2, 0)));
    return _mm_sub_epi32(whole, up);
}

void Saturate_Span_Avx2(unsigned char* pixels, size_t count, const Saturation_Plan& plan) {
    const __m128i byte = _mm_set1_epi32(255);
    const __m256d factor = _mm256_set1_pd(plan.factor);
    const __m256d red_weight = _mm256_set1_pd(0.299), green_weight = _mm256_set1_pd(0.587),
                  blue_weight = _mm256_set1_pd(0.114);
    size_t i = 0;
    while (i + 4 <= count) {
        unsigned char* const group = pixels + i * 4;
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(four, 24), byte)) != 0xFFFF) {
            Saturate_Span_Plain(group, 4, plan);
            i += 4;
            continue;
        }
        const __m256d r = _mm256_cvtepi32_pd(_mm_and_si128(four, byte));
        const __m256d g = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(four, 8), byte));
        const __m256d b = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(four, 16), byte));
        // The shares are the plain kernel's table entries: one product each, the same double.
        const __m256d luma = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(red_weight, r), _mm256_mul_pd(green_weight, g)),
                                           _mm256_mul_pd(blue_weight, b));
        const __m128i new_r = Round_Colours(_mm256_add_pd(luma, _mm256_mul_pd(factor, _mm256_sub_pd(r, luma))));
        const __m128i new_g = Round_Colours(_mm256_add_pd(luma, _mm256_mul_pd(factor, _mm256_sub_pd(g, luma))));
        const __m128i new_b = Round_Colours(_mm256_add_pd(luma, _mm256_mul_pd(factor, _mm256_sub_pd(b, luma))));
        const __m128i packed = _mm_or_si128(_mm_or_si128(new_r, _mm_slli_epi32(new_g, 8)),
                                            _mm_or_si128(_mm_slli_epi32(new_b, 16), _mm_slli_epi32(byte, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(group), packed);
        i += 4;
    }
    Saturate_Span_Plain(pixels + i * 4, count - i, plan);
}

}  // namespace

void Add_Adjust_Kernels_Avx2(EngineKernels& table) { table.saturate_span = Saturate_Span_Avx2; }
