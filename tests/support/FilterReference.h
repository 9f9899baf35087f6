// A plain, slow model of the filtering and resampling operations, written straight from their
// definition (whole float planes, the loops in their stated order), to check the fast ones bit
// for bit.
#ifndef PIXMILL_FILTER_REFERENCE_H
#define PIXMILL_FILTER_REFERENCE_H

#include <cmath>
#include <string>
#include <vector>

#include "ops/FloatRows.h"
#include "support/TestSupport.h"
#include "support/VectorPaths.h"

namespace reference {

// Pixels are four bytes each, row by row, so pixel (x, y) starts at byte (y * width + x) * 4.
struct Image {
    int width = 0;
    int height = 0;
    Bytes pixels;
};

typedef std::vector<std::vector<float>> Kernel;

// One reflection at each end, repeated until the index lands inside; a dimension of 1 reads 0.
inline int Mirror(int s, int n) {
    // Reflects about the edge pixel without repeating it, e.g. n = 5: -2 gives 2, 5 gives 3, 6
    // gives 2; the loop handles offsets past both ends, e.g. n = 2, -2 gives 2 and then 0.
    if (n == 1) return 0;
    while (s < 0 || s >= n) {
        if (s < 0) s = -s;
        if (s >= n) s = 2 * n - s - 2;
    }
    return s;
}

// Four planes of floats, byte / 255 rounded to single precision.
struct Planes {
    int width, height;
    std::vector<float> channel[4];
    Planes(int w, int h) : width(w), height(h) {
        for (auto& plane : channel) plane.assign(static_cast<size_t>(w) * h, 0.0f);
    }
    // Channel c runs 0 to 3, with each plane stored row by row.
    float& at(int c, int y, int x) { return channel[c][static_cast<size_t>(y) * width + x]; }
};

inline Planes Read_Planes(const Image& image) {
    Planes planes(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 4; ++c)
                planes.at(c, y, x) = static_cast<float>(
                    image.pixels[(static_cast<size_t>(y) * image.width + x) * 4 + c] / 255.0);
    return planes;
}

inline unsigned char Write_Value(float v) {
    // Floors rather than rounds, e.g. 0.5f gives 127.5 and so 127; values below 0 or above 1 are
    // clamped to 0 and 255.
    const double scaled = std::floor(static_cast<double>(v) * 255.0);
    return static_cast<unsigned char>(scaled < 0 ? 0 : scaled > 255 ? 255 : scaled);
}

inline Image Write_Planes(Planes& planes) {
    Image image{planes.width, planes.height, Bytes(static_cast<size_t>(planes.width) * planes.height * 4)};
    for (int y = 0; y < planes.height; ++y)
        for (int x = 0; x < planes.width; ++x)
            for (int c = 0; c < 4; ++c)
                image.pixels[(static_cast<size_t>(y) * planes.width + x) * 4 + c] =
                    Write_Value(planes.at(c, y, x));
    return image;
}

inline float Accumulate(float acc, double x, double w) {
    // Each product is added in double and the sum is rounded back to float after every term, so
    // the result depends on the order of the loops that call it.
    return static_cast<float>(static_cast<double>(acc) + x * w);
}

inline Image Filter(const Image& image, const Kernel& kernel, bool filter_alpha) {
    // The kernel is centred by kh / 2 and kw / 2, so it is read as having odd sides; edges are
    // reached through Mirror.
    const int kh = static_cast<int>(kernel.size()), kw = static_cast<int>(kernel[0].size());
    Planes in = Read_Planes(image);
    Planes out(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int dy = -(kh / 2); dy <= kh / 2; ++dy) {
                const int sy = Mirror(y + dy, image.height);
                for (int dx = -(kw / 2); dx <= kw / 2; ++dx) {
                    const int sx = Mirror(x + dx, image.width);
                    for (int c = 0; c < 4; ++c)
                        acc[c] = Accumulate(acc[c], in.at(c, sy, sx), kernel[dy + kh / 2][dx + kw / 2]);
                }
            }
            for (int c = 0; c < 4; ++c) out.at(c, y, x) = acc[c];
        }
    Image result = Write_Planes(out);
    if (!filter_alpha)  // a copied alpha comes back as the very byte it was read from
        for (size_t i = 3; i < result.pixels.size(); i += 4) result.pixels[i] = image.pixels[i];
    return result;
}

