// How far two pictures of the same size differ, on the stored bytes of all four channels.
#ifndef PIXMILL_COMPARE_H
#define PIXMILL_COMPARE_H

#include <cstdint>
#include <string>

class TargaImage;

struct Comparison {
    uint64_t squared_sum = 0;   // the sum over every channel of every pixel of (a - b)^2
    int max_difference = 0;     // the largest |a - b| of any channel
    uint64_t differing = 0;     // pixels with at least one channel that differs
    uint64_t pixels = 0;        // M, the pixels of either picture
};

// The comparison of two pictures of the same size; the sums are whole numbers, so the result
// does not depend on how the work is split.
Comparison Compare_Pixels(const TargaImage& a, const TargaImage& b);

// "PSNR: X dB, max difference: D, differing pixels: N of M", with MSE = squared_sum / (4 M)
// and PSNR = 10 log10(255^2 / MSE) in double, printed with two decimals ("inf" when nothing
// differs).
std::string Comparison_Line(const Comparison& comparison);

// "compare FILE": reports Comparison_Line as a note; both pictures stay as they are.  Refused
// ("Compare: Images not the same size") when the sizes differ.
bool Compare(const TargaImage& image, const TargaImage& other);

#endif
