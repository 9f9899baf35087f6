// Counting: each worker counts its rows into its own small tables, which are added up at the
// end.  Opaque pixels (most of most pictures) are their own straight colour; the others go
// through the straightening table the view uses.
#include "viewer/Histogram.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/TargaImage.h"
#include "system/Parallel.h"

namespace {

// Two tables a channel, taken by turns: two pixels in a row of the same colour would
// otherwise wait on each other's count.
struct Chunk_Counts {
    uint32_t red[2][c_histogramBins];
    uint32_t green[2][c_histogramBins];
    uint32_t blue[2][c_histogramBins];
    uint32_t luminance[2][c_histogramBins];
};

void Count_Pixels(const unsigned char* pixels, size_t count, const unsigned char* straight, Chunk_Counts& counts) {
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = pixels + i * 4;
        const unsigned alpha = p[3];
        unsigned r = p[0], g = p[1], b = p[2];
        if (alpha != 255) {
            const unsigned char* row = straight + alpha * 256;
            r = row[r];
            g = row[g];
            b = row[b];
        }
        const size_t turn = i & 1;
        ++counts.red[turn][r];
        ++counts.green[turn][g];
        ++counts.blue[turn][b];
        // Division by a constant is a multiplication here, and keeps to cache what a table of
        // every sum (a quarter of a megabyte) would not.
        ++counts.luminance[turn][Luminance_Of(r, g, b)];
    }
}

void Add(Histogram::Counts& total, const uint32_t (&counts)[2][c_histogramBins]) {
    for (int bin = 0; bin < c_histogramBins; ++bin) total[bin] += uint64_t(counts[0][bin]) + counts[1][bin];
}

}  // namespace

Histogram Count_Histogram(const TargaImage& image) {
    Histogram histogram;
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return histogram;
    const size_t width = static_cast<size_t>(image.width), rows = static_cast<size_t>(image.height);
    const unsigned char* straight = Straight_Colour_Table();
    const int chunks = Chunk_Count(rows, Min_Rows_Per_Chunk(image.width));
    std::vector<Histogram> partial(static_cast<size_t>(chunks));
    Parallel_For_Chunks(rows, chunks, [&](int chunk, size_t first, size_t end) {
        Histogram& mine = partial[static_cast<size_t>(chunk)];
        Chunk_Counts counts;
        // A 32-bit table is added up before 2^31 pixels could overflow it.
        const size_t rowsAtOnce = std::max<size_t>(1, (size_t(1) << 31) / width);
        for (size_t row = first; row < end; row += rowsAtOnce) {
            const size_t stop = end - row > rowsAtOnce ? row + rowsAtOnce : end;
            std::memset(&counts, 0, sizeof counts);
            Count_Pixels(image.pixels + row * width * 4, (stop - row) * width, straight, counts);
            Add(mine.red, counts.red);
            Add(mine.green, counts.green);
            Add(mine.blue, counts.blue);
            Add(mine.luminance, counts.luminance);
        }
    });
    for (const Histogram& part : partial)
        for (int bin = 0; bin < c_histogramBins; ++bin) {
            histogram.red[bin] += part.red[bin];
            histogram.green[bin] += part.green[bin];
            histogram.blue[bin] += part.blue[bin];
            histogram.luminance[bin] += part.luminance[bin];
        }
    histogram.pixels = static_cast<uint64_t>(width) * rows;
    return histogram;
}
