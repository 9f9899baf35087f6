// The nearest-palette search shared by the quantizers: per colour cell the few entries that
// can be nearest, and the mapping of every pixel to its nearest entry.
#include "Palette.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "Parallel.h"

namespace {

// Channel differences here lie within 255, so a squared distance over three channels stays at most
// 195075 and fits an int.
inline int Square(int v) { return v * v; }

// Distance from v to the interval [lo, hi] (0 inside).
inline int Gap(int v, int lo, int hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0); }

// Distance from v to the farther end of [lo, hi].
inline int Reach(int v, int lo, int hi) {
    // Example: v 20 against [8, 15] gives to_lo 12 and to_hi 5, so the reach is 12.
    const int to_lo = v > lo ? v - lo : lo - v;
    const int to_hi = v > hi ? v - hi : hi - v;
    return to_lo > to_hi ? to_lo : to_hi;
}

}  // namespace

// Entry alpha * 256 + byte holds the red value RGBA_To_RGB yields for a pixel with that red byte
// and that alpha; Map_To_Palette looks up all three channels in it.
const unsigned char* Straight_Colour_Table() {
    struct Table {
        unsigned char value[256 * 256];
        Table() {
            TargaImage converter;
            for (int alpha = 0; alpha < 256; ++alpha)
                for (int byte = 0; byte < 256; ++byte) {
                    unsigned char pixel[4] = {static_cast<unsigned char>(byte), 0, 0,
                                              static_cast<unsigned char>(alpha)};
                    unsigned char rgb[3];
                    converter.RGBA_To_RGB(pixel, rgb);
                    value[alpha * 256 + byte] = rgb[RED];
                }
        }
    };
    static const Table table;  // built once, thread-safe
    return table.value;
}

Palette_Search::Palette_Search()
    : count_(0), storage_(nullptr), slot_of_cell_(nullptr), list_length_(nullptr), lists_(nullptr) {}

Palette_Search::~Palette_Search() { std::free(storage_); }

// Any earlier lists are dropped first; on bad input count_ stays 0, and with no used cells
// slot_of_cell_ stays null, so Nearest falls back to the full scan.
bool Palette_Search::Prepare(const unsigned char* palette, int count, const unsigned char* used_cells) {
    std::free(storage_);
    storage_ = nullptr;
    slot_of_cell_ = nullptr;
    count_ = 0;
    if (palette == nullptr || count < 1 || count > c_maxPaletteSize) return false;
    count_ = count;
    for (int k = 0; k < count; ++k) {
        red_[k] = palette[k * 3 + RED];
        green_[k] = palette[k * 3 + GREEN];
        blue_[k] = palette[k * 3 + BLUE];
    }
    size_t lists = 0;
    for (int cell = 0; cell < c_colourCells; ++cell)
        if (used_cells != nullptr && used_cells[cell] != 0) ++lists;
    if (lists == 0) return true;  // every look-up scans the whole palette

    // One block holds a slot index for every cell, a length for each used cell, and a list of
    // count bytes for each used cell, enough for a list that keeps every entry.
    const size_t slot_bytes = c_colourCells * sizeof(int32_t);
    const size_t length_bytes = lists * sizeof(uint16_t);
    // Only the part of the list area that the candidates fill is ever touched.
    storage_ = std::malloc(slot_bytes + length_bytes + lists * static_cast<size_t>(count));
    if (storage_ == nullptr) return false;
    slot_of_cell_ = static_cast<int32_t*>(storage_);
    list_length_ = reinterpret_cast<uint16_t*>(static_cast<unsigned char*>(storage_) + slot_bytes);
    lists_ = static_cast<unsigned char*>(storage_) + slot_bytes + length_bytes;
    // Used cells get slots 0, 1, 2 and so on in cell order; unused cells get -1.
    int32_t next = 0;
    for (int cell = 0; cell < c_colourCells; ++cell)
        slot_of_cell_[cell] = used_cells[cell] != 0 ? next++ : -1;

    // Each cell writes only its own slot's list and length, so chunks of cells can be filled
    // concurrently.
    Parallel_For(c_colourCells, 1024, [this](int, size_t begin, size_t end) {
        for (size_t cell = begin; cell < end; ++cell) {
            const int32_t slot = slot_of_cell_[cell];
            if (slot >= 0)
                Collect_Candidates(static_cast<int>(cell), lists_ + static_cast<size_t>(slot) * count_,
                                   list_length_[slot]);
        }
    });
    return true;
}

