// The median cut as it was first written, kept as the model the quantizer's cut is checked
// against: colours read through one global pointer, a box a list of pixel numbers, sorted with
// qsort comparators; and the quantizer's cut run over such a box (KD_Split).
#ifndef PIXMILL_MEDIAN_CUT_REFERENCE_H
#define PIXMILL_MEDIAN_CUT_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "image/TargaImage.h"
#include "ops/MedianCut.h"

// The colours (3 bytes a pixel, red, green, blue) the functions below read; a box is a stretch
// of pixel numbers.  Only one median cut may use it at a time.
inline unsigned char* median_rgb = nullptr;

// Pixel numbers whose colours are read through median_rgb.
struct Indexed_Colour {
    int operator()(int pixel, int channel) const { return median_rgb[static_cast<size_t>(pixel) * 3 + channel]; }
};

// Largest minus smallest value of the channel (0 red, 1 green, 2 blue) over the box; the scan
// starts from largest 0 and smallest 255, so an empty box gives -255.  0 for another channel.
inline int Range(int channel, int* box, int box_size) {
    if (channel < RED || channel > BLUE || median_rgb == nullptr || box == nullptr) return 0;
    int largest = 0, smallest = 255;
    for (int i = 0; i < box_size; ++i) {
        const int value = median_rgb[static_cast<size_t>(box[i]) * 3 + channel];
        largest = std::max(largest, value);
        smallest = std::min(smallest, value);
    }
    return largest - smallest;
}

inline int Compare_Pixels(const void* a, const void* b, int first, int second, int third) {
    const unsigned char* x = median_rgb + static_cast<size_t>(*static_cast<const int*>(a)) * 3;
    const unsigned char* y = median_rgb + static_cast<size_t>(*static_cast<const int*>(b)) * 3;
    for (int channel : {first, second, third}) {
        if (x[channel] < y[channel]) return -1;
        if (x[channel] > y[channel]) return 1;
    }
    return 0;
}

// qsort comparators over pixel numbers: red, green, blue / green, red, blue / blue, green, red.
inline int Comp_Red_Func(const void* a, const void* b) { return Compare_Pixels(a, b, RED, GREEN, BLUE); }
inline int Comp_Green_Func(const void* a, const void* b) { return Compare_Pixels(a, b, GREEN, RED, BLUE); }
inline int Comp_Blue_Func(const void* a, const void* b) { return Compare_Pixels(a, b, BLUE, GREEN, RED); }

// Appends the box's mean colour (each channel's sum over its length, floored) as one entry.
// An empty box has no mean and adds nothing.
inline void KD_Set_Pixels(int* box, int box_size, unsigned char* palette, int& num_colors) {
    if (box == nullptr || box_size <= 0 || palette == nullptr || median_rgb == nullptr) return;
    double sums[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < box_size; ++i)
        for (int c = 0; c < 3; ++c) sums[c] += median_rgb[static_cast<size_t>(box[i]) * 3 + c];
    for (int c = 0; c < 3; ++c) {
        const double mean = std::floor(sums[c] / box_size);
        palette[num_colors * 3 + c] = static_cast<unsigned char>(std::min(255.0, std::max(0.0, mean)));
    }
    ++num_colors;
}

// The quantizer's cut (Median_Cut) over a box of pixel numbers: splits the box depth levels deep
// across the widest channel (ties red, green, blue) at the change of value nearest the median,
// lower part first, and appends one mean colour per final box to palette (3 bytes an entry) at
// num_colors.  The box's stretch is reordered.  An empty box adds nothing.
inline void KD_Split(int* box, int box_size, int depth, unsigned char* palette, int& num_colors) {
    if (box == nullptr || box_size <= 0 || palette == nullptr || median_rgb == nullptr) return;
    Channel_Counts counts;
    std::memset(&counts, 0, sizeof counts);
    const Indexed_Colour colour;
    for (int i = 0; i < box_size; ++i)
        for (int c = 0; c < 3; ++c) ++counts.count[c][colour(box[i], c)];
    Median_Cut<int, Indexed_Colour>(palette, num_colors).Split(box, static_cast<size_t>(box_size), depth, counts);
}

#endif
