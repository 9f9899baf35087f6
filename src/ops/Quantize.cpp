// Colour reduction by quantization: grayscale, the uniform palette, and the populosity and
// median-cut palettes, each pixel then mapped to its nearest palette colour.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ops/ColourReduction.h"
#include "ops/MedianCut.h"
#include "ops/Palette.h"
#include "system/MemoryBudget.h"
#include "system/Parallel.h"
#include "image/TargaImage.h"

namespace {

const int c_numBuckets = c_colourCells;  // 5 bits a channel
const int c_medianDepth = 8;

// ---- Popularity list --------------------------------------------------------------------

// The list is kept in descending order of counts; a new index goes to the end (overwriting
// the last one when the list is full and its count is at least the last one's) and moves
// forward past strictly smaller counts only, so equal counts keep the order they came in.
template <class Count>
void Most_Common(const Count* freq, int num_freq, int* top, int& num_top) {
    if (num_freq < num_top) num_top = num_freq;
    if (num_top <= 0 || freq == nullptr || top == nullptr) {
        num_top = 0;
        return;
    }
    int size = 1;
    top[0] = 0;
    for (int i = 1; i < num_freq; ++i) {
        const Count count = freq[i];
        if (count < freq[top[size - 1]]) {
            if (size < num_top) top[size++] = i;
            continue;
        }
        int position = size < num_top ? size++ : size - 1;
        top[position] = i;
        while (position > 0 && freq[top[position - 1]] < count) {
            std::swap(top[position - 1], top[position]);
            --position;
        }
    }
}

// ---- Median cut -------------------------------------------------------------------------

// Colours packed one pixel to a word: red in bits 0-7, green 8-15, blue 16-23.
struct Packed_Colour {
    int operator()(uint32_t colour, int channel) const { return (colour >> (8 * channel)) & 255; }
};

// What one thread gathers while packing the colours: the histograms of the whole image and
// the colour cells in use.
struct Packing_Tally {
    Channel_Counts counts;
    unsigned char used_cells[c_colourCells];
};

// The chunks the packing of the colours is cut into.
int Packing_Chunks(const TargaImage& image) { return Chunk_Count(image.height, Min_Rows_Per_Chunk(image.width)); }

// Packs every pixel's straight colour into colours (buffer order) and tallies them.
// tallies holds one tally per chunk of Packing_Chunks(image); the sums end in the first.
void Pack_Colours(const TargaImage& image, uint32_t* colours, Packing_Tally* tallies) {
    const unsigned char* straight = Straight_Colour_Table();
    const size_t width = static_cast<size_t>(image.width);
    const int chunks = Packing_Chunks(image);
    Begin_Pass(static_cast<uint64_t>(image.height));
    const size_t rows_per_step = Rows_Per_Progress_Step(image.width);
    Parallel_For_Chunks(image.height, chunks, [&](int chunk, size_t first, size_t end) {
        Packing_Tally& tally = tallies[chunk];
        For_Row_Steps(first, end, rows_per_step, [&](size_t first_row, size_t end_row) {
            for (size_t i = first_row * width; i < end_row * width; ++i) {
                const unsigned char* p = image.pixels + i * 4;
                const unsigned char* row = straight + p[3] * 256;
                const int r = row[p[RED]], g = row[p[GREEN]], b = row[p[BLUE]];
                colours[i] = static_cast<uint32_t>(r | g << 8 | b << 16);
                ++tally.counts.count[0][r];
                ++tally.counts.count[1][g];
                ++tally.counts.count[2][b];
                tally.used_cells[Colour_Cell(r, g, b)] = 1;
            }
        });
    });
    for (int chunk = 1; chunk < chunks; ++chunk) {
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) tallies[0].counts.count[c][v] += tallies[chunk].counts.count[c][v];
        for (int cell = 0; cell < c_colourCells; ++cell) tallies[0].used_cells[cell] |= tallies[chunk].used_cells[cell];
    }
}

// The median-cut palette of the packed colours (reordered).  The two halves of the first
// division are cut on two threads into palettes of their own, joined lower half first.
void Median_Cut_Palette(uint32_t* colours, size_t n, Channel_Counts& counts, unsigned char* palette,
                        int& num_colors) {
    Channel_Counts lower;
    size_t lower_size = 0;
    Median_Cut<uint32_t, Packed_Colour> root(palette, num_colors);
    if (!root.Divide(colours, n, c_medianDepth, counts, lower, lower_size)) return;
    unsigned char halves[2][c_maxPaletteSize * 3];
    int half_colors[2] = {0, 0};
    Parallel_For(2, 1, [&](int, size_t begin, size_t end) {
        for (size_t half = begin; half < end; ++half) {
            Median_Cut<uint32_t, Packed_Colour> cut(halves[half], half_colors[half]);
            if (half == 0)
                cut.Split(colours, lower_size, c_medianDepth - 1, lower);
            else
                cut.Split(colours + lower_size, n - lower_size, c_medianDepth - 1, counts);
        }
    });
    for (int half = 0; half < 2; ++half) {
        std::memcpy(palette + num_colors * 3, halves[half], static_cast<size_t>(half_colors[half]) * 3);
        num_colors += half_colors[half];
    }
}

}  // namespace

// ---- Grayscale and uniform ---------------------------------------------------------------

bool TargaImage::To_Grayscale() {
    if (Has_No_Pixels(*this)) return true;
    if (!Own_Pixels()) return false;
    // A band of rows is one stretch of pixels.
    For_Row_Bands(width, height, [this](size_t first, size_t end) {
        For_Gray_Spans(pixels + first * Row_Bytes(*this), (end - first) * static_cast<size_t>(width),
                       [](unsigned char* p, const unsigned char* grays, size_t n, size_t) {
                           for (size_t i = 0; i < n; ++i, p += 4) Set_Gray_Pixel(p, grays[i], Alpha_Of_Pixel(p));
                       });
    });
    return true;
}

