// "rotate": every output pixel is mapped back by the angle to a source position and rebuilt
// from a 5 x 3 neighbourhood of source pixels with Gaussian weights, capped per channel.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/Constants.h"
#include "ops/FloatRows.h"
#include "system/Cpu.h"
#include "system/Parallel.h"
#include "ops/Rotate.h"
#include "image/TargaImage.h"
#include "system/Messages.h"

namespace {

// 2 pi sigma^2 with sigma = 0.5 and 2 pi as the single-precision 6.28318.
const double c_gaussNorm = 0.25 * static_cast<double>(6.28318f);
const int c_halfColumns = 2;  // columns bx - 2 .. bx + 2
const int c_halfRows = 1;     // rows by - 1 .. by + 1

// What every output pixel of one rotation shares: the sine and cosine of the negated angle
// and the centre (width / 2, height / 2) as floats.
struct RotationMap {
    double cosine;
    double sine;
    double cx;
    double cy;
};

RotationMap Make_Rotation_Map(float radians, const TargaImage& source) {
    const double angle = -static_cast<double>(radians);
    RotationMap map;
    map.cosine = std::cos(angle);
    map.sine = std::sin(angle);
    map.cx = static_cast<float>(source.width) / 2.0f;
    map.cy = static_cast<float>(source.height) / 2.0f;
    return map;
}

const int c_tapColumns = 2 * c_halfColumns + 1;
const int c_tapRows = 2 * c_halfRows + 1;
const int c_taps = c_tapColumns * c_tapRows;
// The five column factors e^(-2 fx^2), then the three row factors e^(-2 fy^2).
const int c_factors = c_tapColumns + c_tapRows;
// Output pixels worked on together, one per vector lane.
const int c_rotateBlock = 4;
// Output columns turned together, row after row.
const int c_rotateStrip = 256;

// ---- The weight by its definition ----

// The exponent -2 f^2 of a float offset f: f^2 is exact in double, so is twice it.
inline double Gauss_Exponent(float f) {
    const double d = f;
    return -2.0 * d * d;
}

// The weight of a tap from its column and row factors (0 for a column or row outside the
// source): (e_col * e_row) / norm, rounded to single precision and held as a double.
inline double Exact_Weight(double column_factor, double row_factor) {
    return static_cast<float>(column_factor * row_factor / c_gaussNorm);
}

// ---- The fast weight ----
//
// The weights are formed from a vector exponential and kept only where that provably gives
// the float that the library's exp gives; the rest are computed the exact way above.
//
// Fast_Exp, for |x| <= 300: k = x / ln 2 rounded to an integer (by adding 1.5 * 2^52), so
// |k| <= 433, and r = x - k ln2 with ln2 in double: the product is rounded, the difference is
// exact by Sterbenz's lemma (x and k ln2 lie within a factor of two of each other, or k = 0),
// and |r| <= 0.3466.  e^r is the Taylor polynomial of degree 10 by Horner's rule, scaled by 2^k
// built in the exponent bits (a normal number, so the scaling is exact).  With u = 2^-53, the
// relative error is at most
//   truncation    |r|^11 / 11! * e^(2|r|)                              < 2^-41.06
//   reduction     the error of r: |k| (u/2 + u ln2)                    < 2^-43.98
//   Horner        gamma_20 * e^|r| / e^-|r| (20 roundings), and the
//                 coefficients rounded to double                       <  45 u
// in all less than 2^-40.8.  Outside that range (never reached by a neighbour inside the
// source) the result is NaN, which sends the weight the exact way.
//
// The fast weight is wa = E_col * (E_row * (1 / norm)), three more roundings, so it lies
// within 2 * 2^-40.8 + 3u (plus products of these) of the real e_col e_row / norm; the
// library's exp is within 1 ulp (2^-52 relative), so its weight, computed in double as above,
// lies within 2 * 2^-52 + 2u of the same.  The two differ by less than 2^-39.8 relative.  When
// wa (1 - 2^-37) and wa (1 + 2^-37) round to the same float, every number between them does
// (rounding is monotonic), the library's weight among them, so that float is the weight.
// Otherwise (about one weight in 2^12.5) the weight is computed the exact way.  The margin
// would cover a library exp thousands of ulps off.
typedef double Double4 __attribute__((vector_size(32)));
typedef long long Int64x4 __attribute__((vector_size(32)));
typedef unsigned long long Bits64x4 __attribute__((vector_size(32)));
typedef float Float4 __attribute__((vector_size(16)));
typedef int Int32x4 __attribute__((vector_size(16)));

const double c_expReach = 300.0;
const double c_log2e = 0x1.71547652b82fep0;
const double c_roundingShift = 0x1.8p52;
const double c_ln2 = 0x1.62e42fefa39efp-1;
const double c_gaussInverse = 1.0 / c_gaussNorm;
const double c_weightBelow = 1.0 - 0x1p-37;
const double c_weightAbove = 1.0 + 0x1p-37;

// e^x in every lane of every vector (|x| <= 300, else NaN), from the Taylor coefficients
// 1 / n!.  The vectors go through each step together, so that their chains overlap.
template <int count>
__attribute__((always_inline)) inline void Fast_Exp(Double4 (&value)[count]) {
    static const double taylor[11] = {1.0,
                                      1.0,
                                      1.0 / 2.0,
                                      1.0 / 6.0,
                                      1.0 / 24.0,
                                      1.0 / 120.0,
                                      1.0 / 720.0,
                                      1.0 / 5040.0,
                                      1.0 / 40320.0,
                                      1.0 / 362880.0,
                                      1.0 / 3628800.0};
    const Bits64x4 magnitude = {~0ull >> 1, ~0ull >> 1, ~0ull >> 1, ~0ull >> 1};
    Bits64x4 outside[count], shifted[count];
    Double4 r[count], p[count];
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        const Double4 x = value[v];
        // All ones (a NaN) where |x| > 300 or x is NaN; the lane's other results are then moot.
        outside[v] = (Bits64x4) ~((Double4)((Bits64x4)x & magnitude) <= c_expReach);
        const Double4 rounded = x * c_log2e + c_roundingShift;
        shifted[v] = (Bits64x4)rounded;
        r[v] = x - (rounded - c_roundingShift) * c_ln2;
        p[v] = r[v] * taylor[10] + taylor[9];
    }
#pragma GCC unroll 9
    for (int n = 8; n >= 0; --n)
#pragma GCC unroll 8
        for (int v = 0; v < count; ++v) p[v] = p[v] * r[v] + taylor[n];
#pragma GCC unroll 8
    for (int v = 0; v < count; ++v) {
        // The low bits of `shifted` hold k; k + 1023 in the exponent field is 2^k.
        const Double4 scale = (Double4)((shifted[v] + 1023) << 52);
        value[v] = (Double4)((Bits64x4)(p[v] * scale) | outside[v]);
    }
}

