// The convolution kernels for AVX2 with fused multiply-add: single-precision accumulators,
// eight channels a register, each step one fused multiply-add (taken only for kernels that
// Fused_Steps_Are_Exact passes), and the conversions of whole rows two pixels a step.
#include <cstdint>
#include <cstring>

#include "ops/Convolution.h"
#include "ops/VectorLanes.h"
#include "system/Kernels.h"

namespace {

// Eight channels a register (two pixels), each step one fused multiply-add: with byte inputs
// and weights that pass Fused_Steps_Are_Exact the sum rounds to the float that the plain
// step (exact double sum, then rounded to float) gives.  Sixteen pixels a block for step 1;
// for step 2 the two pixels of a register lie apart, so one pixel a register, eight a block.
template <int STEP>
void Convolve_Row_Fused(const float* const* rows, const float* weights, int kw, int kh, int out_width,
                        float* out) {
    if (STEP == 1) {
        const int registers = c_convolveBlockPixels / 2;
        for (int x0 = 0; x0 < out_width; x0 += c_convolveBlockPixels) {
            __m256 acc[registers];
            for (int p = 0; p < registers; ++p) acc[p] = _mm256_setzero_ps();
            for (int j = 0; j < kh; ++j) {
                const float* row = rows[j] + static_cast<size_t>(x0) * 4;
                for (int k = 0; k < kw; ++k) {
                    const __m256 w = _mm256_broadcast_ss(weights + j * kw + k);
                    const float* src = row + k * 4;
#pragma GCC unroll 8
                    for (int p = 0; p < registers; ++p)
                        acc[p] = _mm256_fmadd_ps(_mm256_loadu_ps(src + p * 8), w, acc[p]);
                }
            }
            for (int p = 0; p < registers; ++p) _mm256_storeu_ps(out + static_cast<size_t>(x0) * 4 + p * 8, acc[p]);
        }
        return;
    }
    const int block = 8;
    for (int x0 = 0; x0 < out_width; x0 += block) {
        __m128 acc[block];
        for (int p = 0; p < block; ++p) acc[p] = _mm_setzero_ps();
        for (int j = 0; j < kh; ++j) {
            const float* row = rows[j] + static_cast<size_t>(x0) * STEP * 4;
            for (int k = 0; k < kw; ++k) {
                const __m128 w = _mm_broadcast_ss(weights + j * kw + k);
                const float* src = row + k * 4;
#pragma GCC unroll 8
                for (int p = 0; p < block; ++p)
                    acc[p] = _mm_fmadd_ps(_mm_loadu_ps(src + p * STEP * 4), w, acc[p]);
            }
        }
        for (int p = 0; p < block; ++p) _mm_storeu_ps(out + static_cast<size_t>(x0 + p) * 4, acc[p]);
    }
}

// The padded row's channel values as floats, two pixels a step.  byte / 255 divided in single
// precision is the correctly rounded quotient, the float that Byte_Values holds.
void Widen_Row_Avx2(const unsigned char* bytes, const int* column_map, int padded, float* row) {
    const __m256 divisor = _mm256_set1_ps(255.0f);
    int p = 0;
    for (; p + 2 <= padded; p += 2) {
        uint32_t first, second;
        std::memcpy(&first, bytes + static_cast<size_t>(column_map[p]) * 4, 4);
        std::memcpy(&second, bytes + static_cast<size_t>(column_map[p + 1]) * 4, 4);
        const __m128i pair = _mm_cvtsi64_si128(static_cast<long long>(uint64_t(second) << 32 | first));
        const __m256 values = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(pair)), divisor);
        _mm256_storeu_ps(row + static_cast<size_t>(p) * 4, values);
    }
    for (; p < padded; ++p)
        for (int c = 0; c < 4; ++c)
            row[static_cast<size_t>(p) * 4 + c] = static_cast<float>(bytes[static_cast<size_t>(column_map[p]) * 4 + c]) / 255.0f;
}

// Pixel_Values_To_Bytes two pixels a step; keep_alpha leaves every pixel's alpha byte as it is.
void Store_Row_Avx2(const float* values, int width, bool keep_alpha, unsigned char* out) {
    const __m256d scale = _mm256_set1_pd(255.0), low_bound = _mm256_setzero_pd(), high_bound = _mm256_set1_pd(255.0);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        const __m256 pair = _mm256_loadu_ps(values + static_cast<size_t>(x) * 4);
        __m256d first = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(pair)), scale);
        __m256d second = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(pair, 1)), scale);
        first = _mm256_min_pd(_mm256_max_pd(first, low_bound), high_bound);
        second = _mm256_min_pd(_mm256_max_pd(second, low_bound), high_bound);
        const __m128i words = _mm_packs_epi32(_mm256_cvttpd_epi32(first), _mm256_cvttpd_epi32(second));
        __m128i bytes = _mm_packus_epi16(words, words);
        unsigned char* at = out + static_cast<size_t>(x) * 4;
        if (keep_alpha)
            bytes = _mm_or_si128(_mm_andnot_si128(alpha, bytes),
                                 _mm_and_si128(alpha, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), bytes);
    }
    for (; x < width; ++x) {
        const uint32_t packed = Pixel_Values_To_Bytes_Sse2(_mm_loadu_ps(values + static_cast<size_t>(x) * 4));
        std::memcpy(out + static_cast<size_t>(x) * 4, &packed, keep_alpha ? 3 : 4);
    }
}

}  // namespace

void Add_Filter_Kernels_Avx2(EngineKernels& table) {
    table.convolve_row_fused[0] = Convolve_Row_Fused<1>;
    table.convolve_row_fused[1] = Convolve_Row_Fused<2>;
    table.widen_row_floats = Widen_Row_Avx2;
    table.store_row_bytes = Store_Row_Avx2;
}
