// The gray level of a colour, floor(0.299 R + 0.587 G + 0.114 B) with the sum rounded once to
// double, for one colour and for whole spans of pixels (vectorised across pixels).
#ifndef PIXMILL_GRAYLEVELS_H
#define PIXMILL_GRAYLEVELS_H

#include <cstddef>
#include <cstdint>

// The weights are the doubles nearest 0.299, 0.587 and 0.114, and the sum is formed in 80-bit
// extended precision before it is rounded to double.  Every weight is a multiple of 2^-56
// (0.114 has the finest step), so each product, and the whole sum, is an exact integer number
// of 2^-56 units below 255 * 2^56: the extended arithmetic never rounds, and the gray level is
// floor(round_to_double(units) * 2^-56) with one rounding, to nearest with ties to even.
const uint64_t c_grayRedUnits = static_cast<uint64_t>(0.299 * 0x1p56);
const uint64_t c_grayGreenUnits = static_cast<uint64_t>(0.587 * 0x1p56);
const uint64_t c_grayBlueUnits = static_cast<uint64_t>(0.114 * 0x1p56);

// That one rounding is had in double arithmetic without 64-bit integers: each weight of W
// units (W < 2^56) is split as W = H * 2^k + L with L < 2^k, and
//   high = R * (H_r 2^k) + G * (H_g 2^k) + B * (H_b 2^k)
//   low  = R * L_r + G * L_g + B * L_b
// are both exact.  In high every product and partial sum is a multiple of 2^k below
// 255 * 2^56 < 2^64, so at most 64 - k significant bits: exact when k >= 11.  In low every
// term is below 2^(8 + k) and the sum below 3 * 2^(8 + k) < 2^(10 + k): exact when k <= 43.
// high + low is then the integer units itself, and IEEE addition rounds it correctly, to
// nearest with ties to even: exactly the rounding of the extended sum.  Scaling by 2^-56 is
// exact, and the truncation to a byte is the floor (the value is at least 0 and at most 255:
// the weights add up to less than 1).  k = 27 sits inside 11..43.
const int c_graySplitBits = 27;
static_assert(c_graySplitBits >= 11 && c_graySplitBits <= 43, "both partial sums must stay exact");
constexpr double Gray_Weight_High(uint64_t units) {
    return static_cast<double>(units >> c_graySplitBits) * static_cast<double>(uint64_t(1) << c_graySplitBits);
}
constexpr double Gray_Weight_Low(uint64_t units) {
    return static_cast<double>(units & ((uint64_t(1) << c_graySplitBits) - 1));
}
constexpr double c_grayRedHigh = Gray_Weight_High(c_grayRedUnits), c_grayRedLow = Gray_Weight_Low(c_grayRedUnits);
constexpr double c_grayGreenHigh = Gray_Weight_High(c_grayGreenUnits), c_grayGreenLow = Gray_Weight_Low(c_grayGreenUnits);
constexpr double c_grayBlueHigh = Gray_Weight_High(c_grayBlueUnits), c_grayBlueLow = Gray_Weight_Low(c_grayBlueUnits);
const double c_grayUnit = 0x1p-56;

// The split sum of red, green and blue (doubles holding bytes) in gray levels, before the
// floor: of one colour when Value is double, of one colour a lane, with the same operations
// in the same order, when it is a vector of doubles.  Passed by reference so that a vector
// wider than the baseline's registers never crosses a call as a value.
template <class Value>
inline void Gray_Sum(const Value& red, const Value& green, const Value& blue, Value& sum) {
    const Value high = red * c_grayRedHigh + green * c_grayGreenHigh + blue * c_grayBlueHigh;
    const Value low = red * c_grayRedLow + green * c_grayGreenLow + blue * c_grayBlueLow;
    sum = (high + low) * c_grayUnit;
}

// The gray level of one colour.  Equal channels keep their value: the weights add up to just
// under 1, so v * sum lies within half a double step of v and rounds back to v.
inline unsigned char Gray_Level(unsigned r, unsigned g, unsigned b) {
    double sum;
    Gray_Sum<double>(r, g, b, sum);
    return static_cast<unsigned char>(sum);
}

// The gray levels of count pixels (four bytes each, red, green, blue, alpha; any alignment)
// into grays[0..count): the same bytes as Gray_Level, several pixels a vector where the path
// in use allows (system/Cpu.h).
void Gray_Levels(const unsigned char* pixels, size_t count, unsigned char* grays);
// The same one pixel at a time: the plain kernel.
void Gray_Levels_Plain(const unsigned char* pixels, size_t count, unsigned char* grays);

// Pixels a span of For_Gray_Spans: their gray levels stay in the first-level cache.
const size_t c_graySpan = 1024;

// Calls visit(span_pixels, grays, n, offset) for consecutive spans of at most c_graySpan of
// the count pixels, in order, with the n gray levels of the span's pixels; offset is the
// number of the span's first pixel.  The visitor may change the span's pixels when Byte is
// not const.
template <class Byte, class Visit>
void For_Gray_Spans(Byte* pixels, size_t count, const Visit& visit) {
    unsigned char grays[c_graySpan];
    for (size_t offset = 0; offset < count; offset += c_graySpan) {
        const size_t n = count - offset < c_graySpan ? count - offset : c_graySpan;
        Byte* const span = pixels + offset * 4;
        Gray_Levels(span, n, grays);
        visit(span, static_cast<const unsigned char*>(grays), n, offset);
    }
}

#endif