// A float vector widened to doubles.  The AVX form is one instruction; it is not forced
// inline, so that it joins its callers only once they sit in a function compiled for AVX.
template <bool wide>
void Widen(Float4 narrow, Double4& widened);
template <>
__attribute__((always_inline)) inline void Widen<false>(Float4 narrow, Double4& widened) {
    widened = __builtin_convertvector(narrow, Double4);
}
template <>
__attribute__((target("avx"))) inline void Widen<true>(Float4 narrow, Double4& widened) {
    widened = (Double4)_mm256_cvtps_pd((__m128)narrow);
}

// What one block of four neighbouring output pixels needs, lane p for pixel p: the factor
// exponents, which columns and rows lie inside the source, the weights in summation order
// (columns outer, rows inner, floats held as doubles), the neighbour bytes and where the
// output goes.  A neighbour outside the source reads as zeros with weight 0: that adds
// exactly nothing to a sum and cannot raise a maximum, which is what skipping it does.  A
// pixel with no neighbour inside the source therefore comes out (0, 0, 0, 0); a lane past the
// end of the span has a null destination.
struct RotationBlock {
    Double4 exponent[c_factors];
    Int64x4 present[c_factors];
    Double4 weight[c_taps];
    uint32_t pixel[c_rotateBlock][c_taps + 1];  // row by row as in the source, and a spare 0
    unsigned char* destination[c_rotateBlock];
};

