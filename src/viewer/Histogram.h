// The window's histogram: how many pixels have each value of red, green, blue and luminance,
// counted on the straight colour the view shows.  No toolkit here; the window draws it.
#ifndef PIXMILL_HISTOGRAM_H
#define PIXMILL_HISTOGRAM_H

#include <array>
#include <cstdint>

class TargaImage;

const int c_histogramBins = 256;

struct Histogram {
    typedef std::array<uint64_t, c_histogramBins> Counts;
    Counts red{}, green{}, blue{}, luminance{};
    uint64_t pixels = 0;
};

// 0.299 R + 0.587 G + 0.114 B rounded to the nearest, a half up (in whole thousandths, so
// that no floating-point rounding can move a pixel to the next bin).
inline int Luminance_Of(unsigned r, unsigned g, unsigned b) {
    return static_cast<int>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Counts every pixel of the image (none without pixels).  Rows are counted on the workers;
// counts are sums, so they never depend on how many ran.
Histogram Count_Histogram(const TargaImage& image);

#endif
