// The blocks of "rotate": four neighbouring output pixels mapped back to the source together,
// their Gaussian weights from a fast exponential (kept only where that provably gives the
// library's float) and their neighbour bytes.  Written over the compiler's generic vectors, so
// that it builds for any processor; compiled once by the plain kernel (Rotate.cpp) and once
// by each vector kernel (Rotate_sse2.cpp, Rotate_avx.cpp) for its own instruction set, which
// differ only in how the block's sums are formed.
#ifndef PIXMILL_ROTATEBLOCKS_H
#define PIXMILL_ROTATEBLOCKS_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/TargaImage.h"

// What every output pixel of one rotation shares: the sine and cosine of the negated angle
// and the centre (width / 2, height / 2) as floats.
struct RotationMap {
    double cosine;
    double sine;
    double cx;
    double cy;
};

// When set, every weight is computed with the library's exp (Rotate.h).
bool& Exact_Weights_Forced();

// Internal to each kernel file: a copy compiled for a wider set must never stand in for the
// copy of a narrower one, as the linker may do with inline functions of external linkage.
namespace {

// 2 pi sigma^2 with sigma = 0.5 and 2 pi as the single-precision 6.28318.
const double c_gaussNorm = 0.25 * static_cast<double>(6.28318f);
const int c_halfColumns = 2;  // columns bx - 2 .. bx + 2
const int c_halfRows = 1;     // rows by - 1 .. by + 1

const int c_tapColumns = 2 * c_halfColumns + 1;
const int c_tapRows = 2 * c_halfRows + 1;
const int c_taps = c_tapColumns * c_tapRows;
// The five column factors e^(-2 fx^2), then the three row factors e^(-2 fy^2).
const int c_factors = c_tapColumns + c_tapRows;
// Output pixels worked on together, one per vector lane.
const int c_rotateBlock = 4;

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

// Every lane's offset from 0 to 3 set where `mask` (all ones or all zeros a lane) is set.
inline int Lane_Bits(Int32x4 mask) { return (mask[0] & 1) | (mask[1] & 2) | (mask[2] & 4) | (mask[3] & 8); }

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
    Int32x4 differ[c_taps];
    Int32x4 any_differ = {0, 0, 0, 0};
#pragma GCC unroll 15
    for (int t = 0; t < c_taps; ++t) {
        const Double4 w = factor[t / c_tapRows] * factor[c_tapColumns + t % c_tapRows];
        const Float4 below = __builtin_convertvector(w * c_weightBelow, Float4);
        const Float4 above = __builtin_convertvector(w * c_weightAbove, Float4);
        differ[t] = ~(below == above);
        any_differ |= differ[t];
        block.weight[t] = __builtin_convertvector(above, Double4);
    }
    // Nearly always every weight is certain: the lanes are gathered into bits only when not.
    if (Lane_Bits(any_differ) == 0) return 0;
    uint64_t uncertain = 0;
    for (int t = 0; t < c_taps; ++t) uncertain |= static_cast<uint64_t>(Lane_Bits(differ[t])) << (4 * t);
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
__attribute__((always_inline)) inline int Weigh_All(RotationBlock& block) {
    uint64_t uncertain = Weigh_Block(block);
    if (Exact_Weights_Forced()) uncertain = c_allTaps;
    if (uncertain == 0) return 0;
    Weigh_Exactly(block, uncertain);
    return __builtin_popcountll(uncertain & c_firstLaneTaps);
}

// The exponents -2 f^2 of the offsets f = s - index (single precision, as the index is
// converted to float and subtracted) of one column or row in every lane.
__attribute__((always_inline)) inline void Gauss_Exponents(Float4 s, Int32x4 index, Double4& exponent) {
    const Double4 d = __builtin_convertvector(s - __builtin_convertvector(index, Float4), Double4);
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
__attribute__((always_inline)) inline bool Gather_Block(const RotationMap& map, double sine_dy, double cosine_dy,
                                                        int x0, int lanes, const TargaImage& source,
                                                        RotationBlock& block) {
    const Double4 dx = (static_cast<double>(x0) + Double4{0.0, 1.0, 2.0, 3.0}) - map.cx;
    const Float4 sx = __builtin_convertvector(map.cosine * dx - sine_dy + map.cx, Float4);
    const Float4 sy = __builtin_convertvector(map.sine * dx + cosine_dy + map.cy, Float4);
    const Int32x4 magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    // Far outside (or beyond what an int holds): nothing of the source takes part.
    const Int32x4 near = ((Float4)((Int32x4)sx & magnitude) < 1.0e9f) & ((Float4)((Int32x4)sy & magnitude) < 1.0e9f);
    // Toward zero; the lanes far outside convert 0 instead.
    const Int32x4 bx = __builtin_convertvector((Float4)((Int32x4)sx & near), Int32x4);
    const Int32x4 by = __builtin_convertvector((Float4)((Int32x4)sy & near), Int32x4);
    const Int32x4 active = near & (Int32x4{0, 1, 2, 3} < lanes) & (bx + c_halfColumns >= 0) &
                           (bx - c_halfColumns < source.width) & (by + c_halfRows >= 0) &
                           (by - c_halfRows < source.height);
    const int active_bits = Lane_Bits(active);
    if (active_bits == 0) return false;
    const Int32x4 interior = active & (bx - c_halfColumns >= 0) & (bx + c_halfColumns < source.width) &
                             (by - c_halfRows >= 0) & (by + c_halfRows < source.height);
    const int interior_bits = Lane_Bits(interior);

    // The weight of (col, row) comes from e^(-2 fx^2) and e^(-2 fy^2) with fx = sx - col and
    // fy = sy - row in single precision; an absent column or row gets the factor 0.  When every
    // pixel with neighbours has all of them inside, the presence is the same for every factor.
    const bool all_inside = interior_bits == active_bits;
    const Int64x4 active_wide = __builtin_convertvector(active, Int64x4);
#pragma GCC unroll 5
    for (int i = 0; i < c_tapColumns; ++i) {
        const Int32x4 col = bx + (i - c_halfColumns);
        Gauss_Exponents(sx, col, block.exponent[i]);
        block.present[i] = all_inside ? active_wide
                                      : __builtin_convertvector(active & (col >= 0) & (col < source.width), Int64x4);
    }
#pragma GCC unroll 3
    for (int j = 0; j < c_tapRows; ++j) {
        const Int32x4 row = by + (j - c_halfRows);
        Gauss_Exponents(sy, row, block.exponent[c_tapColumns + j]);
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

// Fills the output pixels first .. end - 1 of row y, the first at `out`, block by block; the
// blocks with a neighbour inside the source are summed in pairs.
template <class Accumulate>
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
        if (!Gather_Block(map, sine_dy, cosine_dy, x0, lanes, source, block)) {
            std::memset(destination, 0, static_cast<size_t>(lanes) * 4);
            continue;
        }
        for (int p = 0; p < c_rotateBlock; ++p) block.destination[p] = p < lanes ? destination + p * 4 : nullptr;
        Weigh_All(block);
        if (++pending == 2) {
            accumulate(blocks, 2);
            pending = 0;
        }
    }
    if (pending > 0) accumulate(blocks, 1);
}

// The weights of one neighbourhood from the float offsets of its columns and rows, as the
// blocks compute them (Gauss_Weights, Rotate.h).
inline int Weigh_Neighbourhood(const float column[5], const float row[3], float weights[15]) {
    RotationBlock block;
    std::memset(&block, 0, sizeof block);
    for (int k = 0; k < c_factors; ++k) {
        block.exponent[k][0] = Gauss_Exponent(k < c_tapColumns ? column[k] : row[k - c_tapColumns]);
        block.present[k][0] = -1;
    }
    const int exact = Weigh_All(block);
    for (int t = 0; t < c_taps; ++t) weights[t] = static_cast<float>(block.weight[t][0]);
    return exact;
}

// The fast exponential of every lane (Fast_Gauss_Exp, Rotate.h).
inline double Fast_Exp_Of(double x) {
    Double4 value[1] = {{x, x, x, x}};
    Fast_Exp(value);
    return value[0][0];
}

}  // namespace

#endif
