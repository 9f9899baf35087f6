// "rotate": every output pixel is mapped back by the angle to a source position and rebuilt
// from a 5 x 3 neighbourhood of source pixels with Gaussian weights, capped per channel.
#include <cmath>
#include <cstdlib>

#include "Constants.h"
#include "FloatRows.h"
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

void Map_Pixel(const RotationMap& map, int x, int y, const TargaImage& source,
               unsigned char* destination) {
    const double dx = x - map.cx, dy = y - map.cy;
    const float sx = static_cast<float>(map.cosine * dx - map.sine * dy + map.cx);
    const float sy = static_cast<float>(map.sine * dx + map.cosine * dy + map.cy);
    destination[0] = destination[1] = destination[2] = destination[3] = 0;
    // Far outside (or beyond what an int holds): nothing of the source takes part.
    if (!(std::fabs(sx) < 1.0e9f && std::fabs(sy) < 1.0e9f)) return;
    const int bx = static_cast<int>(sx), by = static_cast<int>(sy);  // toward zero
    if (bx + c_halfColumns < 0 || bx - c_halfColumns >= source.width ||
        by + c_halfRows < 0 || by - c_halfRows >= source.height)
        return;

    // The weight of (col, row) is e^(-2 fx^2) * e^(-2 fy^2) / norm; the five column factors
    // and three row factors are each computed once, with the same values as per pair.
    double column_factor[2 * c_halfColumns + 1];
    double row_factor[2 * c_halfRows + 1];
    for (int i = -c_halfColumns; i <= c_halfColumns; ++i) {
        const int col = bx + i;
        if (col >= 0 && col < source.width)
            column_factor[i + c_halfColumns] = Gauss_Factor(static_cast<float>(sx - col));
    }
    for (int j = -c_halfRows; j <= c_halfRows; ++j) {
        const int row = by + j;
        if (row >= 0 && row < source.height)
            row_factor[j + c_halfRows] = Gauss_Factor(static_cast<float>(sy - row));
    }

    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    unsigned char top[4] = {0, 0, 0, 0};
    for (int i = -c_halfColumns; i <= c_halfColumns; ++i) {
        const int col = bx + i;
        if (col < 0 || col >= source.width) continue;
        for (int j = -c_halfRows; j <= c_halfRows; ++j) {
            const int row = by + j;
            if (row < 0 || row >= source.height) continue;
            const float w = static_cast<float>(
                column_factor[i + c_halfColumns] * row_factor[j + c_halfRows] / c_gaussNorm);
            const unsigned char* pixel =
                source.pixels + (static_cast<size_t>(row) * source.width + col) * 4;
            for (int c = 0; c < 4; ++c) {
                acc[c] = static_cast<float>(static_cast<double>(acc[c]) +
                                            static_cast<double>(pixel[c]) * static_cast<double>(w));
                if (pixel[c] > top[c]) top[c] = pixel[c];
            }
        }
    }
    // Never above the largest source value of the channel; otherwise rounded down.
    for (int c = 0; c < 4; ++c)
        destination[c] = acc[c] > top[c] ? top[c] : static_cast<unsigned char>(acc[c]);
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
    RowBand bands[c_maxBands];
    const int band_count = Plan_Row_Bands(height, bands);
    auto work = [&](int b) {
        for (int y = bands[b].first; y < bands[b].end; ++y) {
            unsigned char* out = buffer + static_cast<size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x) Map_Pixel(map, x, y, *this, out + static_cast<size_t>(x) * 4);
        }
    };
    Run_Bands(band_count, work);
    Adopt_Pixels(buffer, width, height);
    return true;
}
