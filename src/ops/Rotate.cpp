// "rotate": every output pixel is mapped back by the angle to a source position and rebuilt
// from a 5 x 3 neighbourhood of source pixels with Gaussian weights, capped per channel.  The
// plain kernel sums each channel on its own; the vector kernels (Rotate_sse2.cpp,
// Rotate_avx.cpp) give the same bytes from the same blocks (RotateBlocks.h).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/Constants.h"
#include "image/TargaImage.h"
#include "ops/Rotate.h"
#include "ops/RotateBlocks.h"
#include "system/Kernels.h"
#include "system/Messages.h"
#include "system/Parallel.h"

namespace {

// Output columns turned together, row after row.
const int c_rotateStrip = 256;

RotationMap Make_Rotation_Map(float radians, const TargaImage& source) {
    const double angle = -static_cast<double>(radians);
    RotationMap map;
    map.cosine = std::cos(angle);
    map.sine = std::sin(angle);
    map.cx = static_cast<float>(source.width) / 2.0f;
    map.cy = static_cast<float>(source.height) / 2.0f;
    return map;
}

// Sums byte * weight per channel in single precision, rounded after every addition (held as
// a double between additions; the product is exact), over the taps in summation order; the
// output is the sum rounded down (toward zero: it is never negative), capped at the largest
// byte of the channel among the neighbours.  A neighbour outside the source reads as zeros
// with weight 0, which adds nothing and raises no maximum.
void Finish_Block_Plain(const RotationBlock& block) {
    for (int p = 0; p < c_rotateBlock; ++p) {
        if (block.destination[p] == nullptr) continue;
        const uint32_t* pixel = block.pixel[p];
        double acc[4] = {0.0, 0.0, 0.0, 0.0};
        for (int t = 0; t < c_taps; ++t) {
            const uint32_t bytes = pixel[Pixel_Slot(t)];
            const double w = block.weight[t][p];
            for (int c = 0; c < 4; ++c) {
                const double byte = (bytes >> (8 * c)) & 255;
                acc[c] = static_cast<float>(acc[c] + byte * w);
            }
        }
        for (int c = 0; c < 4; ++c) {
            int largest = 0;
            for (int slot = 0; slot < c_taps; ++slot) {
                const int byte = (pixel[slot] >> (8 * c)) & 255;
                largest = byte > largest ? byte : largest;
            }
            const int whole = static_cast<int>(static_cast<float>(acc[c]));
            block.destination[p][c] = static_cast<unsigned char>(whole < largest ? whole : largest);
        }
    }
}

void Rotate_Span_Plain(const RotationMap& map, int y, int first, int end, const TargaImage& source,
                       unsigned char* out) {
    Rotate_Span(map, y, first, end, source, out, [](const RotationBlock* blocks, int count) {
        for (int b = 0; b < count; ++b) Finish_Block_Plain(blocks[b]);
    });
}

}  // namespace

void Add_Rotate_Kernels_Plain(EngineKernels& table) {
    table.rotate_span = Rotate_Span_Plain;
    table.gauss_weights = Weigh_Neighbourhood;
    table.fast_gauss_exp = Fast_Exp_Of;
}

float DegreesToRadians(float degrees) {
    // Formed in double and rounded to single precision once.
    return static_cast<float>(static_cast<double>(degrees) * static_cast<double>(c_pi) / 180.0);
}

void rotmap(int x, int y, float radians, const TargaImage& source, unsigned char* destination) {
    Kernels().rotate_span(Make_Rotation_Map(radians, source), y, x, x + 1, source, destination);
}

int Gauss_Weights(const float column[5], const float row[3], float weights[15]) {
    return Kernels().gauss_weights(column, row, weights);
}

double Fast_Gauss_Exp(double x) { return Kernels().fast_gauss_exp(x); }

bool& Exact_Weights_Forced() {
    static bool forced = false;
    return forced;
}

bool TargaImage::Rotate(float angle) {
    // No turn at all is refused as a mistake; an infinite or undefined angle has no sine or
    // cosine to turn by.
    if (angle == 0.0f || !std::isfinite(angle)) {
        Report_Error("Invalid rotation angle.");
        return false;
    }
    if (pixels == nullptr) return true;
    const float radians = DegreesToRadians(angle);
    unsigned char* buffer = Allocate_Pixels(width, height);
    if (buffer == nullptr) return Report_Out_Of_Memory();
    const RotationMap map = Make_Rotation_Map(radians, *this);
    const RotateSpan rotate_span = Kernels().rotate_span;
    // A turned row reads along a slant through many source rows; strips of output columns keep
    // the source lines that neighbouring output rows share in the cache.
    For_Row_Bands(width, height, [&](size_t first, size_t end) {
        for (int strip = 0; strip < width; strip += c_rotateStrip) {
            const int strip_end = width - strip > c_rotateStrip ? strip + c_rotateStrip : width;
            for (size_t y = first; y < end; ++y)
                rotate_span(map, static_cast<int>(y), strip, strip_end, *this,
                            buffer + (y * width + strip) * 4);
        }
    });
    if (Cancel_Requested()) {
        std::free(buffer);
        return false;
    }
    Adopt_Pixels(buffer, width, height);
    return true;
}
