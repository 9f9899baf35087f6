// Where each output pixel of a quarter turn comes from, shared by the turn's kernels
// (Geometry.cpp, Geometry_sse2.cpp).
#ifndef PIXMILL_QUARTERTURNS_H
#define PIXMILL_QUARTERTURNS_H

#include <cstddef>
#include <cstdint>

// A pixel's four bytes moved as one word; may_alias because the buffer is bytes everywhere
// else.
typedef uint32_t __attribute__((may_alias)) Pixel;

// Source pixel (column, row) that output pixel (x, y) of a quarter turn shows: clockwise,
// (y, source height - 1 - x); the other way, (source width - 1 - y, x).
template <bool c_clockwise>
inline const Pixel* Turn_Source(const Pixel* in, size_t source_width, int source_height, int x, size_t y) {
    if (c_clockwise) return in + y + static_cast<size_t>(source_height - 1 - x) * source_width;
    return in + (source_width - 1 - y) + static_cast<size_t>(x) * source_width;
}

#endif
