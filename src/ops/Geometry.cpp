// Moving pixels without changing them: quarter turns, flipping upside down, mirroring left to
// right and cropping.  Every pixel keeps its four bytes exactly, so these only move memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/TargaImage.h"
#include "ops/QuarterTurns.h"
#include "system/Kernels.h"
#include "system/Messages.h"
#include "system/Parallel.h"
#include "system/Progress.h"

namespace {

// Side of the square tiles a quarter turn copies.  Rows a power of two apart share cache
// sets, so a tile reads few source rows at a time: 16 rows of 64 bytes and 16 output rows of 64
// bytes stay cached whatever the width.
const int c_turnTile = 16;

Pixel* Pixels_At(unsigned char* pixels) { return reinterpret_cast<Pixel*>(pixels); }

// Swaps a[i] with b[n - 1 - i] for every i < n: two runs exchanged end for end.  The runs may
// be parts of one row as long as they do not overlap.
void Swap_Reversed_Plain(unsigned char* a_bytes, unsigned char* b_bytes, size_t n) {
    Pixel* const a = Pixels_At(a_bytes);
    Pixel* const b = Pixels_At(b_bytes);
    for (size_t i = 0; i < n; ++i) {
        const Pixel kept = a[i];
        a[i] = b[n - 1 - i];
        b[n - 1 - i] = kept;
    }
}

void Swap_Reversed(Pixel* a, Pixel* b, size_t n) {
    Kernels().swap_reversed_runs(reinterpret_cast<unsigned char*>(a), reinterpret_cast<unsigned char*>(b), n);
}

// Turns one row round in place.
void Mirror_Row(Pixel* row, int width) {
    const size_t half = static_cast<size_t>(width) / 2;
    Swap_Reversed(row, row + (width - half), half);
}

// Exchanges two rows through a small buffer, a piece at a time.
void Swap_Rows(unsigned char* a, unsigned char* b, size_t bytes) {
    unsigned char kept[4096];
    for (size_t done = 0; done < bytes; done += sizeof kept) {
        const size_t piece = bytes - done < sizeof kept ? bytes - done : sizeof kept;
        std::memcpy(kept, a + done, piece);
        std::memcpy(a + done, b + done, piece);
        std::memcpy(b + done, kept, piece);
    }
}

// One tile of a quarter turn, output rows y0 .. y1 - 1 and columns x0 .. x1 - 1, pixel by pixel.
template <bool c_clockwise>
void Turn_Tile_Plain(const unsigned char* in_bytes, size_t source_width, int source_height, int x0, int x1,
                     size_t y0, size_t y1, unsigned char* out_bytes, size_t out_width) {
    const Pixel* const in = reinterpret_cast<const Pixel*>(in_bytes);
    Pixel* const out = Pixels_At(out_bytes);
    for (size_t y = y0; y < y1; ++y) {
        Pixel* const row = out + y * out_width;
        for (int x = x0; x < x1; ++x) row[x] = *Turn_Source<c_clockwise>(in, source_width, source_height, x, y);
    }
}

// The output of a quarter turn, tile by tile.
template <bool c_clockwise>
void Turn_Quarter_Into(const TargaImage& source, unsigned char* out) {
    const EngineKernels& kernels = Kernels();
    const TurnTile turn_tile = c_clockwise ? kernels.turn_tile_clockwise : kernels.turn_tile_counterclockwise;
    const size_t source_width = static_cast<size_t>(source.width);
    const int source_height = source.height;
    const int out_width = source.height, out_height = source.width;
    For_Row_Bands(out_width, out_height, [&](size_t first_row, size_t end_row) {
        for (size_t y0 = first_row; y0 < end_row; y0 += c_turnTile) {
            const size_t y1 = std::min(end_row, y0 + c_turnTile);
            for (int x0 = 0; x0 < out_width; x0 += c_turnTile)
                turn_tile(source.pixels, source_width, source_height, x0, std::min(out_width, x0 + c_turnTile), y0, y1,
                          out, static_cast<size_t>(out_width));
        }
    });
}

}  // namespace

