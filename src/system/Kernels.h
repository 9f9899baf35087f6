// The table of engine kernels: for every engine's inner loop, the one function that runs it on
// the path in use (Cpu.h).  The table is filled once (again only when a test moves the limit),
// so an engine takes its kernels from here and never asks about the processor itself.  Every
// slot has a plain kernel, which the wider ones must match bit for bit.
#ifndef PIXMILL_KERNELS_H
#define PIXMILL_KERNELS_H

#include <cstddef>

struct Saturation_Plan;
struct TentTaps;
struct RotationMap;
class TargaImage;

// Filters: one output row of single-precision accumulators (ops/Filter.cpp).
using ConvolveRowDoubles = void (*)(const double* const* rows, const double* weights, int kw, int kh,
                                    int out_width, float* out);
using ConvolveRowFloats = void (*)(const float* const* rows, const float* weights, int kw, int kh,
                                   int out_width, float* out);
using WidenRowFloats = void (*)(const unsigned char* bytes, const int* column_map, int padded, float* row);
using StoreRowBytes = void (*)(const float* values, int width, bool keep_alpha, unsigned char* out);
// Resampling: one output row of the tent (ops/Resample.cpp).
using ScaleRow = void (*)(const double* const* rows, const TentTaps& row_taps, const TentTaps* columns,
                          int out_width, unsigned char* out);
// Rotation: a span of one output row, and the weights and exponential it is built on
// (ops/Rotate.cpp).
using RotateSpan = void (*)(const RotationMap& map, int y, int first, int end, const TargaImage& source,
                            unsigned char* out);
using GaussWeights = int (*)(const float column[5], const float row[3], float weights[15]);
using FastGaussExp = double (*)(double x);
// The Gaussian blur (ops/GaussianRows.h): a run of lanes summed with their neighbours at each
// distance, a padded row's bytes widened to doubles in whole chunks, and a run of sums rounded
// to bytes.
using SymmetricSums = void (*)(const double* centre, const double* const* before, const double* const* after,
                               const double* weights, int radius, double* out);
using WidenBytes = void (*)(const unsigned char* bytes, int chunks, double* values);
using RoundSums = void (*)(const double* sums, unsigned char* out);
// Gray levels of a span of pixels (ops/GrayLevels.cpp).
using GrayLevelSpan = void (*)(const unsigned char* pixels, size_t count, unsigned char* grays);
// Moving pixels (ops/Geometry.cpp): two runs of n pixels swapped end for end, and one tile of
// a quarter turn.
using SwapReversedRuns = void (*)(unsigned char* a, unsigned char* b, size_t n);
using TurnTile = void (*)(const unsigned char* in, size_t source_width, int source_height, int x0, int x1,
                          size_t y0, size_t y1, unsigned char* out, size_t out_width);
// Saturation of a span of pixels in place (ops/Adjust.cpp).
using SaturateSpan = void (*)(unsigned char* pixels, size_t count, const Saturation_Plan& plan);
// The TGA codec's row converters (formats/tga): count pixels from one layout to another.
using TgaRowSpan = void (*)(const unsigned char* source, unsigned count, unsigned char* out);

struct EngineKernels {
    ConvolveRowDoubles convolve_row[2];        // step 1, step 2
    ConvolveRowFloats convolve_row_fused[2];   // null where the path has no fused multiply-add
    WidenRowFloats widen_row_floats;
    StoreRowBytes store_row_bytes;
    ScaleRow scale_row;
    RotateSpan rotate_span;
    GaussWeights gauss_weights;
    FastGaussExp fast_gauss_exp;
    SymmetricSums gaussian_sums;
    WidenBytes gaussian_widen;
    RoundSums gaussian_round;
    GrayLevelSpan gray_levels;
    SwapReversedRuns swap_reversed_runs;
    TurnTile turn_tile_clockwise;
    TurnTile turn_tile_counterclockwise;
    SaturateSpan saturate_span;
    TgaRowSpan tga_premultiply;    // file blue, green, red, alpha to premultiplied red, green, blue, alpha
    TgaRowSpan tga_opaque;         // file blue, green, red, ignored to red, green, blue, 255
    TgaRowSpan tga_unpremultiply;  // premultiplied red, green, blue, alpha to file pixels
};

// The kernels of the path in use.
const EngineKernels& Kernels();

// Each engine's kernels of one instruction set, put into the table over the narrower ones
// (called by Cpu.cpp only).  The plain ones fill every slot.
void Add_Filter_Kernels_Plain(EngineKernels& table);
void Add_Resample_Kernels_Plain(EngineKernels& table);
void Add_Rotate_Kernels_Plain(EngineKernels& table);
void Add_Blur_Kernels_Plain(EngineKernels& table);
void Add_Gray_Kernels_Plain(EngineKernels& table);
void Add_Geometry_Kernels_Plain(EngineKernels& table);
void Add_Tga_Kernels_Plain(EngineKernels& table);
void Add_Adjust_Kernels_Plain(EngineKernels& table);
#if defined(__x86_64__)
void Add_Filter_Kernels_Sse2(EngineKernels& table);
void Add_Resample_Kernels_Sse2(EngineKernels& table);
void Add_Rotate_Kernels_Sse2(EngineKernels& table);
void Add_Geometry_Kernels_Sse2(EngineKernels& table);
void Add_Tga_Kernels_Sse2(EngineKernels& table);
void Add_Filter_Kernels_Avx(EngineKernels& table);
void Add_Resample_Kernels_Avx(EngineKernels& table);
void Add_Rotate_Kernels_Avx(EngineKernels& table);
void Add_Blur_Kernels_Avx(EngineKernels& table);
void Add_Gray_Kernels_Avx(EngineKernels& table);
void Add_Filter_Kernels_Avx2(EngineKernels& table);
void Add_Tga_Kernels_Avx2(EngineKernels& table);
void Add_Adjust_Kernels_Avx2(EngineKernels& table);
void Add_Resample_Kernels_Avx512(EngineKernels& table);
void Add_Blur_Kernels_Avx512(EngineKernels& table);
void Add_Gray_Kernels_Avx512(EngineKernels& table);
#endif

#endif
