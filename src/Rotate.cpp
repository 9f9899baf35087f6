// "rotate": every output pixel is mapped back by the angle to a source position and rebuilt
// from a 5 x 3 neighbourhood of source pixels with Gaussian weights, capped per channel.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <immintrin.h>

#include "Constants.h"
#include "FloatRows.h"
#include "Parallel.h"
#include "Rotate.h"
#include "TargaImage.h"

namespace {

// 2 pi sigma^2 with sigma = 0.5 and 2 pi as the single-precision 6.28318.
const double c_gaussNorm = 0.25 * static_cast<double>(6.28318f);
const int c_halfColumns = 2;  // columns bx - 2 .. bx + 2
const int c_halfRows = 1;     // rows by - 1 .. by + 1

// What every output pixel of one rotation shares: the sine and cosine of the negated angle
// and the centre (width / 2, height / 2) as floats.
struct RotationMap {
    double cosine;
    double sine;
    double cx;
    double cy;
};

RotationMap Make_Rotation_Map(float radians, const TargaImage& source) {
    const double angle = -static_cast<double>(radians);
    RotationMap map;
    map.cosine = std::cos(angle);
    map.sine = std::sin(angle);
    map.cx = static_cast<float>(source.width) / 2.0f;
    map.cy = static_cast<float>(source.height) / 2.0f;
    return map;
}

// e^(-2 f^2) for a float offset f: f^2 is exact in double, so is twice it.
inline double Gauss_Factor(float f) {
    const double d = f;
    return std::exp(-2.0 * d * d);
}

const int c_tapColumns = 2 * c_halfColumns + 1;
const int c_tapRows = 2 * c_halfRows + 1;
const int c_taps = c_tapColumns * c_tapRows;
// Output pixels accumulated together so that their independent sums overlap.
const int c_rotateBlock = 4;
// Output columns turned together, row after row.
const int c_rotateStrip = 256;

// One output pixel's neighbourhood: the four bytes of every neighbour, row by row as they lie
// in the source, and the weights in summation order (columns outer, rows inner), floats held
// as doubles.  A neighbour outside the source reads as zeros with weight 0: that adds exactly
// nothing to a sum and cannot raise a maximum, which is what skipping it does.
struct PixelTaps {
    uint32_t pixel[c_taps];
    double weight[c_taps];
};

// The pixel of the t-th tap in summation order.
constexpr int Pixel_Slot(int t) { return (t % c_tapRows) * c_tapColumns + t / c_tapRows; }

// Maps output pixel (x, y) back to the source and fills its taps.  False when no neighbour
// lies inside the source: the pixel is then (0, 0, 0, 0).
bool Gather_Taps(const RotationMap& map, int x, int y, const TargaImage& source, PixelTaps& taps) {
    const double dx = x - map.cx, dy = y - map.cy;
    const float sx = static_cast<float>(map.cosine * dx - map.sine * dy + map.cx);
    const float sy = static_cast<float>(map.sine * dx + map.cosine * dy + map.cy);
    // Far outside (or beyond what an int holds): nothing of the source takes part.
    if (!(std::fabs(sx) < 1.0e9f && std::fabs(sy) < 1.0e9f)) return false;
    const int bx = static_cast<int>(sx), by = static_cast<int>(sy);  // toward zero
    if (bx + c_halfColumns < 0 || bx - c_halfColumns >= source.width ||
        by + c_halfRows < 0 || by - c_halfRows >= source.height)
        return false;

    const bool interior = bx - c_halfColumns >= 0 && bx + c_halfColumns < source.width &&
                          by - c_halfRows >= 0 && by + c_halfRows < source.height;
    // The weight of (col, row) is e^(-2 fx^2) * e^(-2 fy^2) / norm; the five column factors
    // and three row factors are each computed once, with the same values as per pair.  An
    // absent column or row gets the factor 0, hence the weight 0.
    bool present[c_tapColumns + c_tapRows];
    double factor[c_tapColumns + c_tapRows + 1];
#pragma GCC unroll 5
    for (int i = 0; i < c_tapColumns; ++i) {
        const int col = bx + i - c_halfColumns;
        present[i] = interior || (col >= 0 && col < source.width);
        factor[i] = present[i] ? Gauss_Factor(static_cast<float>(sx - col)) : 0.0;
    }
#pragma GCC unroll 3
    for (int j = 0; j < c_tapRows; ++j) {
        const int row = by + j - c_halfRows;
        present[c_tapColumns + j] = interior || (row >= 0 && row < source.height);
        factor[c_tapColumns + j] = present[c_tapColumns + j] ? Gauss_Factor(static_cast<float>(sy - row)) : 0.0;
    }
    factor[c_tapColumns + c_tapRows] = 0.0;

    const double* row_factor = factor + c_tapColumns;
    const __m128d norm = _mm_set1_pd(c_gaussNorm);
    const __m128d row_first = _mm_loadu_pd(row_factor), row_last = _mm_loadu_pd(row_factor + 2);
#pragma GCC unroll 5
    for (int i = 0; i < c_tapColumns; ++i) {
        const __m128d column = _mm_set1_pd(factor[i]);
        // Two rows at a time: (e_col * e_row) / norm, stored as a float.
        const __m128d first = _mm_div_pd(_mm_mul_pd(column, row_first), norm);
        const __m128d last = _mm_div_pd(_mm_mul_pd(column, row_last), norm);
        _mm_storeu_pd(taps.weight + i * c_tapRows, _mm_cvtps_pd(_mm_cvtpd_ps(first)));
        taps.weight[i * c_tapRows + 2] = _mm_cvtsd_f64(_mm_cvtps_pd(_mm_cvtpd_ps(last)));
    }

    const size_t row_bytes = static_cast<size_t>(source.width) * 4;
    if (interior) {
        const unsigned char* first = source.pixels + row_bytes * (by - c_halfRows) +
                                     static_cast<size_t>(bx - c_halfColumns) * 4;
        for (int j = 0; j < c_tapRows; ++j)
            std::memcpy(&taps.pixel[j * c_tapColumns], first + row_bytes * j, 4 * c_tapColumns);
        return true;
    }
    for (int j = 0; j < c_tapRows; ++j) {
        const int row = by + j - c_halfRows;
        for (int i = 0; i < c_tapColumns; ++i) {
            uint32_t& pixel = taps.pixel[j * c_tapColumns + i];
            if (present[c_tapColumns + j] && present[i])
                std::memcpy(&pixel, source.pixels + row_bytes * row + static_cast<size_t>(bx + i - c_halfColumns) * 4, 4);
            else
                pixel = 0;
        }
    }
    return true;
}

// The output of one pixel from its sums and the largest byte per channel: the sum rounded
// down (toward zero: it is never negative), capped at that byte.  Taking the smaller of the
// two gives the same byte whether the sum lies above the cap or not.
inline void Finish_Pixel(__m128 sums, __m128i largest, unsigned char* destination) {
    if (destination == nullptr) return;
    const __m128i whole = _mm_cvttps_epi32(sums);
    const __m128i words = _mm_packs_epi32(whole, whole);
    const __m128i bytes = _mm_min_epu8(_mm_packus_epi16(words, words), largest);
    const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(destination, &packed, 4);
}

inline __m128d Round_To_Float(__m128d sum) { return _mm_cvtps_pd(_mm_cvtpd_ps(sum)); }

inline __m128i Load_Pixel(uint32_t pixel) { return _mm_cvtsi32_si128(static_cast<int>(pixel)); }

// Sums byte * weight per channel in single precision, rounded after every addition (held as
// a double between additions; the product is exact), and keeps the largest byte per channel.
// Blocks of c_rotateBlock pixels run side by side; a null destination is an idle lane.
typedef void (*BlockAccumulator)(const PixelTaps* taps, unsigned char* const* destinations);

// Two doubles a register: red and green, blue and alpha.
void Accumulate_Block_Sse2(const PixelTaps* taps, unsigned char* const* destinations) {
    const __m128i zero = _mm_setzero_si128();
    __m128d low[c_rotateBlock], high[c_rotateBlock];
    __m128i top[c_rotateBlock];
    for (int p = 0; p < c_rotateBlock; ++p) {
        low[p] = high[p] = _mm_setzero_pd();
        top[p] = zero;
    }
#pragma GCC unroll 15
    for (int t = 0; t < c_taps; ++t) {
#pragma GCC unroll 4
        for (int p = 0; p < c_rotateBlock; ++p) {
            const __m128i bytes = Load_Pixel(taps[p].pixel[Pixel_Slot(t)]);
            const __m128i words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
            const __m128d w = _mm_set1_pd(taps[p].weight[t]);
            low[p] = Round_To_Float(_mm_add_pd(low[p], _mm_mul_pd(_mm_cvtepi32_pd(words), w)));
            high[p] = Round_To_Float(
                _mm_add_pd(high[p], _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(words, 8)), w)));
            top[p] = _mm_max_epu8(top[p], bytes);
        }
    }
    for (int p = 0; p < c_rotateBlock; ++p)
        Finish_Pixel(_mm_movelh_ps(_mm_cvtpd_ps(low[p]), _mm_cvtpd_ps(high[p])),
                     top[p], destinations[p]);
}