bool TargaImage::Quant_Uniform() {
    // Top 3 bits of red and green, top 2 of blue, alpha kept: one mask over each pixel's word.
    const unsigned char mask_bytes[4] = {0xE0, 0xE0, 0xC0, 0xFF};
    uint32_t mask;
    std::memcpy(&mask, mask_bytes, 4);
    if (!Own_Pixels()) return false;
    For_Each_Pixel(*this, [mask](unsigned char* p) {
        uint32_t word;
        std::memcpy(&word, p, 4);
        word &= mask;
        std::memcpy(p, &word, 4);
    });
    return true;
}

// ---- Populosity ---------------------------------------------------------------------------

void Find_Most_Common(int* freq, int num_freq, int* top, int& num_top) {
    Most_Common(freq, num_freq, top, num_top);
}

bool TargaImage::Quant_Populosity() {
    if (Has_No_Pixels(*this)) return true;
    // One histogram per thread, summed into the first; counts of straight colours.
    const int chunks = Chunk_Count(height, Min_Rows_Per_Chunk(width));
    uint64_t* counts = static_cast<uint64_t*>(Budget_Calloc(static_cast<size_t>(chunks) * c_numBuckets, sizeof(uint64_t)));
    if (counts == nullptr) return Report_Out_Of_Memory();
    const unsigned char* straight = Straight_Colour_Table();
    const size_t row_bytes = Row_Bytes(*this);
    // Counting the colours, then mapping them.
    Plan_Passes(2);
    Begin_Pass(static_cast<uint64_t>(height));
    const size_t rows_per_step = Rows_Per_Progress_Step(width);
    Parallel_For_Chunks(height, chunks, [&](int chunk, size_t first, size_t end) {
        uint64_t* mine = counts + static_cast<size_t>(chunk) * c_numBuckets;
        For_Row_Steps(first, end, rows_per_step, [&](size_t first_row, size_t end_row) {
            const unsigned char* const stop = pixels + end_row * row_bytes;
            for (const unsigned char* p = pixels + first_row * row_bytes; p < stop; p += 4) {
                const unsigned char* row = straight + p[3] * 256;
                ++mine[Colour_Cell(row[p[RED]], row[p[GREEN]], row[p[BLUE]])];
            }
        });
    });
    if (Cancel_Requested()) {
        std::free(counts);
        return false;
    }
    for (int chunk = 1; chunk < chunks; ++chunk)
        for (int bucket = 0; bucket < c_numBuckets; ++bucket) counts[bucket] += counts[static_cast<size_t>(chunk) * c_numBuckets + bucket];

    int top[c_maxPaletteSize];
    int num_top = c_maxPaletteSize;
    Most_Common(counts, c_numBuckets, top, num_top);
    // Each chosen bucket's colour is the lower corner of its cube.
    unsigned char palette[c_maxPaletteSize * 3];
    for (int k = 0; k < num_top; ++k) {
        palette[k * 3 + RED] = static_cast<unsigned char>((top[k] >> 10) * 8);
        palette[k * 3 + GREEN] = static_cast<unsigned char>(((top[k] >> 5) & 31) * 8);
        palette[k * 3 + BLUE] = static_cast<unsigned char>((top[k] & 31) * 8);
    }
    unsigned char used_cells[c_colourCells];
    for (int bucket = 0; bucket < c_numBuckets; ++bucket) used_cells[bucket] = counts[bucket] != 0;
    std::free(counts);

    Palette_Search search;
    if (!search.Prepare(palette, num_top, used_cells)) return Report_Out_Of_Memory();
    if (!Own_Pixels()) return false;
    Map_To_Palette(*this, search, palette);
    return true;
}

// ---- Median cut ---------------------------------------------------------------------------

bool TargaImage::Quant_Median() {
    if (Has_No_Pixels(*this)) return true;
    // The cut reorders the pixels' colours packed one to a word (4 bytes a pixel in all, where
    // a colour copy plus a list of pixel numbers would take 7); the mapping afterwards reads
    // the straight colours from the image again.
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint32_t* colours = static_cast<uint32_t*>(Budget_Malloc(n * sizeof(uint32_t)));
    Packing_Tally* tallies = static_cast<Packing_Tally*>(Budget_Calloc(Packing_Chunks(*this), sizeof(Packing_Tally)));
    if (colours == nullptr || tallies == nullptr) {
        std::free(colours);
        std::free(tallies);
        return Report_Out_Of_Memory();
    }
    // Packing, cutting and mapping.
    Plan_Passes(3);
    Pack_Colours(*this, colours, tallies);
    unsigned char palette[c_maxPaletteSize * 3];
    int num_colors = 0;
    if (!Cancel_Requested()) {
        // Each level of the cut goes through at most every colour once.
        Begin_Pass(static_cast<uint64_t>(n) * c_medianDepth);
        Median_Cut_Palette(colours, n, tallies[0].counts, palette, num_colors);
    }
    std::free(colours);
    if (Cancel_Requested()) {
        std::free(tallies);
        return false;
    }

    Palette_Search search;
    const bool prepared = search.Prepare(palette, num_colors, tallies[0].used_cells);
    std::free(tallies);
    if (!prepared) return Report_Out_Of_Memory();
    if (!Own_Pixels()) return false;
    Map_To_Palette(*this, search, palette);
    return true;
}