// The pixel of the t-th tap in summation order.
constexpr int Pixel_Slot(int t) { return (t % c_tapRows) * c_tapColumns + t / c_tapRows; }

// Fills every weight of the block the fast way.  Returns the weights whose float is not
// certain, bit 4 t + p for tap t of lane p.
template <bool wide>
__attribute__((always_inline)) inline uint64_t Weigh_Block(RotationBlock& block) {
    Double4 factor[c_factors];
    // Four at a time: as many chains as keep the vector registers busy without spilling.
#pragma GCC unroll 2
    for (int half = 0; half < c_factors; half += 4) {
        Double4 e[4] = {block.exponent[half], block.exponent[half + 1], block.exponent[half + 2],
                        block.exponent[half + 3]};
        Fast_Exp(e);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) factor[half + k] = (Double4)((Int64x4)e[k] & block.present[half + k]);
    }
#pragma GCC unroll 3
    for (int j = c_tapColumns; j < c_factors; ++j) factor[j] *= c_gaussInverse;
    uint64_t uncertain = 0;
#pragma GCC unroll 15
    for (int t = 0; t < c_taps; ++t) {
        const Double4 w = factor[t / c_tapRows] * factor[c_tapColumns + t % c_tapRows];
        const Float4 below = __builtin_convertvector(w * c_weightBelow, Float4);
        const Float4 above = __builtin_convertvector(w * c_weightAbove, Float4);
        const Int32x4 differ = ~(below == above);
        Widen<wide>(above, block.weight[t]);
        uncertain |= static_cast<uint64_t>(_mm_movemask_ps((__m128)differ)) << (4 * t);
    }
    return uncertain;
}

// The listed weights computed the exact way, with the library's exp.
void Weigh_Exactly(RotationBlock& block, uint64_t which) {
    while (which != 0) {
        const int bit = __builtin_ctzll(which);
        which &= which - 1;
        const int t = bit / c_rotateBlock, p = bit % c_rotateBlock;
        const int column = t / c_tapRows, row = c_tapColumns + t % c_tapRows;
        const double column_factor = block.present[column][p] ? std::exp(block.exponent[column][p]) : 0.0;
        const double row_factor = block.present[row][p] ? std::exp(block.exponent[row][p]) : 0.0;
        block.weight[t][p] = Exact_Weight(column_factor, row_factor);
    }
}

// The bits of every tap of lane 0 in the mask of Weigh_Block, and of every tap of every lane.
const uint64_t c_firstLaneTaps = 0x111111111111111ull;
const uint64_t c_allTaps = c_firstLaneTaps * 0xf;

// All the weights of the block: the fast way, then the uncertain ones (or all, when forced)
// the exact way.  Returns how many of lane 0's took the exact way.
template <bool wide>
__attribute__((always_inline)) inline int Weigh_All(RotationBlock& block) {
    uint64_t uncertain = Weigh_Block<wide>(block);
    if (Exact_Weights_Forced()) uncertain = c_allTaps;
    if (uncertain == 0) return 0;
    Weigh_Exactly(block, uncertain);
    return __builtin_popcountll(uncertain & c_firstLaneTaps);
}

// The exponents -2 f^2 of the offsets f = s - index (single precision, as the index is
// converted to float and subtracted) of one column or row in every lane.
template <bool wide>
__attribute__((always_inline)) inline void Gauss_Exponents(Float4 s, Int32x4 index, Double4& exponent) {
    Double4 d;
    Widen<wide>(s - __builtin_convertvector(index, Float4), d);
    exponent = -2.0 * d * d;
}

// Copies the neighbour bytes of one lane whose neighbourhood lies partly outside the source;
// the others read as zeros.
void Gather_Border_Pixels(const TargaImage& source, int bx, int by, uint32_t* pixel) {
    const size_t row_bytes = static_cast<size_t>(source.width) * 4;
    for (int j = 0; j < c_tapRows; ++j) {
        const int row = by + j - c_halfRows;
        for (int i = 0; i < c_tapColumns; ++i) {
            const int col = bx + i - c_halfColumns;
            uint32_t& slot = pixel[j * c_tapColumns + i];
            if (row >= 0 && row < source.height && col >= 0 && col < source.width)
                std::memcpy(&slot, source.pixels + row_bytes * row + static_cast<size_t>(col) * 4, 4);
            else
                slot = 0;
        }
    }
}

