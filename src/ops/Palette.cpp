// The nearest-palette search shared by the quantizers: per colour cell the few entries that
// can be nearest, and the mapping of every pixel to its nearest entry.
#include "ops/Palette.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "system/MemoryBudget.h"
#include "system/Parallel.h"

namespace {

// Channel differences are at most 255, so a sum of three squares (at most 195075) fits in an int.
inline int Square(int v) { return v * v; }

// Distance from v to the interval [lo, hi] (0 inside).
inline int Gap(int v, int lo, int hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0); }

// Distance from v to the farther end of [lo, hi].
inline int Reach(int v, int lo, int hi) {
    // Example: v 10 on [8, 11] gives 2 to lo and 1 to hi, so 2.
    const int to_lo = v > lo ? v - lo : lo - v;
    const int to_hi = v > hi ? v - hi : hi - v;
    return to_lo > to_hi ? to_lo : to_hi;
}

}  // namespace

Palette_Search::Palette_Search() : count_(0), list_start_(nullptr), list_length_(nullptr), lists_(nullptr) {}

Palette_Search::~Palette_Search() { Release(); }

// free does nothing with null, and the pointers are reset, so calling Release again, as the
// destructor does, is harmless; count_ and the palette arrays are left to the caller.
void Palette_Search::Release() {
    std::free(list_start_);
    std::free(list_length_);
    std::free(lists_);
    list_start_ = nullptr;
    list_length_ = nullptr;
    lists_ = nullptr;
}

bool Palette_Search::Prepare(const unsigned char* palette, int count, const unsigned char* used_cells) {
    Release();
    count_ = 0;
    // count_ is zeroed first, so a failed Prepare leaves Size 0, which Map_To_Palette treats as
    // nothing to do.
    if (palette == nullptr || count < 1 || count > c_maxPaletteSize) return false;
    for (int k = 0; k < count; ++k) {
        red_[k] = palette[k * 3 + RED];
        green_[k] = palette[k * 3 + GREEN];
        blue_[k] = palette[k * 3 + BLUE];
    }
    count_ = count;
    // Without used_cells, no lists are built and every lookup scans the whole palette.
    if (used_cells == nullptr || Build_Lists(used_cells)) return true;
    Release();
    count_ = 0;
    return false;
}

namespace {

// Candidate lists made by one thread, one after another, for the colour cells [first, end).
struct List_Block {
    unsigned char* bytes;
    size_t size;
    size_t capacity;
    size_t first, end;
    bool failed;
};

// Capacity starts at 4096 and doubles, while a list is at most 256 bytes, so one growth always
// makes room; on a failed realloc the old bytes stay in block.bytes and are freed later.
bool Append(List_Block& block, const unsigned char* list, int length) {
    if (block.size + length > block.capacity) {
        const size_t capacity = std::max<size_t>(4096, block.capacity * 2);
        unsigned char* grown = static_cast<unsigned char*>(std::realloc(block.bytes, capacity));
        if (grown == nullptr) return false;
        block.bytes = grown;
        block.capacity = capacity;
    }
    std::memcpy(block.bytes + block.size, list, static_cast<size_t>(length));
    block.size += length;
    return true;
}

// The k-th (0 .. 7) search cell of 4 x 4 x 4 inside a colour cell of 8 x 8 x 8.
int Search_Cell_Within(int colour_cell, int k) {
    // Each 5-bit channel of the colour cell becomes a 6-bit search channel plus one bit of k.
    // Example: colour (200, 100, 50) is cell 25, 12, 6; k 5 (binary 101) gives search cell red 51,
    // green 24, blue 13.
    const int r = (colour_cell >> 10) * 2 + (k >> 2 & 1);
    const int g = ((colour_cell >> 5) & 31) * 2 + (k >> 1 & 1);
    const int b = (colour_cell & 31) * 2 + (k & 1);
    return r << 12 | g << 6 | b;
}

}  // namespace