// The same arithmetic, one pixel's four channels a register, on processors with AVX.
__attribute__((target("avx"))) void Accumulate_Block_Avx(const PixelTaps* taps,
                                                         unsigned char* const* destinations) {
    __m256d acc[c_rotateBlock];
    __m128i top[c_rotateBlock];
    for (int p = 0; p < c_rotateBlock; ++p) {
        acc[p] = _mm256_setzero_pd();
        top[p] = _mm_setzero_si128();
    }
#pragma GCC unroll 15
    for (int t = 0; t < c_taps; ++t) {
#pragma GCC unroll 4
        for (int p = 0; p < c_rotateBlock; ++p) {
            const __m128i bytes = Load_Pixel(taps[p].pixel[Pixel_Slot(t)]);
            const __m256d values = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(bytes));
            const __m256d sum = _mm256_add_pd(acc[p], _mm256_mul_pd(values, _mm256_set1_pd(taps[p].weight[t])));
            acc[p] = _mm256_cvtps_pd(_mm256_cvtpd_ps(sum));
            top[p] = _mm_max_epu8(top[p], bytes);
        }
    }
    for (int p = 0; p < c_rotateBlock; ++p)
        Finish_Pixel(_mm256_cvtpd_ps(acc[p]), top[p], destinations[p]);
}

