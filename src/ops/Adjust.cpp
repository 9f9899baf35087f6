// The colour adjustments: a curve made once per command and folded with the conversion from and
// back to premultiplied bytes into one table per alpha, so that each pixel costs three lookups;
// saturation, which mixes the channels, works pixel by pixel on the straight colour.
#include "ops/Adjust.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "image/TargaImage.h"
#include "system/Kernels.h"
#include "system/MemoryBudget.h"
#include "system/Parallel.h"
#include "system/Progress.h"

namespace {

// The stored byte of straight colour byte `colour` under alpha, as RGB_To_RGBA stores it.
inline unsigned char Premultiplied(int colour, int alpha) { return static_cast<unsigned char>(colour * alpha / 255); }

// For every (alpha, stored byte) pair at [alpha * 256 + byte], the stored byte after the curve;
// alpha 0 keeps its byte.
struct Stored_Curve_Table {
    unsigned char value[256 * 256];

    explicit Stored_Curve_Table(const Colour_Curve& curve) {
        const unsigned char* const straight = Straight_Colour_Table();
        for (int byte = 0; byte < 256; ++byte) value[byte] = static_cast<unsigned char>(byte);
        for (int alpha = 1; alpha < 256; ++alpha)
            for (int byte = 0; byte < 256; ++byte)
                value[alpha * 256 + byte] = Premultiplied(curve.value[straight[alpha * 256 + byte]], alpha);
    }
};

// The straight colour of each pixel premultiplied again: [alpha * 256 + colour].
struct Premultiply_Table {
    unsigned char value[256 * 256];

    Premultiply_Table() {
        for (int alpha = 0; alpha < 256; ++alpha)
            for (int colour = 0; colour < 256; ++colour) value[alpha * 256 + colour] = Premultiplied(colour, alpha);
    }
};

// Runs adjust(first_pixel, count) over every pixel of the image in row bands, in place.
template <class Adjust_Pixels>
bool Adjust_In_Place(TargaImage& image, const Adjust_Pixels& adjust) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return true;
    if (!image.Own_Pixels()) return false;
    const size_t width = static_cast<size_t>(image.width);
    unsigned char* const pixels = image.pixels;
    For_Row_Bands(image.width, image.height, [&](size_t first_row, size_t end_row) {
        adjust(pixels + first_row * width * 4, (end_row - first_row) * width);
    });
    return !Cancel_Requested();
}

}  // namespace

Colour_Curve Brightness_Curve(int amount) {
    Colour_Curve curve;
    for (int s = 0; s < 256; ++s) curve.value[s] = Round_Colour(static_cast<double>(s + amount));
    return curve;
}

Colour_Curve Contrast_Curve(double factor) {
    Colour_Curve curve;
    for (int s = 0; s < 256; ++s) curve.value[s] = Round_Colour((s - 127.5) * factor + 127.5);
    return curve;
}

Colour_Curve Gamma_Curve(double gamma) {
    Colour_Curve curve;
    const double exponent = 1.0 / gamma;
    for (int s = 0; s < 256; ++s) curve.value[s] = Round_Colour(255.0 * std::pow(s / 255.0, exponent));
    return curve;
}

Colour_Curve Levels_Curve(int black, int white, double gamma) {
    Colour_Curve curve;
    const double exponent = 1.0 / gamma;
    const double span = static_cast<double>(white - black);
    for (int s = 0; s < 256; ++s) {
        const int clamped = std::min(std::max(s, black), white);
        curve.value[s] = Round_Colour(255.0 * std::pow((clamped - black) / span, exponent));
    }
    return curve;
}

Colour_Curve Invert_Curve() {
    Colour_Curve curve;
    for (int s = 0; s < 256; ++s) curve.value[s] = static_cast<unsigned char>(255 - s);
    return curve;
}

bool Apply_Colour_Curve(TargaImage& image, const Colour_Curve& curve) {
    std::unique_ptr<Stored_Curve_Table> table(new (std::nothrow) Stored_Curve_Table(curve));
    if (table == nullptr) return Report_Out_Of_Memory();
    const unsigned char* const stored = table->value;
    return Adjust_In_Place(image, [stored](unsigned char* pixels, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            unsigned char* const p = pixels + i * 4;
            const unsigned char* const row = stored + p[3] * 256;
            p[0] = row[p[0]];
            p[1] = row[p[1]];
            p[2] = row[p[2]];
        }
    });
}

bool Adjust_Brightness(TargaImage& image, int amount) { return Apply_Colour_Curve(image, Brightness_Curve(amount)); }

bool Adjust_Contrast(TargaImage& image, double factor) { return Apply_Colour_Curve(image, Contrast_Curve(factor)); }

bool Adjust_Gamma(TargaImage& image, double gamma) { return Apply_Colour_Curve(image, Gamma_Curve(gamma)); }

bool Adjust_Levels(TargaImage& image, int black, int white, double gamma) {
    return Apply_Colour_Curve(image, Levels_Curve(black, white, gamma));
}

bool Invert_Colours(TargaImage& image) { return Apply_Colour_Curve(image, Invert_Curve()); }