// Maps the output pixels x0 .. x0 + 3 of row y back to the source and fills the block: the
// exponents and presence of every factor and the neighbour bytes.  Lanes from `lanes` on, and
// pixels with no neighbour inside the source, get no neighbours.  False when no lane has any.
template <bool wide>
__attribute__((always_inline)) inline bool Gather_Block(const RotationMap& map, double sine_dy, double cosine_dy,
                                                        int x0, int lanes, const TargaImage& source,
                                                        RotationBlock& block) {
    const Double4 dx = (static_cast<double>(x0) + Double4{0.0, 1.0, 2.0, 3.0}) - map.cx;
    const Float4 sx = __builtin_convertvector(map.cosine * dx - sine_dy + map.cx, Float4);
    const Float4 sy = __builtin_convertvector(map.sine * dx + cosine_dy + map.cy, Float4);
    const Int32x4 magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    // Far outside (or beyond what an int holds): nothing of the source takes part.
    const Int32x4 near = ((Float4)((Int32x4)sx & magnitude) < 1.0e9f) & ((Float4)((Int32x4)sy & magnitude) < 1.0e9f);
    const Int32x4 bx = (Int32x4)_mm_cvttps_epi32((__m128)sx) & near;  // toward zero
    const Int32x4 by = (Int32x4)_mm_cvttps_epi32((__m128)sy) & near;
    const Int32x4 active = near & (Int32x4{0, 1, 2, 3} < lanes) & (bx + c_halfColumns >= 0) &
                           (bx - c_halfColumns < source.width) & (by + c_halfRows >= 0) &
                           (by - c_halfRows < source.height);
    const int active_bits = _mm_movemask_ps((__m128)active);
    if (active_bits == 0) return false;
    const Int32x4 interior = active & (bx - c_halfColumns >= 0) & (bx + c_halfColumns < source.width) &
                             (by - c_halfRows >= 0) & (by + c_halfRows < source.height);
    const int interior_bits = _mm_movemask_ps((__m128)interior);

    // The weight of (col, row) comes from e^(-2 fx^2) and e^(-2 fy^2) with fx = sx - col and
    // fy = sy - row in single precision; an absent column or row gets the factor 0.  When every
    // pixel with neighbours has all of them inside, the presence is the same for every factor.
    const bool all_inside = interior_bits == active_bits;
    const Int64x4 active_wide = __builtin_convertvector(active, Int64x4);
#pragma GCC unroll 5
    for (int i = 0; i < c_tapColumns; ++i) {
        const Int32x4 col = bx + (i - c_halfColumns);
        Gauss_Exponents<wide>(sx, col, block.exponent[i]);
        block.present[i] = all_inside ? active_wide
                                      : __builtin_convertvector(active & (col >= 0) & (col < source.width), Int64x4);
    }
#pragma GCC unroll 3
    for (int j = 0; j < c_tapRows; ++j) {
        const Int32x4 row = by + (j - c_halfRows);
        Gauss_Exponents<wide>(sy, row, block.exponent[c_tapColumns + j]);
        block.present[c_tapColumns + j] =
            all_inside ? active_wide : __builtin_convertvector(active & (row >= 0) & (row < source.height), Int64x4);
    }

    const size_t row_bytes = static_cast<size_t>(source.width) * 4;
    for (int p = 0; p < c_rotateBlock; ++p) {
        uint32_t* pixel = block.pixel[p];
        if (interior_bits & (1 << p)) {
            const unsigned char* first = source.pixels + row_bytes * (by[p] - c_halfRows) +
                                         static_cast<size_t>(bx[p] - c_halfColumns) * 4;
            for (int j = 0; j < c_tapRows; ++j)
                std::memcpy(pixel + j * c_tapColumns, first + row_bytes * j, 4 * c_tapColumns);
        } else if (active_bits & (1 << p)) {
            Gather_Border_Pixels(source, bx[p], by[p], pixel);
        } else {
            std::memset(pixel, 0, sizeof block.pixel[p]);
        }
    }
    return true;
}