// Kernels from their tables of raw weights.
inline Kernel Normalised(const int raw[5][5]) {
    Kernel kernel(5, std::vector<float>(5));
    double sum = 0;
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k) {
            kernel[j][k] = static_cast<float>(raw[j][k]);
            // Bartlett rows sum to 13, 39, 65, 39, 13, a total of 169, so its centre weight is 25
            // / 169; the Gauss table totals 256.
            sum += kernel[j][k];
        }
    for (auto& row : kernel)
        for (float& w : row) w = static_cast<float>(w / sum);
    return kernel;
}

const int c_bartlettRaw[5][5] = {{1, 3, 5, 3, 1}, {3, 9, 15, 9, 3}, {5, 15, 25, 15, 5},
                                 {3, 9, 15, 9, 3}, {1, 3, 5, 3, 1}};
const int c_gaussRaw[5][5] = {{1, 4, 6, 4, 1}, {4, 16, 24, 16, 4}, {6, 24, 36, 24, 6},
                              {4, 16, 24, 16, 4}, {1, 4, 6, 4, 1}};

inline Kernel Box() { return Kernel(5, std::vector<float>(5, 0.04f)); }
inline Kernel Bartlett() { return Normalised(c_bartlettRaw); }
inline Kernel Gauss() { return Normalised(c_gaussRaw); }
inline Kernel Edge(int centre_ones) {
    Kernel kernel(5, std::vector<float>(5));
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k) kernel[j][k] = static_cast<float>(-c_gaussRaw[j][k] / 256.0);
    // The centre becomes centre_ones minus 36/256, so the kernel sums to centre_ones - 1, e.g. 0
    // for one centre one.
    kernel[2][2] = static_cast<float>(centre_ones - 36 / 256.0);
    return kernel;
}

inline Image Half(const Image& image) {
    const Kernel kernel = Bartlett();
    Planes in = Read_Planes(image);
    // Output size is floored; the loops stop at width - 1, so width 5 samples x = 0 and 2 and
    // gives 2 columns.
    Planes out(image.width / 2, image.height / 2);
    for (int y = 0; y < image.height - 1; y += 2)
        for (int x = 0; x < image.width - 1; x += 2) {
            float acc[4] = {0, 0, 0, 0};
            for (int dy = -2; dy <= 2; ++dy) {
                const int sy = Mirror(y + dy, image.height);
                for (int dx = -2; dx <= 2; ++dx) {
                    const int sx = Mirror(x + dx, image.width);
                    for (int c = 0; c < 4; ++c)
                        acc[c] = Accumulate(acc[c], in.at(c, sy, sx), kernel[dy + 2][dx + 2]);
                }
            }
            for (int c = 0; c < 4; ++c) out.at(c, y / 2, x / 2) = acc[c];
        }
    return Write_Planes(out);
}

inline Image Double(const Image& image) {
    // Twice the width and twice the height give four times as many bytes.
    Image big{image.width * 2, image.height * 2, Bytes(image.pixels.size() * 4)};
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x)
            for (int c = 0; c < 4; ++c)
                big.pixels[(static_cast<size_t>(y) * big.width + x) * 4 + c] =
                    image.pixels[(static_cast<size_t>(y / 2) * image.width + x / 2) * 4 + c];
    return Filter(big, Bartlett(), true);
}

// new_width x new_height pixels, output column u at source position u / factor_x and row t
// at t / factor_y.
inline Image Scale_To(const Image& image, float factor_x, float factor_y, int new_width, int new_height) {
    Planes in = Read_Planes(image);
    Planes out(new_width, new_height);
    for (int t = 0; t < new_height; ++t) {
        const float sy = static_cast<float>(t / static_cast<double>(factor_y));
        for (int u = 0; u < new_width; ++u) {
            const float sx = static_cast<float>(u / static_cast<double>(factor_x));
            float acc[4] = {0, 0, 0, 0};
            // Visits every row within 2 of sy; e.g. sy = 0.5 gives rows -1 to 2, and Mirror maps
            // -1 to 1.
            for (int iy = static_cast<int>(std::ceil(sy - 2.0)); iy <= sy + 2.0; ++iy) {
                const int ry = Mirror(iy, image.height);
                // Tent weight 2 - |d|: rows at distance 1.5, 0.5, 0.5 and 1.5 weigh 0.5, 1.5, 1.5
                // and 0.5, summing to 4, as 1, 2, 1 do at an integer position.
                const double wy = 2.0 - std::fabs(sy - static_cast<double>(iy));
                for (int ix = static_cast<int>(std::ceil(sx - 2.0)); ix <= sx + 2.0; ++ix) {
                    const int rx = Mirror(ix, image.width);
                    const double wx = 2.0 - std::fabs(sx - static_cast<double>(ix));
                    for (int c = 0; c < 4; ++c)
                        acc[c] = static_cast<float>(acc[c] + wx * (wy * in.at(c, ry, rx)));
                }
            }
            // Each axis contributes weights summing to 4, so dividing by 16 makes the filter
            // preserve flat regions.
            for (int c = 0; c < 4; ++c) out.at(c, t, u) = static_cast<float>(acc[c] / 16.0);
        }
    }
    return Write_Planes(out);
}