BlockAccumulator Pick_Block_Accumulator() {
    return Use_Wide_Vectors() ? Accumulate_Block_Avx : Accumulate_Block_Sse2;
}

// An idle lane of a block: no neighbours, no output.
void Clear_Lane(PixelTaps& taps, unsigned char*& destination) {
    for (int t = 0; t < c_taps; ++t) {
        taps.pixel[t] = 0;
        taps.weight[t] = 0.0;
    }
    destination = nullptr;
}

// Fills columns [first, end) of one output row: pixels with no neighbour inside become
// (0, 0, 0, 0) at once, the others are gathered into blocks.
void Rotate_Row(const RotationMap& map, int y, int first, int end, const TargaImage& source,
                BlockAccumulator accumulate, unsigned char* out) {
    PixelTaps taps[c_rotateBlock];
    unsigned char* destinations[c_rotateBlock];
    int count = 0;
    for (int x = first; x < end; ++x) {
        unsigned char* pixel = out + static_cast<size_t>(x) * 4;
        if (!Gather_Taps(map, x, y, source, taps[count])) {
            pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
            continue;
        }
        destinations[count++] = pixel;
        if (count == c_rotateBlock) {
            accumulate(taps, destinations);
            count = 0;
        }
    }
    if (count == 0) return;
    for (int p = count; p < c_rotateBlock; ++p) Clear_Lane(taps[p], destinations[p]);
    accumulate(taps, destinations);
}

// One output pixel on its own.
void Map_Pixel(const RotationMap& map, int x, int y, const TargaImage& source,
               unsigned char* destination) {
    PixelTaps taps[c_rotateBlock];
    unsigned char* destinations[c_rotateBlock] = {destination};
    if (!Gather_Taps(map, x, y, source, taps[0])) {
        destination[0] = destination[1] = destination[2] = destination[3] = 0;
        return;
    }
    for (int p = 1; p < c_rotateBlock; ++p) Clear_Lane(taps[p], destinations[p]);
    Pick_Block_Accumulator()(taps, destinations);
}

}  // namespace

float DegreesToRadians(float degrees) {
    // Formed in double and rounded to single precision once.
    return static_cast<float>(static_cast<double>(degrees) * static_cast<double>(c_pi) / 180.0);
}

void rotmap(int x, int y, float radians, const TargaImage& source, unsigned char* destination) {
    Map_Pixel(Make_Rotation_Map(radians, source), x, y, source, destination);
}

bool TargaImage::Rotate(float angle) {
    if (!std::isfinite(angle)) {
        std::cout << "Invalid rotation angle." << std::endl;
        return false;
    }
    if (pixels == nullptr) return true;
    const float radians = DegreesToRadians(angle);
    unsigned char* buffer = Allocate_Pixels(width, height);
    if (buffer == nullptr) return Report_Out_Of_Memory();
    const RotationMap map = Make_Rotation_Map(radians, *this);
    const BlockAccumulator accumulate = Pick_Block_Accumulator();
    // A turned row reads along a slant through many source rows; strips of output columns keep
    // the source lines that neighbouring output rows share in the cache.
    Parallel_For(height, Min_Rows_Per_Chunk(width), [&](int, size_t first, size_t end) {
        for (int strip = 0; strip < width; strip += c_rotateStrip) {
            const int strip_end = width - strip > c_rotateStrip ? strip + c_rotateStrip : width;
            for (size_t y = first; y < end; ++y)
                Rotate_Row(map, static_cast<int>(y), strip, strip_end, *this, accumulate,
                           buffer + y * width * 4);
        }
    });
    Adopt_Pixels(buffer, width, height);
    return true;
}