// The largest byte of each channel among a lane's neighbours, in the low four bytes.
__attribute__((always_inline)) inline __m128i Largest_Bytes(const uint32_t* pixel) {
    const __m128i* words = reinterpret_cast<const __m128i*>(pixel);
    __m128i top = _mm_max_epu8(_mm_max_epu8(_mm_loadu_si128(words), _mm_loadu_si128(words + 1)),
                               _mm_max_epu8(_mm_loadu_si128(words + 2), _mm_loadu_si128(words + 3)));
    top = _mm_max_epu8(top, _mm_shuffle_epi32(top, 0x4e));
    return _mm_max_epu8(top, _mm_shuffle_epi32(top, 0xb1));
}

// The output of one pixel from its sums and the largest byte per channel: the sum rounded
// down (toward zero: it is never negative), capped at that byte.  Taking the smaller of the
// two gives the same byte whether the sum lies above the cap or not.
__attribute__((always_inline)) inline void Finish_Pixel(__m128 sums, const uint32_t* pixel, unsigned char* destination) {
    if (destination == nullptr) return;
    const __m128i whole = _mm_cvttps_epi32(sums);
    const __m128i words = _mm_packs_epi32(whole, whole);
    const __m128i bytes = _mm_min_epu8(_mm_packus_epi16(words, words), Largest_Bytes(pixel));
    const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(destination, &packed, 4);
}

__attribute__((always_inline)) inline __m128i Load_Pixel(uint32_t pixel) { return _mm_cvtsi32_si128(static_cast<int>(pixel)); }

