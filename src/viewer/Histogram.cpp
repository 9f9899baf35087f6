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

// Four tables a channel, taken by turns: in a run of pixels of one value (a flat sky, a
// margin) a count would otherwise wait on the one the pixel before had just stored.  A gap
// after each table keeps the counts of one value in two channels from lying a multiple of
// 4 KiB apart, which the processor takes for one address and waits on as well.
const int c_turns = 4;
const int c_tableEntries = c_histogramBins + 16;
struct Chunk_Counts {
    uint32_t red[c_turns][c_tableEntries];
    uint32_t green[c_turns][c_tableEntries];
    uint32_t blue[c_turns][c_tableEntries];
    uint32_t luminance[c_turns][c_tableEntries];
};

// Luminance_Of's three products, the rounding half with the blue one, looked up rather than
// multiplied: the same sum, divided as it divides.
struct Luminance_Terms {
    uint32_t red[256], green[256], blue[256];
    Luminance_Terms() {
        for (unsigned v = 0; v < 256; ++v) {
            red[v] = 299 * v;
            green[v] = 587 * v;
            blue[v] = 114 * v + 500;
        }
    }
};
const Luminance_Terms c_terms;

// A pixel's red, green and blue in the low three bytes of its word, as they lie in memory.
template <int turn>
inline void Count_Pixel(uint32_t word, Chunk_Counts& counts) {
    const unsigned r = word & 0xFF, g = (word >> 8) & 0xFF, b = (word >> 16) & 0xFF;
    ++counts.red[turn][r];
    ++counts.green[turn][g];
    ++counts.blue[turn][b];
    ++counts.luminance[turn][(c_terms.red[r] + c_terms.green[g] + c_terms.blue[b]) / 1000];
}

inline uint32_t Word_At(const unsigned char* pixel) {
    return uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16 | uint32_t(pixel[3]) << 24;
}

// The straight colour of a pixel that is not opaque, through the table row of its alpha.
inline uint32_t Straight_Word(uint32_t word, const unsigned char* straight) {
    const unsigned alpha = word >> 24;
    if (alpha == 255) return word;
    const unsigned char* row = straight + alpha * 256;
    return uint32_t(row[word & 0xFF]) | uint32_t(row[(word >> 8) & 0xFF]) << 8 | uint32_t(row[(word >> 16) & 0xFF]) << 16;
}

// Four pixels at a time, one to each turn's tables; the straightening table is looked at only
// for a group with a pixel that is not opaque.
void Count_Pixels(const unsigned char* pixels, size_t count, const unsigned char* straight, Chunk_Counts& counts) {
    size_t i = 0;
    for (; i + c_turns <= count; i += c_turns) {
        const unsigned char* p = pixels + i * 4;
        uint32_t w0 = Word_At(p), w1 = Word_At(p + 4), w2 = Word_At(p + 8), w3 = Word_At(p + 12);
        if ((w0 & w1 & w2 & w3) < 0xFF000000u) {
            w0 = Straight_Word(w0, straight);
            w1 = Straight_Word(w1, straight);
            w2 = Straight_Word(w2, straight);
            w3 = Straight_Word(w3, straight);
        }
        Count_Pixel<0>(w0, counts);
        Count_Pixel<1>(w1, counts);
        Count_Pixel<2>(w2, counts);
        Count_Pixel<3>(w3, counts);
    }
    for (; i < count; ++i) Count_Pixel<0>(Straight_Word(Word_At(pixels + i * 4), straight), counts);
}

void Add(Histogram::Counts& total, const uint32_t (&counts)[c_turns][c_tableEntries]) {
    for (int bin = 0; bin < c_histogramBins; ++bin)
        for (int turn = 0; turn < c_turns; ++turn) total[bin] += counts[turn][bin];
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
