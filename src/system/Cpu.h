// The one home of processor-specific code: which vector instruction sets the processor has, the
// one knob that holds every engine to a narrower path (tests use it to check that each path gives
// the same bits), and the small helpers that the vector engines share.
#ifndef PIXMILL_CPU_H
#define PIXMILL_CPU_H

#if !defined(__x86_64__)
#error "Pixmill's engines are written for x86-64 (SSE2 is their baseline)."
#endif

#include <immintrin.h>

// The widest vector instructions the engines may use where the processor has them: SSE2 (the
// baseline), AVX, or AVX2 with fused multiply-add (and, at the same level, AVX-512 where an
// engine has a path for it).  Every path gives the same bits; tests lower the limit to check
// that.  Set it only while no operation runs.
enum class VectorPath { Baseline, Wide, Fused };
VectorPath& Vector_Path_Limit();

// What the processor has, detected once.
bool Has_Avx();
bool Has_Avx2();
bool Has_Fma();
bool Has_Avx512f();

// The paths allowed both by the processor and by Vector_Path_Limit.
inline bool Use_Wide_Vectors() { return Vector_Path_Limit() >= VectorPath::Wide && Has_Avx(); }
inline bool Use_Fused_Vectors() { return Vector_Path_Limit() >= VectorPath::Fused && Has_Avx2() && Has_Fma(); }
inline bool Use_Widest_Vectors() { return Use_Fused_Vectors() && Has_Avx512f(); }
// AVX2's 256-bit integer lanes, at the fused level (the processors that brought one brought both).
inline bool Use_Avx2_Integers() { return Vector_Path_Limit() >= VectorPath::Fused && Has_Avx2(); }

// A double sum rounded to single precision and held as a double again, lane by lane: the step
// that keeps a float accumulator exact while its additions are done in double.  The wider forms
// are not forced inline, so that they join a caller once it sits in a function compiled for
// their instruction set; they take the vector by reference, so that no vector wider than the
// baseline's registers crosses a call as a value.
__attribute__((always_inline)) inline void Round_To_Float(__m128d& sum) { sum = _mm_cvtps_pd(_mm_cvtpd_ps(sum)); }
__attribute__((target("avx"))) inline void Round_To_Float(__m256d& sum) { sum = _mm256_cvtps_pd(_mm256_cvtpd_ps(sum)); }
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

PIXMILL_AVX512_BEGIN
__attribute__((target("avx512f"))) inline void Round_To_Float(__m512d& sum) {
    sum = _mm512_cvtps_pd(_mm512_cvtpd_ps(sum));
}
PIXMILL_AVX512_END

#endif
