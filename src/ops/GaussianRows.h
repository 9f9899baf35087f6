// The kernels of the Gaussian blur: one symmetric weighted sum over a run of lanes, a row's bytes
// widened to doubles and a run of sums rounded to bytes, plain C++ that the compiler vectorises
// across lanes.  The plain kernels are these as ops/Blur.cpp compiles them; each Blur_<set>.cpp
// puts its own copies, compiled for a wider instruction set, into the table of kernels.  Each
// lane's sum is formed in the same order on every instruction set, so every path gives the same
// bits.
#ifndef PIXMILL_GAUSSIANROWS_H
#define PIXMILL_GAUSSIANROWS_H

#include "system/Kernels.h"

// Lanes (channel values) one call sums: 64 pixels of four channels.
const int c_gaussianLanes = 256;
// Bytes one step of the widening takes.
const int c_widenChunk = 64;

// Internal to each file that includes them: a copy compiled for a wider set must never stand in
// for the copy of a narrower one, as the linker may do with inline functions of external
// linkage.
namespace {

// out[j] = w[0] * centre[j] + sum over k = 1 .. radius, in that order, of
// w[k] * (before[k][j] + after[k][j]), for j in [0, c_gaussianLanes): the pair is added first
// (the two neighbours at distance k), then weighted, then added to the sum, each step rounded
// to double.  Lanes are taken a block at a time, the block's loops unrolled whole, so that its
// sums stay in registers while the neighbours stream past.
inline void Symmetric_Sums(const double* centre, const double* const* before, const double* const* after,
                           const double* weights, int radius, double* out) {
    const int block = 32;
    for (int j0 = 0; j0 < c_gaussianLanes; j0 += block) {
        double sums[block];
        const double* const middle = centre + j0;
#pragma GCC unroll 32
        for (int j = 0; j < block; ++j) sums[j] = weights[0] * middle[j];
        for (int k = 1; k <= radius; ++k) {
            const double weight = weights[k];
            const double* const a = before[k] + j0;
            const double* const b = after[k] + j0;
#pragma GCC unroll 32
            for (int j = 0; j < block; ++j) sums[j] += weight * (a[j] + b[j]);
        }
#pragma GCC unroll 32
        for (int j = 0; j < block; ++j) out[j0 + j] = sums[j];
    }
}

// Channel bytes widened to doubles, in whole chunks of c_widenChunk (the caller's buffers hold
// whole chunks).
inline void Widen_Bytes(const unsigned char* __restrict bytes, int chunks, double* __restrict values) {
    for (int chunk = 0; chunk < chunks; ++chunk) {
        const unsigned char* const from = bytes + chunk * c_widenChunk;
        double* const to = values + chunk * c_widenChunk;
        for (int j = 0; j < c_widenChunk; ++j) to[j] = from[j];
    }
}

// The blurred lanes as bytes: the nearest whole number, a half up, at most 255.  A blur's sum
// is never negative (weights and values are not), so truncation is the floor and only the top
// needs a clamp; written without branches, so that it vectorises.  The same bytes as
// Round_Colour for every sum at least 0.
inline void Round_Sums(const double* __restrict sums, unsigned char* __restrict out) {
    for (int j = 0; j < c_gaussianLanes; ++j) {
        const double v = sums[j];
        const int whole = static_cast<int>(v);
        const int rounded = whole + (v - whole >= 0.5 ? 1 : 0);
        out[j] = static_cast<unsigned char>(rounded < 255 ? rounded : 255);
    }
}

// The blur's slots of the table filled with this file's copies.
inline void Put_Gaussian_Kernels(EngineKernels& table) {
    table.gaussian_sums = Symmetric_Sums;
    table.gaussian_widen = Widen_Bytes;
    table.gaussian_round = Round_Sums;
}

}  // namespace

#endif