void Palette_Search::Collect_Candidates(int cell, unsigned char* list, uint16_t& length) const {
    // The index packs five bits per channel, and each cell spans eight values per channel; cell
    // 1057 (1 * 1024 + 1 * 32 + 1) covers 8 to 15 in red, green and blue.
    const int r_lo = (cell >> 10) << 3, g_lo = ((cell >> 5) & 31) << 3, b_lo = (cell & 31) << 3;
    const int r_hi = r_lo + 7, g_hi = g_lo + 7, b_hi = b_lo + 7;
    // No colour of the cell is farther than `bound` from its nearest entry.
    int bound = INT_MAX;
    // bound is the least, over all entries, of the squared distance to the cell's farthest corner.
    for (int k = 0; k < count_; ++k) {
        const int farthest = Square(Reach(red_[k], r_lo, r_hi)) + Square(Reach(green_[k], g_lo, g_hi)) +
                             Square(Reach(blue_[k], b_lo, b_hi));
        if (farthest < bound) bound = farthest;
    }
    int kept = 0;
    // An entry is kept when the cell's closest point is within bound. Every entry that is nearest
    // for some colour of the cell is within bound of it and so is kept, ties included. The entry
    // that sets bound is always kept, so no list is empty.
    for (int k = 0; k < count_; ++k) {
        const int nearest = Square(Gap(red_[k], r_lo, r_hi)) + Square(Gap(green_[k], g_lo, g_hi)) +
                            Square(Gap(blue_[k], b_lo, b_hi));
        if (nearest <= bound) list[kept++] = static_cast<unsigned char>(k);
    }
    length = static_cast<uint16_t>(kept);
}

// Strict < keeps the lowest index among equal distances; with count_ 0 the result is 0.
int Palette_Search::Nearest_In_All(int r, int g, int b) const {
    int best = 0, best_distance = INT_MAX;
    for (int k = 0; k < count_; ++k) {
        const int distance = Square(r - red_[k]) + Square(g - green_[k]) + Square(b - blue_[k]);
        if (distance < best_distance) {
            best_distance = distance;
            best = k;
        }
    }
    return best;
}

// Lists hold entries in ascending order and every possible nearest entry, so with strict < this
// returns the same index as Nearest_In_All.
int Palette_Search::Nearest(int r, int g, int b) const {
    const int32_t slot = slot_of_cell_ != nullptr ? slot_of_cell_[Colour_Cell(r, g, b)] : -1;
    if (slot < 0) return Nearest_In_All(r, g, b);
    const unsigned char* list = lists_ + static_cast<size_t>(slot) * count_;
    const int length = list_length_[slot];
    int best = list[0];
    int best_distance = Square(r - red_[best]) + Square(g - green_[best]) + Square(b - blue_[best]);
    for (int j = 1; j < length; ++j) {
        const int k = list[j];
        const int distance = Square(r - red_[k]) + Square(g - green_[k]) + Square(b - blue_[k]);
        if (distance < best_distance) {
            best_distance = distance;
            best = k;
        }
    }
    return best;
}

void Map_To_Palette(TargaImage& image, const Palette_Search& search, const unsigned char* palette) {
    // A search whose Size is 0 leaves the image as it is.
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 || search.Size() == 0) return;
    const unsigned char* straight = Straight_Colour_Table();
    const size_t row_bytes = static_cast<size_t>(image.width) * 4;
    // Rows are split into chunks, and each chunk writes only its own rows.
    Parallel_For(image.height, Min_Rows_Per_Chunk(image.width), [&](int, size_t first, size_t end) {
        unsigned char* p = image.pixels + first * row_bytes;
        unsigned char* const stop = image.pixels + end * row_bytes;
        // Neighbouring pixels often repeat: reuse the last answer for an identical pixel.
        uint32_t last_in = 0, last_out = 0;
        bool have_last = false;
        for (; p < stop; p += 4) {
            uint32_t in;
            std::memcpy(&in, p, 4);
            // The cache compares all four bytes, so the same colour with a different alpha is
            // looked up again.
            if (!have_last || in != last_in) {
                // Example: palette red 200 at alpha 128 is stored as 200 * 128 / 255 = 100.
                const unsigned alpha = p[3];
                const unsigned char* row = straight + alpha * 256;
                const unsigned char* colour = palette + 3 * search.Nearest(row[p[RED]], row[p[GREEN]], row[p[BLUE]]);
                // floor(c * alpha / 255), as RGB_To_RGBA stores it; alpha 0 gives 0.
                const unsigned char out[4] = {static_cast<unsigned char>(colour[RED] * alpha / 255),
                                              static_cast<unsigned char>(colour[GREEN] * alpha / 255),
                                              static_cast<unsigned char>(colour[BLUE] * alpha / 255),
                                              static_cast<unsigned char>(alpha)};
                std::memcpy(&last_out, out, 4);
                last_in = in;
                have_last = true;
            }
            // A repeated pixel gets the previous result without another search.
            std::memcpy(p, &last_out, 4);
        }
    });
}
