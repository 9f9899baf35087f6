// Compositing: the Porter-Duff operators over, in, out, atop and xor, a smaller picture placed
// over this one anywhere, the absolute difference of two images in straight colour, and the
// blue-screen key, and flattening onto a colour.  All work in place on this image.
#include "ops/Composite.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "system/Parallel.h"
#include "image/TargaImage.h"
#include "system/Messages.h"

namespace {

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

const Porter_Duff_Rule c_over = {ONE, ONE_MINUS_ALPHA, "Comp_Over: Images not the same size"};
const Porter_Duff_Rule c_in = {ALPHA, ZERO, "Comp_In: Images not the same size"};
const Porter_Duff_Rule c_out = {ONE_MINUS_ALPHA, ZERO, "Comp_Out: Images not the same size"};
const Porter_Duff_Rule c_atop = {ALPHA, ONE_MINUS_ALPHA, "Comp_Atop: Images not the same size"};
const Porter_Duff_Rule c_xor = {ONE_MINUS_ALPHA, ONE_MINUS_ALPHA,
                                "Comp_Xor: Images not the same size"};
// The argument over this image: over with the roles exchanged.  A * FA + B * FB is then the
// over sum B * 1 + A * (1 - alpha B) with its two products added the other way round, which in
// floating point gives the very same result.
const Porter_Duff_Rule c_placed_over = {ONE_MINUS_ALPHA, ONE, nullptr};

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

// floor(v) clamped to 0..255, for v = A * FA + B * FB, which lies in 0..510 (bytes and
// fractions are never negative, each fraction at most 1), so truncation is the floor.  The
// clamp is on the integer, where it compiles to a conditional move: with real pictures it is
// hit at random, and a branch would be mispredicted.
inline unsigned char Floor_Byte(double v) {
    const int floored = static_cast<int>(v);
    return static_cast<unsigned char>(floored < 255 ? floored : 255);
}

bool Same_Size(const TargaImage& a, const TargaImage& b) {
    return a.width == b.width && a.height == b.height;
}

// Composites `count` pixels of source into target, pixel by pixel: A is target, B source.
// Parameters, so that the byte stores cannot be taken to change the pointers.
inline void Composite_Pixels(unsigned char* target, const unsigned char* source, size_t count,
                             const double* fa, const double* fb) {
    const size_t end = count * 4;
    for (size_t i = 0; i < end; i += 4) {
        unsigned char* a = target + i;
        const unsigned char* b = source + i;
        // Both fractions are fixed from the alphas before the pixel is touched, so the
        // new alpha, written last, does not feed into the colours.
        const double fraction_a = fa[b[3]];
        const double fraction_b = fb[a[3]];
        for (int c = 0; c < 4; ++c)
            a[c] = Floor_Byte(static_cast<double>(a[c]) * fraction_a + static_cast<double>(b[c]) * fraction_b);
    }
}

bool Composite(TargaImage& image, const TargaImage* other, const Porter_Duff_Rule& rule) {
    if (other == nullptr) return false;
    if (!Same_Size(image, *other)) {
        Report_Error(rule.size_message);
        return false;
    }
    if (!image.Own_Pixels()) return false;
    const Fraction_Table fraction_a_table(rule.fa), fraction_b_table(rule.fb);
    const size_t row_bytes = static_cast<size_t>(image.width) * 4;
    unsigned char* const target = image.pixels;
    const unsigned char* const source = other->pixels;
    For_Row_Bands(image.width, image.height, [&](size_t first_row, size_t end_row) {
        // The rows of a band follow one another in both images: one run of pixels.
        Composite_Pixels(target + row_bytes * first_row, source + row_bytes * first_row,
                         (end_row - first_row) * static_cast<size_t>(image.width), fraction_a_table.of_alpha,
                         fraction_b_table.of_alpha);
    });
    return true;
}

// ---- Blue screen ------------------------------------------------------------------------

// Non-short-circuit so that the test compiles to selects, not branches.
inline bool Is_Key_Blue(const unsigned char* pixel) {
    return (pixel[0] <= 5) & (pixel[1] <= 5) & (pixel[2] >= 250);
}

}  // namespace

bool TargaImage::Comp_Over(TargaImage* other) { return Composite(*this, other, c_over); }
bool TargaImage::Comp_In(TargaImage* other) { return Composite(*this, other, c_in); }
bool TargaImage::Comp_Out(TargaImage* other) { return Composite(*this, other, c_out); }
bool TargaImage::Comp_Atop(TargaImage* other) { return Composite(*this, other, c_atop); }
bool TargaImage::Comp_Xor(TargaImage* other) { return Composite(*this, other, c_xor); }