void Saturate_Span_Plain(unsigned char* pixels, size_t count, const Saturation_Plan& plan) {
    const double factor = plan.factor;
    for (size_t i = 0; i < count; ++i) {
        unsigned char* const p = pixels + i * 4;
        const int alpha = p[3];
        if (alpha == 0) continue;
        const unsigned char* const to_straight = plan.straight + alpha * 256;
        const int r = to_straight[p[0]], g = to_straight[p[1]], b = to_straight[p[2]];
        const double luma = plan.red_share[r] + plan.green_share[g] + plan.blue_share[b];
        const unsigned char* const to_stored = plan.stored + alpha * 256;
        p[0] = to_stored[Round_Colour(luma + factor * (r - luma))];
        p[1] = to_stored[Round_Colour(luma + factor * (g - luma))];
        p[2] = to_stored[Round_Colour(luma + factor * (b - luma))];
    }
}

void Add_Adjust_Kernels_Plain(EngineKernels& table) { table.saturate_span = Saturate_Span_Plain; }

bool Adjust_Saturation(TargaImage& image, double factor) {
    std::unique_ptr<Premultiply_Table> premultiply(new (std::nothrow) Premultiply_Table());
    if (premultiply == nullptr) return Report_Out_Of_Memory();
    Saturation_Plan plan;
    plan.factor = factor;
    plan.straight = Straight_Colour_Table();
    plan.stored = premultiply->value;
    // Each product of a weight and a byte, made once: the same doubles the sum would form.
    for (int s = 0; s < 256; ++s) {
        plan.red_share[s] = 0.299 * s;
        plan.green_share[s] = 0.587 * s;
        plan.blue_share[s] = 0.114 * s;
    }
    const SaturateSpan saturate = Kernels().saturate_span;
    return Adjust_In_Place(image, [&](unsigned char* pixels, size_t count) { saturate(pixels, count, plan); });
}

namespace {

const int c_rangeRun = 16;

bool Opaque_Run(const unsigned char* run) {
    unsigned char all = 255;
    for (int j = 3; j < c_rangeRun * 4; j += 4) all &= run[j];
    return all == 255;
}

}  // namespace

bool Colour_Range(const TargaImage& image, int& lowest, int& highest) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return false;
    const size_t width = static_cast<size_t>(image.width);
    const size_t rows = static_cast<size_t>(image.height);
    const int chunks = Chunk_Count(rows, Min_Rows_Per_Chunk(image.width));
    // Each chunk's own range; the least and the most of them do not depend on the split.
    std::vector<int> low(chunks, 256), high(chunks, -1);
    const unsigned char* const pixels = image.pixels;
    const unsigned char* const straight = Straight_Colour_Table();
    Begin_Pass(rows);
    const size_t step = Rows_Per_Progress_Step(image.width);
    Parallel_For_Chunks(rows, chunks, [&](int chunk, size_t first_row, size_t end_row) {
        int least = 256, most = -1;
        For_Row_Steps(first_row, end_row, step, [&](size_t first, size_t end) {
            const unsigned char* const from = pixels + first * width * 4;
            const size_t count = (end - first) * width;
            // One pixel through its alpha's row of the straightening table.
            auto add_pixels = [&](const unsigned char* first_pixel, size_t n) {
                for (size_t i = 0; i < n; ++i) {
                    const unsigned char* const p = first_pixel + i * 4;
                    if (p[3] == 0) continue;
                    const unsigned char* const to_straight = straight + p[3] * 256;
                    for (int c = 0; c < 3; ++c) {
                        const int s = to_straight[p[c]];
                        least = std::min(least, s);
                        most = std::max(most, s);
                    }
                }
            };
            // Runs of opaque pixels (most of a photo) are their own straight colour: the least
            // and most byte of the run, with the alphas (255) kept out of the most.
            size_t i = 0;
            for (; i + c_rangeRun <= count; i += c_rangeRun) {
                const unsigned char* const run = from + i * 4;
                if (!Opaque_Run(run)) {
                    add_pixels(run, c_rangeRun);
                    continue;
                }
                unsigned char run_least = 255, run_most = 0;
                for (int j = 0; j < c_rangeRun * 4; ++j) {
                    run_least = std::min(run_least, run[j]);
                    run_most = std::max(run_most, static_cast<unsigned char>(j % 4 == 3 ? 0 : run[j]));
                }
                least = std::min(least, int(run_least));
                most = std::max(most, int(run_most));
            }
            add_pixels(from + i * 4, count - i);
        });
        low[chunk] = least;
        high[chunk] = most;
    });
    lowest = *std::min_element(low.begin(), low.end());
    highest = *std::max_element(high.begin(), high.end());
    return highest >= 0;
}

bool Auto_Level(TargaImage& image) {
    Plan_Passes(2);  // the range, then the stretch
    int lowest = 0, highest = 0;
    const bool visible = Colour_Range(image, lowest, highest);
    if (Cancel_Requested()) return false;
    if (!visible || lowest == highest) return true;
    return Adjust_Levels(image, lowest, highest, 1.0);
}
