// Colour reduction by quantization: grayscale, the uniform palette, and the populosity and
// median-cut palettes, each pixel then mapped to its nearest palette colour.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ops/ColourReduction.h"
#include "ops/Palette.h"
#include "system/MemoryBudget.h"
#include "system/Parallel.h"
#include "image/TargaImage.h"

unsigned char* median_rgb = nullptr;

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

// How many pixels of a box have each value, per channel.
struct Channel_Counts {
    uint64_t count[3][256];
};

// Colours packed one pixel to a word: red in bits 0-7, green 8-15, blue 16-23.
struct Packed_Colour {
    int operator()(uint32_t colour, int channel) const { return (colour >> (8 * channel)) & 255; }
};

// Pixel numbers whose colours are read through median_rgb.
struct Indexed_Colour {
    int operator()(int pixel, int channel) const { return median_rgb[static_cast<size_t>(pixel) * 3 + channel]; }
};

// The median cut over a box of elements (packed colours or pixel numbers).  Where a box is
// divided depends only on the chosen channel's values: the sorted box is cut at the change of
// value nearest its middle position, so all that is needed is that channel's histogram, and
// the two parts are exactly the elements below and from a split value, which a partition in
// place collects.  Means and ranges do not depend on order, so neither does the palette.
template <class Element, class Colour_Of>
class Median_Cut {
public:
    Median_Cut(unsigned char* palette, int& num_colors) : palette_(palette), num_colors_(num_colors) {}

    // Splits the box depth levels deep, lower part first, appending the mean of every final
    // box.  counts is the box's histogram; it is used up.
    // A cancelled command stops cutting: its palette is dropped.
    void Split(Element* box, size_t size, int depth, Channel_Counts& counts) {
        Channel_Counts lower;
        size_t lower_size = 0;
        if (Cancel_Requested() || !Divide(box, size, depth, counts, lower, lower_size)) return;
        Count_Done(size);
        Split(box, lower_size, depth - 1, lower);
        Split(box + lower_size, size - lower_size, depth - 1, counts);
    }

    // One step: a box at depth 0 or of one colour gets its mean appended (false).  Otherwise
    // it is divided in place (true): its first lower_size elements form the lower part, whose
    // histogram goes to lower, and counts becomes the upper part's histogram.
    bool Divide(Element* box, size_t size, int depth, Channel_Counts& counts, Channel_Counts& lower,
                size_t& lower_size) {
        if (size == 0) return false;
        if (depth <= 0) {
            Append_Mean(counts, size);
            return false;
        }
        // Red first; green, then blue, replace it only with a strictly wider range.
        int channel = 0, widest = Range_Of(counts.count[0]);
        for (int c = 1; c < 3; ++c) {
            const int range = Range_Of(counts.count[c]);
            if (range > widest) {
                widest = range;
                channel = c;
            }
        }
        if (widest <= 0) {
            Append_Mean(counts, size);
            return false;
        }
        const int split_value = Split_Value(counts.count[channel], size);
        std::memset(&lower, 0, sizeof lower);
        lower_size = Partition(box, size, channel, split_value, lower);
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) counts.count[c][v] -= lower.count[c][v];
        return true;
    }

