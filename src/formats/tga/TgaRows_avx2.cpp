// The TGA codec's row kernels for AVX2: eight pixels a register, the rest as on SSE2.
#include <immintrin.h>

#include "formats/tga/TgaInternal.h"
#include "formats/tga/TgaLanes.h"
#include "system/Kernels.h"

namespace {

// floor(c * a / 255) in sixteen 16-bit lanes of (red, green, blue, alpha) pixels; the alpha
// lanes, whose factor arrives as 0, are multiplied by 255 and so keep their value.
__attribute__((always_inline)) inline __m256i Times_Alpha_Over_255(__m256i colour, __m256i factor) {
    const __m256i alpha_255 = _mm256_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255);
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i product = _mm256_mullo_epi16(colour, _mm256_or_si256(factor, alpha_255));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(product, one), _mm256_srli_epi16(product, 8)), 8);
}

// Premultiply_Four's arithmetic on eight pixels at a time, for processors with AVX2: byte
// shuffles put each pixel's colour in red, green, blue order into 16-bit lanes and its alpha
// beside each colour (255 beside alpha itself).  Returns how many pixels it converted (a
// multiple of eight); the caller converts the rest.
unsigned Premultiply_Eights(const unsigned char* source, unsigned count, unsigned char* out) {
    const signed char z = -128;  // a shuffle index that yields a zero byte
    const __m256i colour_low = _mm256_setr_epi8(2, z, 1, z, 0, z, 3, z, 6, z, 5, z, 4, z, 7, z,
                                                2, z, 1, z, 0, z, 3, z, 6, z, 5, z, 4, z, 7, z);
    const __m256i colour_high = _mm256_setr_epi8(10, z, 9, z, 8, z, 11, z, 14, z, 13, z, 12, z, 15, z,
                                                 10, z, 9, z, 8, z, 11, z, 14, z, 13, z, 12, z, 15, z);
    const __m256i alpha_low = _mm256_setr_epi8(3, z, 3, z, 3, z, z, z, 7, z, 7, z, 7, z, z, z,
                                               3, z, 3, z, 3, z, z, z, 7, z, 7, z, 7, z, z, z);
    const __m256i alpha_high = _mm256_setr_epi8(11, z, 11, z, 11, z, z, z, 15, z, 15, z, 15, z, z, z,
                                                11, z, 11, z, 11, z, z, z, 15, z, 15, z, 15, z, z, z);
    unsigned i = 0;
    for (; i + 8 <= count; i += 8, source += 32, out += 32) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m256i low = Times_Alpha_Over_255(_mm256_shuffle_epi8(pixels, colour_low),
                                                 _mm256_shuffle_epi8(pixels, alpha_low));
        const __m256i high = Times_Alpha_Over_255(_mm256_shuffle_epi8(pixels, colour_high),
                                                  _mm256_shuffle_epi8(pixels, alpha_high));
        // Packing works within each 128-bit half, which holds four pixels in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(low, high));
    }
    return i;
}

// The writer's table computed afresh for eight pixels at a time, for processors with AVX2: the
// same single-precision steps (colour / 255, alpha / 255, their quotient when alpha is not 0,
// 255 above 1, else the product with 255 cut to an integer), each rounded as in the table.
// Faster than eight table look-ups per channel.  Returns how many pixels it converted (a
// multiple of eight); the caller converts the rest.
unsigned Unpremultiply_Eights(const unsigned char* source, unsigned width, unsigned char* out) {
    const __m256i byte_mask = _mm256_set1_epi32(255);
    const __m256i alpha_mask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i all_ones = _mm256_set1_epi32(-1);
    const __m256i swap_red_blue = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,
                                                   2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256 scale = _mm256_set1_ps(255.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    unsigned x = 0;
    for (; x + 8 <= width; x += 8, source += 32, out += 32) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m256i alpha = _mm256_srli_epi32(pixels, 24);
        if (_mm256_testc_si256(pixels, alpha_mask)) {
            // All opaque: alpha 255 leaves every byte as it is, so red and blue only change places.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(pixels, swap_red_blue));
            continue;
        }
        const __m256 alpha_value = _mm256_div_ps(_mm256_cvtepi32_ps(alpha), scale);
        const __m256 divides = _mm256_castsi256_ps(
            _mm256_xor_si256(_mm256_cmpeq_epi32(alpha, _mm256_setzero_si256()), all_ones));
        // Alpha is scaled like a colour (never above 1) but not divided by itself.
        __m256i file_pixels = _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(alpha_value, scale)), 24);
        for (int channel = 0; channel < 3; ++channel) {  // red, green, blue
            const __m256i colour = _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * channel), byte_mask);
            __m256 value = _mm256_div_ps(_mm256_cvtepi32_ps(colour), scale);
            value = _mm256_blendv_ps(value, _mm256_div_ps(value, alpha_value), divides);
            const __m256i above_one = _mm256_castps_si256(_mm256_cmp_ps(value, one, _CMP_GT_OQ));
            const __m256i byte = _mm256_blendv_epi8(_mm256_cvttps_epi32(_mm256_mul_ps(value, scale)), byte_mask, above_one);
            // The file holds blue, green, red: red goes to byte 2, blue to byte 0.
            file_pixels = _mm256_or_si256(file_pixels, _mm256_slli_epi32(byte, 8 * (2 - channel)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), file_pixels);
    }
    return x;
}

void Premultiply_Avx2(const unsigned char* source, unsigned count, unsigned char* out) {
    Premultiply_Fours<false>(source, count, Premultiply_Eights(source, count, out), out);
}

void Unpremultiply_Avx2(const unsigned char* source, unsigned count, unsigned char* out) {
    Unpremultiply_Fours(source, count, Unpremultiply_Eights(source, count, out), out);
}

}  // namespace

void Add_Tga_Kernels_Avx2(EngineKernels& table) {
    table.tga_premultiply = Premultiply_Avx2;
    table.tga_unpremultiply = Unpremultiply_Avx2;
}