// Sums byte * weight per channel in single precision, rounded after every addition (held as
// a double between additions; the product is exact); the lanes of a block run side by side.
// Two doubles a register: red and green, blue and alpha.
__attribute__((always_inline)) inline void Accumulate_Block_Sse2(const RotationBlock& block) {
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

// The same arithmetic, one pixel's four channels a register, on processors with AVX, for
// `count` blocks at once: the more independent sums, the better their latency is hidden.
template <int count>
__attribute__((target("avx"), always_inline)) inline void Accumulate_Blocks_Avx(const RotationBlock* blocks) {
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

// Fills the output pixels first .. end - 1 of row y, the first at `out`, block by block; the
// blocks with a neighbour inside the source are summed in pairs.
template <bool wide, class Accumulate>
__attribute__((always_inline)) inline void Rotate_Span(const RotationMap& map, int y, int first, int end,
                                                       const TargaImage& source, unsigned char* out,
                                                       Accumulate accumulate) {
    const double dy = y - map.cy;
    const double sine_dy = map.sine * dy, cosine_dy = map.cosine * dy;
    RotationBlock blocks[2];
    std::memset(blocks, 0, sizeof blocks);  // the spare last slot of every lane's bytes stays 0
    int pending = 0;
    for (int x0 = first, lanes = 0; x0 < end; x0 += lanes) {
        lanes = end - x0 < c_rotateBlock ? end - x0 : c_rotateBlock;
        unsigned char* destination = out + static_cast<size_t>(x0 - first) * 4;
        RotationBlock& block = blocks[pending];
        if (!Gather_Block<wide>(map, sine_dy, cosine_dy, x0, lanes, source, block)) {
            std::memset(destination, 0, static_cast<size_t>(lanes) * 4);
            continue;
        }
        for (int p = 0; p < c_rotateBlock; ++p) block.destination[p] = p < lanes ? destination + p * 4 : nullptr;
        Weigh_All<wide>(block);
        if (++pending == 2) {
            accumulate(blocks, 2);
            pending = 0;
        }
    }
    if (pending > 0) accumulate(blocks, 1);
}

void Rotate_Span_Sse2(const RotationMap& map, int y, int first, int end, const TargaImage& source,
                      unsigned char* out) {
    Rotate_Span<false>(map, y, first, end, source, out, [](const RotationBlock* blocks, int count) {
        for (int b = 0; b < count; ++b) Accumulate_Block_Sse2(blocks[b]);
    });
}

__attribute__((target("avx"))) void Rotate_Span_Avx(const RotationMap& map, int y, int first, int end,
                                                    const TargaImage& source, unsigned char* out) {
    Rotate_Span<true>(map, y, first, end, source, out,
                [](const RotationBlock* blocks, int count) __attribute__((target("avx"))) {
                    if (count == 2)
                        Accumulate_Blocks_Avx<2>(blocks);
                    else
                        Accumulate_Blocks_Avx<1>(blocks);
                });
}

typedef void (*SpanRotator)(const RotationMap&, int, int, int, const TargaImage&, unsigned char*);

SpanRotator Pick_Span_Rotator() { return Use_Wide_Vectors() ? Rotate_Span_Avx : Rotate_Span_Sse2; }

int Weigh_All_Sse2(RotationBlock& block) { return Weigh_All<false>(block); }
__attribute__((target("avx"))) int Weigh_All_Avx(RotationBlock& block) { return Weigh_All<true>(block); }

void Fast_Exp_Sse2(Double4 (&value)[1]) { Fast_Exp(value); }
__attribute__((target("avx"))) void Fast_Exp_Avx(Double4 (&value)[1]) { Fast_Exp(value); }

}  // namespace

float DegreesToRadians(float degrees) {
    // Formed in double and rounded to single precision once.
    return static_cast<float>(static_cast<double>(degrees) * static_cast<double>(c_pi) / 180.0);
}

void rotmap(int x, int y, float radians, const TargaImage& source, unsigned char* destination) {
    Pick_Span_Rotator()(Make_Rotation_Map(radians, source), y, x, x + 1, source, destination);
}

int Gauss_Weights(const float column[5], const float row[3], float weights[15]) {
    RotationBlock block;
    std::memset(&block, 0, sizeof block);
    for (int k = 0; k < c_factors; ++k) {
        block.exponent[k][0] = Gauss_Exponent(k < c_tapColumns ? column[k] : row[k - c_tapColumns]);
        block.present[k][0] = -1;
    }
    const int exact = Use_Wide_Vectors() ? Weigh_All_Avx(block) : Weigh_All_Sse2(block);
    for (int t = 0; t < c_taps; ++t) weights[t] = static_cast<float>(block.weight[t][0]);
    return exact;
}

double Fast_Gauss_Exp(double x) {
    Double4 value[1] = {{x, x, x, x}};
    if (Use_Wide_Vectors())
        Fast_Exp_Avx(value);
    else
        Fast_Exp_Sse2(value);
    return value[0][0];
}

bool& Exact_Weights_Forced() {
    static bool forced = false;
    return forced;
}

bool TargaImage::Rotate(float angle) {
    // No turn at all is refused as a mistake; an infinite or undefined angle has no sine or
    // cosine to turn by.
    if (angle == 0.0f || !std::isfinite(angle)) {
        Report_Error("Invalid rotation angle.");
        return false;
    }
    if (pixels == nullptr) return true;
    const float radians = DegreesToRadians(angle);
    unsigned char* buffer = Allocate_Pixels(width, height);
    if (buffer == nullptr) return Report_Out_Of_Memory();
    const RotationMap map = Make_Rotation_Map(radians, *this);
    const SpanRotator rotate_span = Pick_Span_Rotator();
    // A turned row reads along a slant through many source rows; strips of output columns keep
    // the source lines that neighbouring output rows share in the cache.
    For_Row_Bands(width, height, [&](size_t first, size_t end) {
        for (int strip = 0; strip < width; strip += c_rotateStrip) {
            const int strip_end = width - strip > c_rotateStrip ? strip + c_rotateStrip : width;
            for (size_t y = first; y < end; ++y)
                rotate_span(map, static_cast<int>(y), strip, strip_end, *this,
                            buffer + (y * width + strip) * 4);
        }
    });
    if (Cancel_Requested()) {
        std::free(buffer);
        return false;
    }
    Adopt_Pixels(buffer, width, height);
    return true;
}