private:
    static int Range_Of(const uint64_t* histogram) {
        int low = 0, high = 255;
        while (low < 255 && histogram[low] == 0) ++low;
        while (high > 0 && histogram[high] == 0) --high;
        return high - low;
    }

    // The least value of the upper part.  The sorted box holds value m at position size / 2,
    // in the run [first, end).  The box is cut at the nearer end of that run (first when the
    // distances tie), never at position 0 or size.
    static int Split_Value(const uint64_t* histogram, size_t size) {
        const size_t mid = size / 2;
        size_t first = 0;
        int m = 0;
        while (first + histogram[m] <= mid) first += histogram[m++];
        const size_t end = first + histogram[m];
        const bool below_exists = first > 0, above_exists = end < size;
        if (below_exists && (!above_exists || mid - first <= end - mid - 1)) return m;
        return m + 1;
    }

    size_t Partition(Element* box, size_t size, int channel, int split_value, Channel_Counts& lower) const {
        const Colour_Of colour;
        size_t i = 0, j = size;
        for (;;) {
            while (i < j && colour(box[i], channel) < split_value) Count(box[i++], lower);
            while (i < j && colour(box[j - 1], channel) >= split_value) --j;
            if (i == j) return i;
            std::swap(box[i], box[j - 1]);
            Count(box[i++], lower);
            --j;
        }
    }

    static void Count(Element element, Channel_Counts& counts) {
        const Colour_Of colour;
        ++counts.count[0][colour(element, 0)];
        ++counts.count[1][colour(element, 1)];
        ++counts.count[2][colour(element, 2)];
    }

    // Each channel's mean, floor(sum / size) in double; the sums are exact integers.
    void Append_Mean(const Channel_Counts& counts, size_t size) {
        unsigned char* entry = palette_ + static_cast<size_t>(num_colors_) * 3;
        for (int c = 0; c < 3; ++c) {
            uint64_t sum = 0;
            for (int v = 0; v < 256; ++v) sum += counts.count[c][v] * static_cast<uint64_t>(v);
            const double mean = std::floor(static_cast<double>(sum) / static_cast<double>(size));
            entry[c] = static_cast<unsigned char>(std::min(255.0, std::max(0.0, mean)));
        }
        ++num_colors_;
    }

    unsigned char* palette_;
    int& num_colors_;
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

int Compare_Pixels(const void* a, const void* b, int first, int second, int third) {
    const unsigned char* x = median_rgb + static_cast<size_t>(*static_cast<const int*>(a)) * 3;
    const unsigned char* y = median_rgb + static_cast<size_t>(*static_cast<const int*>(b)) * 3;
    for (int channel : {first, second, third}) {
        if (x[channel] < y[channel]) return -1;
        if (x[channel] > y[channel]) return 1;
    }
    return 0;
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

int Range(int channel, int* box, int box_size) {
    if (channel < RED || channel > BLUE || median_rgb == nullptr || box == nullptr) return 0;
    int largest = 0, smallest = 255;
    for (int i = 0; i < box_size; ++i) {
        const int value = median_rgb[static_cast<size_t>(box[i]) * 3 + channel];
        largest = std::max(largest, value);
        smallest = std::min(smallest, value);
    }
    return largest - smallest;
}

int Comp_Red_Func(const void* a, const void* b) { return Compare_Pixels(a, b, RED, GREEN, BLUE); }
int Comp_Green_Func(const void* a, const void* b) { return Compare_Pixels(a, b, GREEN, RED, BLUE); }
int Comp_Blue_Func(const void* a, const void* b) { return Compare_Pixels(a, b, BLUE, GREEN, RED); }

void KD_Set_Pixels(int* box, int box_size, unsigned char* palette, int& num_colors) {
    if (box == nullptr || box_size <= 0 || palette == nullptr || median_rgb == nullptr) return;
    double sums[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < box_size; ++i)
        for (int c = 0; c < 3; ++c) sums[c] += median_rgb[static_cast<size_t>(box[i]) * 3 + c];
    for (int c = 0; c < 3; ++c) {
        const double mean = std::floor(sums[c] / box_size);
        palette[num_colors * 3 + c] = static_cast<unsigned char>(std::min(255.0, std::max(0.0, mean)));
    }
    ++num_colors;
}

void KD_Split(int* box, int box_size, int depth, unsigned char* palette, int& num_colors) {
    if (box == nullptr || box_size <= 0 || palette == nullptr || median_rgb == nullptr) return;
    Channel_Counts counts;
    std::memset(&counts, 0, sizeof counts);
    const Indexed_Colour colour;
    for (int i = 0; i < box_size; ++i)
        for (int c = 0; c < 3; ++c) ++counts.count[c][colour(box[i], c)];
    Median_Cut<int, Indexed_Colour>(palette, num_colors).Split(box, static_cast<size_t>(box_size), depth, counts);
}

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
