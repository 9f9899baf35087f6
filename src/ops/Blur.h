// Gaussian blur of any standard deviation and the unsharp mask built on it, on the stored
// (premultiplied) channel values.
//
// The weights: g_0 = 1, g_k = exp(-(k * k) / (2 * S * S)) for k = 1 .. r, r = ceil(3 S); the total is
// g_0 + 2 g_1 + ... + 2 g_r, summed in that order; w_k = g_k / total.  Across each row, with
// columns mirrored at the edges as the 5 x 5 filters mirror them (Mirror in FloatRows.h),
//   h(x) = w_0 v(x) + sum over k = 1 .. r of w_k (v(x - k) + v(x + k)),
// and then down each column of h, rows mirrored the same way,
//   b(y) = w_0 h(y) + sum over k = 1 .. r of w_k (h(y - k) + h(y + k)),
// all in double precision in exactly that order (the pair first, then the weight), h never
// rounded.
#ifndef PIXMILL_BLUR_H
#define PIXMILL_BLUR_H

#include <vector>

class TargaImage;

// The largest standard deviation the commands take.
const double c_maxBlurSigma = 100.0;

// w_0 .. w_r for sigma (0 < sigma <= c_maxBlurSigma).
std::vector<double> Gaussian_Weights(double sigma);

// "blur S": every channel, alpha too, becomes b rounded to the nearest whole number (a half up)
// and clamped to 0..255.
bool Gaussian_Blur(TargaImage& image, double sigma);

// "sharpen S A": every colour channel c becomes c + A (c - b), with b the blur of S above (not
// rounded), clamped to 0..alpha and rounded to the nearest whole number (a half up); alpha
// stays.  A = 0 leaves the picture as it is.
bool Unsharp_Mask(TargaImage& image, double sigma, double amount);

#endif