void Add_Geometry_Kernels_Plain(EngineKernels& table) {
    table.swap_reversed_runs = Swap_Reversed_Plain;
    table.turn_tile_clockwise = Turn_Tile_Plain<true>;
    table.turn_tile_counterclockwise = Turn_Tile_Plain<false>;
}

bool TargaImage::Turn(int degrees) {
    if (degrees != 90 && degrees != 180 && degrees != 270) {
        Report_Error("Invalid turn: 90, 180 or 270 degrees.");
        return false;
    }
    if (pixels == nullptr) return true;
    if (degrees == 180) {
        if (!Own_Pixels()) return false;
        const size_t row_pixels = static_cast<size_t>(width);
        Pixel* const all = Pixels_At(pixels);
        // Row j and row height - 1 - j trade places, each turned round; a middle row turns alone.
        const int pairs = height / 2;
        For_Row_Bands(width, pairs, [&](size_t first_row, size_t end_row) {
            for (size_t j = first_row; j < end_row; ++j)
                Swap_Reversed(all + j * row_pixels, all + (height - 1 - j) * row_pixels, row_pixels);
        });
        if (height % 2 == 1) Mirror_Row(all + static_cast<size_t>(pairs) * row_pixels, width);
        return true;
    }
    unsigned char* buffer = Allocate_Pixels(height, width);
    if (buffer == nullptr) return Report_Out_Of_Memory();
    if (degrees == 90)
        Turn_Quarter_Into<true>(*this, buffer);
    else
        Turn_Quarter_Into<false>(*this, buffer);
    if (Cancel_Requested()) {
        std::free(buffer);
        return false;
    }
    Adopt_Pixels(buffer, height, width);
    return true;
}

bool TargaImage::Flip() {
    if (pixels == nullptr) return true;
    if (!Own_Pixels()) return false;
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    unsigned char* const all = pixels;
    const int rows = height;
    For_Row_Bands(width, height / 2, [&](size_t first_row, size_t end_row) {
        for (size_t j = first_row; j < end_row; ++j)
            Swap_Rows(all + j * row_bytes, all + (rows - 1 - j) * row_bytes, row_bytes);
    });
    return true;
}

bool TargaImage::Mirror() {
    if (pixels == nullptr) return true;
    if (!Own_Pixels()) return false;
    Pixel* const all = Pixels_At(pixels);
    const int row_pixels = width;
    For_Row_Bands(width, height, [&](size_t first_row, size_t end_row) {
        for (size_t j = first_row; j < end_row; ++j) Mirror_Row(all + j * row_pixels, row_pixels);
    });
    return true;
}

bool TargaImage::Crop(int x, int y, int w, int h) {
    // In 64 bits, so that a far corner past the int range still clips.
    const int64_t left = x > 0 ? x : 0, top = y > 0 ? y : 0;
    const int64_t right = std::min<int64_t>(int64_t(x) + w, width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + h, height);
    if (pixels == nullptr || w <= 0 || h <= 0 || right <= left || bottom <= top) {
        Report_Error("Crop: the rectangle holds no pixel of the image.");
        return false;
    }
    const int new_width = static_cast<int>(right - left), new_height = static_cast<int>(bottom - top);
    if (new_width == width && new_height == height) return true;
    unsigned char* buffer = Allocate_Pixels(new_width, new_height);
    if (buffer == nullptr) return Report_Out_Of_Memory();
    const size_t source_row_bytes = static_cast<size_t>(width) * 4;
    const size_t row_bytes = static_cast<size_t>(new_width) * 4;
    const unsigned char* const first =
        pixels + static_cast<size_t>(top) * source_row_bytes + static_cast<size_t>(left) * 4;
    For_Row_Bands(new_width, new_height, [&](size_t first_row, size_t end_row) {
        for (size_t j = first_row; j < end_row; ++j)
            std::memcpy(buffer + j * row_bytes, first + j * source_row_bytes, row_bytes);
    });
    if (Cancel_Requested()) {
        std::free(buffer);
        return false;
    }
    Adopt_Pixels(buffer, new_width, new_height);
    return true;
}