bool TargaImage::Place(const TargaImage* other, int x, int y) {
    if (other == nullptr) return false;
    if (pixels == nullptr || other->pixels == nullptr) return true;
    // The overlap, in this image's pixels; in 64 bits so that far offsets cannot overflow.
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + other->width, width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + other->height, height);
    if (right <= left || bottom <= top) return true;
    if (!Own_Pixels()) return false;
    const Fraction_Table fraction_a_table(c_placed_over.fa), fraction_b_table(c_placed_over.fb);
    const size_t span = static_cast<size_t>(right - left);
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    const size_t other_row_bytes = static_cast<size_t>(other->width) * 4;
    unsigned char* const target = pixels + static_cast<size_t>(top) * row_bytes + static_cast<size_t>(left) * 4;
    const unsigned char* const source = other->pixels + static_cast<size_t>(top - y) * other_row_bytes +
                                        static_cast<size_t>(left - x) * 4;
    For_Row_Bands(static_cast<int>(span), static_cast<int>(bottom - top), [&](size_t first_row, size_t end_row) {
        for (size_t j = first_row; j < end_row; ++j)
            Composite_Pixels(target + j * row_bytes, source + j * other_row_bytes, span,
                             fraction_a_table.of_alpha, fraction_b_table.of_alpha);
    });
    return true;
}

bool TargaImage::Difference(TargaImage* other) {
    if (other == nullptr) return false;
    if (!Same_Size(*this, *other)) {
        Report_Error("Difference: Images not the same size");
        return false;
    }
    if (!Own_Pixels()) return false;
    const unsigned char* const straight = Straight_Colour_Table();
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    unsigned char* const target = pixels;
    const unsigned char* const source = other->pixels;
    For_Row_Bands(width, height, [&](size_t first_row, size_t end_row) {
        const size_t end = row_bytes * end_row;
        for (size_t i = row_bytes * first_row; i < end; i += 4) {
            unsigned char* a = target + i;
            const unsigned char* b = source + i;
            // Both pixels are read in full before any byte is written, so an image may be
            // compared with itself.
            const unsigned char* straight_a = straight + a[3] * 256;
            const unsigned char* straight_b = straight + b[3] * 256;
            int diff[3];
            for (int c = 0; c < 3; ++c) diff[c] = std::abs(straight_a[a[c]] - straight_b[b[c]]);
            for (int c = 0; c < 3; ++c) a[c] = static_cast<unsigned char>(diff[c]);
            a[3] = 255;
        }
    });
    return true;
}

bool TargaImage::Blue_Screen() {
    if (!Own_Pixels()) return false;
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    unsigned char* const target = pixels;
    For_Row_Bands(width, height, [&](size_t first_row, size_t end_row) {
        const size_t end = row_bytes * end_row;
        for (size_t i = row_bytes * first_row; i < end; i += 4)
            target[i + 3] = Is_Key_Blue(target + i) ? 0 : target[i + 3];
    });
    return true;
}

bool Flatten(TargaImage& image, unsigned char red, unsigned char green, unsigned char blue) {
    if (image.pixels == nullptr) return true;
    if (!image.Own_Pixels()) return false;
    // A row of the opaque background: the same engine as comp-over then runs on it, row by row.
    const size_t width = static_cast<size_t>(image.width);
    std::unique_ptr<unsigned char[]> background(new (std::nothrow) unsigned char[width * 4]);
    if (!background) return Report_Out_Of_Memory();
    for (size_t x = 0; x < width; ++x) {
        background[x * 4 + 0] = red;
        background[x * 4 + 1] = green;
        background[x * 4 + 2] = blue;
        background[x * 4 + 3] = 255;
    }
    const Fraction_Table fraction_a_table(c_over.fa), fraction_b_table(c_over.fb);
    unsigned char* const target = image.pixels;
    const unsigned char* const row = background.get();
    For_Row_Bands(image.width, image.height, [&](size_t first_row, size_t end_row) {
        for (size_t j = first_row; j < end_row; ++j) {
            unsigned char* pixels = target + j * width * 4;
            Composite_Pixels(pixels, row, width, fraction_a_table.of_alpha, fraction_b_table.of_alpha);
            for (size_t x = 0; x < width; ++x) pixels[x * 4 + 3] = 255;
        }
    });
    return true;
}