inline Image Scale(const Image& image, float factor) {
    // Floors the new size, e.g. width 5 at factor 0.5 gives 2.
    const int new_width = static_cast<int>(std::floor(image.width * static_cast<double>(factor)));
    const int new_height = static_cast<int>(std::floor(image.height * static_cast<double>(factor)));
    return Scale_To(image, factor, factor, new_width, new_height);
}

inline void Rotate_Pixel(int x, int y, float radians, const Image& source, unsigned char* out) {
    const float cx = static_cast<float>(source.width) / 2.0f;
    const float cy = static_cast<float>(source.height) / 2.0f;
    const double dx = x - static_cast<double>(cx), dy = y - static_cast<double>(cy);
    const double a = -static_cast<double>(radians);
    // Maps the output pixel back into the source by rotating by the negated angle about the image
    // centre width/2, height/2.
    const float sx = static_cast<float>(std::cos(a) * dx - std::sin(a) * dy + cx);
    const float sy = static_cast<float>(std::sin(a) * dx + std::cos(a) * dy + cy);
    // Truncation toward zero picks the window's base pixel, e.g. sx = 3.7 gives column 3 and sx =
    // -0.5 gives 0.
    const int bx = static_cast<int>(sx), by = static_cast<int>(sy);
    float acc[4] = {0, 0, 0, 0};
    int top[4] = {0, 0, 0, 0};
    for (int i = -2; i <= 2; ++i)
        for (int j = -1; j <= 1; ++j) {
            const int col = bx + i, row = by + j;
            // Positions outside the source are skipped rather than mirrored, so near the edges
            // fewer terms are added.
            if (col < 0 || col >= source.width || row < 0 || row >= source.height) continue;
            const double fx = static_cast<float>(sx - col), fy = static_cast<float>(sy - row);
            // A Gaussian of distance in x and y, evaluated in double and stored as a float weight.
            const float w = static_cast<float>(std::exp(-fx * fx / 0.5) * std::exp(-fy * fy / 0.5) /
                                               (0.25 * static_cast<double>(6.28318f)));
            for (int c = 0; c < 4; ++c) {
                const int byte = source.pixels[(static_cast<size_t>(row) * source.width + col) * 4 + c];
                // Works on raw bytes 0 to 255, not on planes divided by 255.
                acc[c] = Accumulate(acc[c], byte, w);
                if (byte > top[c]) top[c] = byte;
            }
        }
    for (int c = 0; c < 4; ++c)
        out[c] = static_cast<unsigned char>(acc[c] > top[c] ? top[c] : std::floor(acc[c]));
}

inline Image Rotate(const Image& image, float degrees) {
    // Converts degrees with a single-precision constant, multiplying in double and storing the
    // result as float.
    const float radians = static_cast<float>(degrees * static_cast<double>(3.14159f) / 180.0);
    Image result{image.width, image.height, Bytes(image.pixels.size())};
    for (int x = 0; x < image.width; ++x)
        for (int y = 0; y < image.height; ++y)
            Rotate_Pixel(x, y, radians, image,
                         &result.pixels[(static_cast<size_t>(y) * image.width + x) * 4]);
    return result;
}

inline Image Of(const TargaImage& image) { return Image{image.width, image.height, Pixels_Of(image)}; }

// Pseudo-random bytes, the same for the same seed.
inline Bytes Random_Bytes(size_t count, unsigned seed) {
    Bytes bytes(count);
    // Mixes the seed once, so nearby seeds start from different states.
    unsigned state = seed * 2654435761u + 12345u;
    for (unsigned char& b : bytes) {
        state = state * 1103515245u + 12345u;
        // Keeps eight bits of the state starting at bit 23, its high bits, rather than its low
        // bits.
        b = static_cast<unsigned char>(state >> 23);
    }
    return bytes;
}

}  // namespace reference

#endif
