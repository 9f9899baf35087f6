// The convolution engine shared by the five filters, "half" and "double", and the kernel
// builders.  Each output channel is one single-precision accumulator summed row by row.
#ifndef PIXMILL_CONVOLUTION_H
#define PIXMILL_CONVOLUTION_H

const int c_kernelSize = 5;
// The largest kernel side the engine takes; every kernel in use is 5 x 5.
const int c_maxKernelSide = 31;

// Output pixels that the convolution kernels may handle together (each channel of each pixel
// still an accumulator of its own, summed in its fixed order): every row of accumulators has
// room for whole blocks of this many pixels, and every widened source row reaches far enough
// for them (the lanes past the row's end read zeros and are dropped).  Every kernel works in
// blocks that divide this one.
const int c_convolveBlockPixels = 16;

typedef float Kernel5[c_kernelSize][c_kernelSize];

int Binomial(int n, int k);

// The Bartlett kernel: the outer product of (1, 3, 5, 3, 1) with itself, normalised by its sum.
void Build_Bartlett_Kernel(Kernel5 kernel);
// The Gaussian kernel: Binomial(4, j) * Binomial(4, k), normalised by its sum.
void Build_Gaussian_Kernel(Kernel5 kernel);

// One convolution: the source is read as a (logical) image of source_width * replicate by
// source_height * replicate pixels, every source pixel repeated into a replicate x replicate
// block, and the output pixel (x, y) is the kernel's sum centred on logical pixel
// (x * step, y * step), so the output is (logical width / step) by (logical height / step).
// The output may be the source itself (step 1, replicate 1): rows are read before they are
// overwritten.  When alpha is not filtered the output alpha is the centre pixel's own byte.
struct ConvolutionPlan {
    const float* const* kernel;  // kh rows of kw weights, both odd
    int kw;
    int kh;
    bool filter_alpha;
    const unsigned char* source;
    int source_width;
    int source_height;
    int replicate;  // 1 or 2
    int step;       // 1 or 2
    unsigned char* output;
};

// Whether a single-precision fused multiply-add of a channel value (byte / 255 as a float) and
// any of the count weights onto any float accumulator the kernel can reach always rounds like
// the specified step, float(double(acc) + value * weight).  The engine takes its fused path
// only for kernels that pass.
bool Fused_Steps_Are_Exact(const float* weights, int count);

// False, after the out-of-memory message, when working storage cannot be had; nothing is
// written then.
bool Convolve(const ConvolutionPlan& plan);

#endif
