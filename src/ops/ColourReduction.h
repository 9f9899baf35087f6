// Free helpers of the colour-reduction operations (grayscale, quantizers, dithers): pixel
// loops and the popularity list.  Gray levels are in GrayLevels.h, the median cut in
// MedianCut.h.
#ifndef PIXMILL_COLOURREDUCTION_H
#define PIXMILL_COLOURREDUCTION_H

#include <cstdint>
#include <cstring>
#include <iostream>

#include "ops/GrayLevels.h"
#include "system/Parallel.h"
#include "image/TargaImage.h"

inline bool Has_No_Pixels(const TargaImage& image) {
    return image.pixels == nullptr || image.width <= 0 || image.height <= 0;
}

inline size_t Row_Bytes(const TargaImage& image) { return static_cast<size_t>(image.width) * 4; }

// A pixel's alpha read through its whole word, and its red, green and blue set to colour and
// its alpha to alpha (both 0..255) with one store of a word: loops over many pixels
// vectorise these where single-byte loads and stores at a stride of four they do not.
inline unsigned Alpha_Of_Pixel(const unsigned char* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return word & 255;
#else
    return word >> 24;
#endif
}
inline void Set_Gray_Pixel(unsigned char* p, unsigned colour, unsigned alpha) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const uint32_t word = colour * 0x01010100u | alpha;
#else
    const uint32_t word = colour * 0x00010101u | alpha << 24;
#endif
    std::memcpy(p, &word, 4);
}

// Calls visit(pixel) for every pixel of the image, bands of rows on several threads: for work
// in which every pixel depends on itself alone.
template <class Visit>
void For_Each_Pixel(TargaImage& image, const Visit& visit) {
    if (Has_No_Pixels(image)) return;
    const size_t row_bytes = Row_Bytes(image);
    For_Row_Bands(image.width, image.height, [&](size_t first, size_t end) {
        unsigned char* const stop = image.pixels + end * row_bytes;
        for (unsigned char* p = image.pixels + first * row_bytes; p < stop; p += 4) visit(p);
    });
}

// Indices of the num_top largest counts of freq, largest first; equal counts keep index
// order, except at the cut-off of a full list, where a later index with the same count as
// the last one replaces it.  num_top shrinks to num_freq when that is smaller (and to 0 when
// either is not positive).
void Find_Most_Common(int* freq, int num_freq, int* top, int& num_top);

#endif