bool Palette_Search::Build_Lists(const unsigned char* used_cells) {
    // The lengths are zeroed, so the cells of unused colour cells read as length 0 and fall back
    // to the full scan; a start is only read where its length is non-zero.
    list_start_ = static_cast<uint32_t*>(Budget_Malloc(c_searchCells * sizeof(uint32_t)));
    list_length_ = static_cast<uint16_t*>(Budget_Calloc(c_searchCells, sizeof(uint16_t)));
    if (list_start_ == nullptr || list_length_ == nullptr) return false;
    const int chunks = Chunk_Count(c_colourCells, 2048);
    // The brackets value-initialise every block: bytes null, size 0, failed false.
    std::unique_ptr<List_Block[]> blocks(new (std::nothrow) List_Block[chunks]());
    if (blocks == nullptr) return false;
    Parallel_For_Chunks(c_colourCells, chunks, [&](int chunk, size_t first, size_t end) {
        List_Block& block = blocks[chunk];
        block.first = first;
        block.end = end;
        unsigned char list[c_maxPaletteSize];
        for (size_t colour_cell = first; colour_cell < end; ++colour_cell) {
            if (used_cells[colour_cell] == 0) continue;
            for (int k = 0; k < 8; ++k) {
                const int cell = Search_Cell_Within(static_cast<int>(colour_cell), k);
                const int length = Collect_Candidates(cell, list);
                // This chunk stops at its first failure; the others go on, and the failure is
                // gathered below.
                if (!Append(block, list, length)) {
                    block.failed = true;
                    return;
                }
                // The offset is relative to this block's bytes until the join below adds the
                // block's base.
                list_start_[cell] = static_cast<uint32_t>(block.size - length);  // within the block for now
                list_length_[cell] = static_cast<uint16_t>(length);
            }
        }
    });
    // Join the blocks into one area; at most 2^18 lists of 256 entries, so offsets fit 32 bits.
    size_t total = 0;
    bool failed = false;
    for (int chunk = 0; chunk < chunks; ++chunk) {
        const List_Block& block = blocks[chunk];
        total += block.size;
        failed = failed || block.failed;
    }
    // On any failure lists_ stays null and false is returned; at least 1 byte is asked so a total
    // of 0 still succeeds.
    if (!failed) lists_ = static_cast<unsigned char*>(Budget_Malloc(std::max<size_t>(total, 1)));
    size_t base = 0;
    for (int chunk = 0; chunk < chunks; ++chunk) {
        List_Block& block = blocks[chunk];
        // Example: after a first block of 5000 bytes, every start in the second block gets 5000
        // added.
        if (lists_ != nullptr && block.size > 0) {
            std::memcpy(lists_ + base, block.bytes, block.size);
            for (size_t colour_cell = block.first; colour_cell < block.end; ++colour_cell)
                if (used_cells[colour_cell] != 0)
                    for (int k = 0; k < 8; ++k) list_start_[Search_Cell_Within(static_cast<int>(colour_cell), k)] += static_cast<uint32_t>(base);
        }
        base += block.size;
        // Every block's bytes are freed, whether or not the join succeeded.
        std::free(block.bytes);
    }
    return lists_ != nullptr;
}

int Palette_Search::Collect_Candidates(int cell, unsigned char* list) const {
    // A search cell spans 4 values a channel: lo is its index times 4, hi is lo + 3.
    const int r_lo = (cell >> 12) << 2, g_lo = ((cell >> 6) & 63) << 2, b_lo = (cell & 63) << 2;
    const int r_hi = r_lo + 3, g_hi = g_lo + 3, b_hi = b_lo + 3;
    // No colour of the cell is farther than `bound` from its nearest entry.
    int bound = INT_MAX;
    for (int k = 0; k < count_; ++k) {
        // bound is the least, over all entries, of the greatest squared distance from the entry to
        // any corner-most colour of the cell.
        const int farthest = Square(Reach(red_[k], r_lo, r_hi)) + Square(Reach(green_[k], g_lo, g_hi)) +
                             Square(Reach(blue_[k], b_lo, b_hi));
        if (farthest < bound) bound = farthest;
    }
    int kept = 0;
    for (int k = 0; k < count_; ++k) {
        const int nearest = Square(Gap(red_[k], r_lo, r_hi)) + Square(Gap(green_[k], g_lo, g_hi)) +
                            Square(Gap(blue_[k], b_lo, b_hi));
        // An entry whose least distance exceeds bound is farther from every colour of the cell
        // than the entry that set bound, so it can never be nearest. Example: for the cell 0..3 on
        // each channel, entry (0, 0, 0) sets bound 27, and entry (100, 0, 0), at least 97^2 away,
        // is dropped.
        if (nearest <= bound) list[kept++] = static_cast<unsigned char>(k);
    }
    return kept;
}

int Palette_Search::Nearest_In_All(int r, int g, int b) const {
    int best = 0, best_distance = INT_MAX;
    for (int k = 0; k < count_; ++k) {
        const int distance = Square(r - red_[k]) + Square(g - green_[k]) + Square(b - blue_[k]);
        // Strictly nearer only, so ties keep the earlier entry.
        if (distance < best_distance) {
            best_distance = distance;
            best = k;
        }
    }
    return best;
}

int Palette_Search::Nearest(int r, int g, int b) const {
    const int cell = Search_Cell(r, g, b);
    // The lengths are null when Prepare had no used_cells, and zero for cells it did not prepare;
    // both fall back to the full scan.
    const int length = list_length_ != nullptr ? list_length_[cell] : 0;
    if (length == 0) return Nearest_In_All(r, g, b);
    const unsigned char* list = lists_ + list_start_[cell];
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
    // An empty image or an unprepared search leaves the pixels as they are.
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 || search.Size() == 0) return;
    const unsigned char* straight = Straight_Colour_Table();
    const size_t row_bytes = static_cast<size_t>(image.width) * 4;
    For_Row_Bands(image.width, image.height, [&](size_t first, size_t end) {
        unsigned char* p = image.pixels + first * row_bytes;
        unsigned char* const stop = image.pixels + end * row_bytes;
        // Neighbouring pixels often repeat: reuse the last answer for an identical pixel.
        uint32_t last_in = 0, last_out = 0;
        bool have_last = false;
        for (; p < stop; p += 4) {
            uint32_t in;
            // The four bytes are compared as one word, so a pixel matches the cached one only when
            // colour and alpha are both equal.
            std::memcpy(&in, p, 4);
            if (!have_last || in != last_in) {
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
            // The cached result is written for a repeat as well as for a newly computed pixel.
            std::memcpy(p, &last_out, 4);
        }
    });
}
