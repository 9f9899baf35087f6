// The comparison of two pictures: squared differences summed exactly in 64-bit integers, per
// worker and then together, and the one line that reports them.
#include "ops/Compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "image/TargaImage.h"
#include "system/Messages.h"
#include "system/Parallel.h"
#include "system/Progress.h"

// Each chunk of rows sums into its own entry of parts, so no two workers write the same
// Comparison. Only a's width and height are read, so b must have the same size, which Compare
// checks first.
Comparison Compare_Pixels(const TargaImage& a, const TargaImage& b) {
    Comparison total;
    // A missing or empty picture gives all zeros, pixels included. Comparison_Line then prints
    // "inf" and never divides by a count of 0.
    if (a.pixels == nullptr || b.pixels == nullptr || a.width <= 0 || a.height <= 0) return total;
    const size_t width = static_cast<size_t>(a.width);
    const size_t rows = static_cast<size_t>(a.height);
    total.pixels = width * rows;
    const int chunks = Chunk_Count(rows, Min_Rows_Per_Chunk(a.width));
    std::vector<Comparison> parts(chunks);
    const unsigned char* const first = a.pixels;
    const unsigned char* const second = b.pixels;
    Begin_Pass(rows);
    const size_t step = Rows_Per_Progress_Step(a.width);
    Parallel_For_Chunks(rows, chunks, [&](int chunk, size_t first_row, size_t end_row) {
        Comparison& part = parts[chunk];
        For_Row_Steps(first_row, end_row, step, [&](size_t from, size_t end) {
            const size_t count = (end - from) * width;
            const unsigned char* const p = first + from * width * 4;
            const unsigned char* const q = second + from * width * 4;
            // A block's squares stay below 2^32 (4096 pixels of 4 * 255^2): summed in 32 bits,
            // which vectorises, and handed on in 64.
            const size_t block = 4096;
            // Pixels are taken in blocks of at most 4096, so a block's 32-bit total of squares
            // cannot overflow before it is added to the 64-bit sum.
            for (size_t start = 0; start < count; start += block) {
                const size_t stop = std::min(count, start + block);
                uint32_t squares = 0;
                int most = 0;
                uint32_t differing = 0;
                for (size_t i = start; i < stop; ++i) {
                    // The four differences are ORed together, and an OR of ints is 0 only when
                    // every one is 0. For example, differences of 0, 0, -3 and 0 give any = -3,
                    // which counts one differing pixel.
                    int any = 0;
                    for (int c = 0; c < 4; ++c) {
                        const int d = p[i * 4 + c] - q[i * 4 + c];
                        const int magnitude = d < 0 ? -d : d;
                        squares += static_cast<uint32_t>(d * d);
                        most = most > magnitude ? most : magnitude;
                        any |= d;
                    }
                    differing += any != 0;
                }
                part.squared_sum += squares;
                part.max_difference = std::max(part.max_difference, most);
                part.differing += differing;
            }
        });
    });
    // The parts can be merged in any order, because integer addition and the maximum give the same
    // result whichever order is used.
    for (const Comparison& part : parts) {
        total.squared_sum += part.squared_sum;
        total.max_difference = std::max(total.max_difference, part.max_difference);
        total.differing += part.differing;
    }
    return total;
}

std::string Comparison_Line(const Comparison& comparison) {
    std::string psnr = "inf";
    if (comparison.squared_sum != 0) {
        // For example, squared_sum 400 over 1 pixel gives an MSE of 100, and 10 log10(65025 / 100)
        // prints as "28.13".
        const double mse = static_cast<double>(comparison.squared_sum) / (4.0 * static_cast<double>(comparison.pixels));
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", 10.0 * std::log10(255.0 * 255.0 / mse));
        psnr = text;
    }
    char line[200];
    std::snprintf(line, sizeof line, "PSNR: %s dB, max difference: %d, differing pixels: %llu of %llu", psnr.c_str(),
                  comparison.max_difference, static_cast<unsigned long long>(comparison.differing),
                  static_cast<unsigned long long>(comparison.pixels));
    return line;
}

bool Compare(const TargaImage& image, const TargaImage& other) {
    if (image.width != other.width || image.height != other.height) {
        Report_Error("Compare: Images not the same size");
        return false;
    }
    const Comparison comparison = Compare_Pixels(image, other);
    // A pass that was cancelled part-way may hold partial sums, so nothing is reported for it.
    if (Cancel_Requested()) return false;
    Report(Message_Kind::Note, Comparison_Line(comparison));
    return true;
}
