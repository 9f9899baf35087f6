// Compositing: the Porter-Duff operators over, in, out, atop and xor, the absolute difference
// of two images in straight colour, and the blue-screen key.  All work in place on this image.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "TargaImage.h"

namespace {

// ---- Rows in parallel -------------------------------------------------------------------

// Below this many pixels a second thread costs more than it saves.
const size_t c_minPixelsPerThread = 1 << 16;
const unsigned c_maxThreads = 8;

// Runs work(first_row, end_row) over [0, height) in contiguous bands, one per thread.  Every
// output pixel depends only on its own input pixels, so the result does not depend on the
// number of threads.  If a thread cannot be started its band runs on the calling thread.
template <typename Work>
void For_Row_Bands(int width, int height, const Work& work) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), c_maxThreads));
    threads = static_cast<unsigned>(
        std::min<size_t>({threads, static_cast<size_t>(std::max(height, 1)),
                          std::max<size_t>(1, pixels / c_minPixelsPerThread)}));
    if (threads <= 1) {
        work(0, height);
        return;
    }
    auto band_start = [&](unsigned band) {
        return static_cast<int>(static_cast<long long>(height) * band / threads);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (unsigned band = 1; band < threads; ++band) {
        try {
            helpers.emplace_back(work, band_start(band), band_start(band + 1));
        } catch (...) {
            work(band_start(band), band_start(band + 1));
        }
    }
    work(0, band_start(1));
    for (std::thread& helper : helpers) helper.join();
}

// ---- Porter-Duff ------------------------------------------------------------------------

// A fraction of the table: a constant, or the other image's alpha / 255, or 1 minus that.
// FA (the share of this image) always depends on the argument's alpha and FB (the share of
// the argument) on this image's alpha.
enum Fraction { ZERO, ONE, ALPHA, ONE_MINUS_ALPHA };

struct Porter_Duff_Rule {
    Fraction fa;  // of this image, a function of the argument's alpha
    Fraction fb;  // of the argument, a function of this image's alpha
    const char* size_message;
};

const Porter_Duff_Rule c_over = {ONE, ONE_MINUS_ALPHA, "Comp_Over: Images not the same size\n"};
const Porter_Duff_Rule c_in = {ALPHA, ZERO, "Comp_In: Images not the same size\n"};
const Porter_Duff_Rule c_out = {ONE_MINUS_ALPHA, ZERO, "Comp_Out: Images not the same size\n"};
const Porter_Duff_Rule c_atop = {ALPHA, ONE_MINUS_ALPHA, "Comp_Atop: Images not the same size\n"};
const Porter_Duff_Rule c_xor = {ONE_MINUS_ALPHA, ONE_MINUS_ALPHA,
                                "Comp_Xor: Images not the same size\n"};

// The fraction for every alpha byte, in double: alpha / 255.0 and 1.0 minus that, the same
// values a per-pixel evaluation would give.
struct Fraction_Table {
    double of_alpha[256];

    explicit Fraction_Table(Fraction fraction) {
        for (int alpha = 0; alpha < 256; ++alpha) {
            const double share = alpha / 255.0;
            switch (fraction) {
                case ZERO: of_alpha[alpha] = 0.0; break;
                case ONE: of_alpha[alpha] = 1.0; break;
                case ALPHA: of_alpha[alpha] = share; break;
                case ONE_MINUS_ALPHA: of_alpha[alpha] = 1.0 - share; break;
            }
        }
    }
};

// floor(v) clamped to 0..255.  v = A * FA + B * FB is never negative (bytes and fractions are
// not), so truncation is the floor.
inline unsigned char Floor_Byte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<unsigned char>(static_cast<int>(v));
}

bool Same_Size(const TargaImage& a, const TargaImage& b) {
    return a.width == b.width && a.height == b.height;
}

