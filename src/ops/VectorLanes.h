// The small helpers that the x86-64 vector kernels share: double lanes of any width, the step
// that rounds a double sum to single precision, and channel values written back as bytes.
// Included only by the kernel files named for an instruction set, each compiled with that
// set's flags; a helper of a wider set exists only where the file's flags allow it.
#ifndef PIXMILL_VECTORLANES_H
#define PIXMILL_VECTORLANES_H

#if !defined(__x86_64__)
#error "VectorLanes.h belongs to the x86-64 kernels."
#endif

#include <immintrin.h>

#include <cstdint>

// GCC 12's AVX-512 intrinsics fill unused lanes from a deliberately undefined register and then
// warn about it where they are inlined: code with AVX-512 intrinsics sits between these two.
#if defined(__clang__)
#define PIXMILL_AVX512_BEGIN _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#else
#define PIXMILL_AVX512_BEGIN                                                                         \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"") \
        _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#endif
#define PIXMILL_AVX512_END _Pragma("GCC diagnostic pop")

// Internal to each kernel file: a copy compiled for a wider set must never stand in for the
// copy of a narrower one, as the linker may do with inline functions of external linkage.
namespace {

// A double sum rounded to single precision and held as a double again, lane by lane: the step
// that keeps a float accumulator exact while its additions are done in double.
inline void Round_To_Float(__m128d& sum) { sum = _mm_cvtps_pd(_mm_cvtpd_ps(sum)); }

// One pixel's four channel values written back as bytes: each floor(v * 255) with the product
// exact (a float times 255 fits a double), clamped to 0..255; clamping before truncating equals
// flooring and then clamping.  Packed red first, in the low byte.  Pixel_Values_To_Bytes
// (FloatRows.h) is its plain form.
inline uint32_t Pixel_Values_To_Bytes_Sse2(__m128 values) {
    const __m128d scale = _mm_set1_pd(255.0), low_bound = _mm_setzero_pd(), high_bound = _mm_set1_pd(255.0);
    __m128d low = _mm_mul_pd(_mm_cvtps_pd(values), scale);
    __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(values, values)), scale);
    low = _mm_min_pd(_mm_max_pd(low, low_bound), high_bound);
    high = _mm_min_pd(_mm_max_pd(high, low_bound), high_bound);
    const __m128i ints = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
    const __m128i words = _mm_packs_epi32(ints, ints);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// Sums of four channels a pixel held in double registers of any width: a pixel fills two
// registers of SSE2 or one of AVX, and two pixels share one of AVX-512.  The kernels'
// arithmetic is written once over the register type Vec, with these few helpers for what
// differs by width.
template <class Vec>
struct DoubleLanes {
    static constexpr int count = sizeof(Vec) / sizeof(double);
    static constexpr int registers_a_pixel = count < 4 ? 4 / count : 1;
    static constexpr int pixels_a_register = count > 4 ? count / 4 : 1;
};

// Vec's lanes from `values` (any alignment).
template <class Vec>
inline void Load_Lanes(Vec& lanes, const double* values) {
    __builtin_memcpy(&lanes, values, sizeof lanes);
}

// `value` in every lane: one broadcast instruction, where a loop over the lanes is not always
// recognised as one.
inline void Fill_Lanes(__m128d& lanes, double value) { lanes = _mm_set1_pd(value); }

// The four channels of pixel p of a block of sums that already hold floats, as floats.
inline __m128 Pixel_Floats(const __m128d* sums, int p) {
    return _mm_movelh_ps(_mm_cvtpd_ps(sums[2 * p]), _mm_cvtpd_ps(sums[2 * p + 1]));
}

#if defined(__AVX__)
inline void Round_To_Float(__m256d& sum) { sum = _mm256_cvtps_pd(_mm256_cvtpd_ps(sum)); }
inline void Fill_Lanes(__m256d& lanes, double value) { lanes = _mm256_set1_pd(value); }
inline __m128 Pixel_Floats(const __m256d* sums, int p) { return _mm256_cvtpd_ps(sums[p]); }
#endif

#if defined(__AVX512F__)
PIXMILL_AVX512_BEGIN
inline void Round_To_Float(__m512d& sum) { sum = _mm512_cvtps_pd(_mm512_cvtpd_ps(sum)); }
inline void Fill_Lanes(__m512d& lanes, double value) { lanes = _mm512_set1_pd(value); }
inline __m128 Pixel_Floats(const __m512d* sums, int p) {
    const __m256 pair = _mm512_cvtpd_ps(sums[p / 2]);
    return p % 2 == 0 ? _mm256_castps256_ps128(pair) : _mm256_extractf128_ps(pair, 1);
}
PIXMILL_AVX512_END
#endif

}  // namespace

#endif