bool Composite(TargaImage& image, const TargaImage* other, const Porter_Duff_Rule& rule) {
    if (other == nullptr) return false;
    if (!Same_Size(image, *other)) {
        std::cout << rule.size_message;
        return false;
    }
    const Fraction_Table fa(rule.fa), fb(rule.fb);
    const size_t row_bytes = static_cast<size_t>(image.width) * 4;
    unsigned char* const target = image.pixels;
    const unsigned char* const source = other->pixels;
    For_Row_Bands(image.width, image.height, [&](int first_row, int end_row) {
        const size_t end = row_bytes * static_cast<size_t>(end_row);
        for (size_t i = row_bytes * static_cast<size_t>(first_row); i < end; i += 4) {
            unsigned char* a = target + i;
            const unsigned char* b = source + i;
            // Both fractions are fixed from the alphas before the pixel is touched, so the
            // new alpha, written last, does not feed into the colours.
            const double fraction_a = fa.of_alpha[b[3]];
            const double fraction_b = fb.of_alpha[a[3]];
            for (int c = 0; c < 4; ++c)
                a[c] = Floor_Byte(static_cast<double>(a[c]) * fraction_a +
                                  static_cast<double>(b[c]) * fraction_b);
        }
    });
    return true;
}

// ---- Difference -------------------------------------------------------------------------

// Straight colour of every (stored byte, alpha) pair, made by RGBA_To_RGB itself so that the
// lookup is that conversion bit for bit.
struct Straight_Table {
    unsigned char value[256][256];  // [alpha][stored byte]

    Straight_Table() {
        TargaImage converter;
        for (int alpha = 0; alpha < 256; ++alpha)
            for (int byte = 0; byte < 256; ++byte) {
                unsigned char pixel[4] = {static_cast<unsigned char>(byte), 0, 0,
                                          static_cast<unsigned char>(alpha)};
                unsigned char rgb[3];
                converter.RGBA_To_RGB(pixel, rgb);
                value[alpha][byte] = rgb[0];
            }
    }
};

const Straight_Table& Straight() {
    static const Straight_Table table;  // built once, thread-safe
    return table;
}

// ---- Blue screen ------------------------------------------------------------------------

inline bool Is_Key_Blue(const unsigned char* pixel) {
    return pixel[0] <= 5 && pixel[1] <= 5 && pixel[2] >= 250;
}

}  // namespace

bool TargaImage::Comp_Over(TargaImage* other) { return Composite(*this, other, c_over); }
bool TargaImage::Comp_In(TargaImage* other) { return Composite(*this, other, c_in); }
bool TargaImage::Comp_Out(TargaImage* other) { return Composite(*this, other, c_out); }
bool TargaImage::Comp_Atop(TargaImage* other) { return Composite(*this, other, c_atop); }
bool TargaImage::Comp_Xor(TargaImage* other) { return Composite(*this, other, c_xor); }

bool TargaImage::Difference(TargaImage* other) {
    if (other == nullptr) return false;
    if (!Same_Size(*this, *other)) {
        std::cout << "Difference: Images not the same size\n";
        return false;
    }
    const Straight_Table& straight = Straight();
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    unsigned char* const target = pixels;
    const unsigned char* const source = other->pixels;
    For_Row_Bands(width, height, [&](int first_row, int end_row) {
        const size_t end = row_bytes * static_cast<size_t>(end_row);
        for (size_t i = row_bytes * static_cast<size_t>(first_row); i < end; i += 4) {
            unsigned char* a = target + i;
            const unsigned char* b = source + i;
            // Both pixels are read in full before any byte is written, so an image may be
            // compared with itself.
            const unsigned char* straight_a = straight.value[a[3]];
            const unsigned char* straight_b = straight.value[b[3]];
            int diff[3];
            for (int c = 0; c < 3; ++c) diff[c] = std::abs(straight_a[a[c]] - straight_b[b[c]]);
            for (int c = 0; c < 3; ++c) a[c] = static_cast<unsigned char>(diff[c]);
            a[3] = 255;
        }
    });
    return true;
}

bool TargaImage::Blue_Screen() {
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    unsigned char* const target = pixels;
    For_Row_Bands(width, height, [&](int first_row, int end_row) {
        const size_t end = row_bytes * static_cast<size_t>(end_row);
        for (size_t i = row_bytes * static_cast<size_t>(first_row); i < end; i += 4)
            if (Is_Key_Blue(target + i)) target[i + 3] = 0;
    });
    return true;
}
