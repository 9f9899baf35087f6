/*
 * Converts between a file's straight RGBA and the image's premultiplied bytes. Premultiply_Pixels
 * uses the TGA reader's table, so decoded files match loaded TGAs byte for byte.
 * Lossless_Straight_Table supplies the inverse for writers. The whole-image variants split rows
 * into bands through For_Row_Bands. Take_Colour_Census walks colour changes with a Colour_Index to
 * answer opacity and palette size in one pass.
 */
#include "formats/PixelForms.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "formats/tga/TgaInternal.h"
#include "system/Parallel.h"
#include "system/Progress.h"

void Premultiply_Pixels(unsigned char* pixel, size_t count) {
    const unsigned char* premultiply = tga_premultiply_table();
    for (unsigned char* const end = pixel + count * 4; pixel < end; pixel += 4) {
        const unsigned alpha = pixel[3];
        // Opaque pixels keep their colour unchanged, so the table lookup is skipped.
        if (alpha == 255) continue;
        // The table holds one 256-byte row per alpha, indexed by the straight byte.
        const unsigned char* by_alpha = premultiply + alpha * 256;
        for (int c = 0; c < 3; ++c) pixel[c] = by_alpha[pixel[c]];
    }
}

void Premultiply_Image(unsigned char* pixels, int width, int height) {
    For_Row_Bands(width, height, [&](size_t first_row, size_t end_row) {
        Premultiply_Pixels(pixels + first_row * size_t(width) * 4, (end_row - first_row) * size_t(width));
    });
}

void Copy_Into_Image(const unsigned char* rows, size_t stride, bool premultiplied, int width, int height,
                     unsigned char* pixels) {
    const size_t row_bytes = size_t(width) * 4;
    For_Row_Bands(width, height, [&](size_t first_row, size_t end_row) {
        // Each band copies its rows, then converts only those rows in place, so bands never touch
        // each other's bytes.
        unsigned char* const first = pixels + first_row * row_bytes;
        for (size_t y = first_row; y < end_row; ++y) std::memcpy(pixels + y * row_bytes, rows + y * stride, row_bytes);
        const size_t count = (end_row - first_row) * size_t(width);
        if (premultiplied)
            Clamp_To_Alpha(first, count);
        else
            Premultiply_Pixels(first, count);
    });
}

bool All_Opaque(const unsigned char* pixels, size_t count) {
    // A large picture takes a while to look through: a cancel is seen between pieces.
    const size_t c_piece = size_t(1) << 20;
    for (size_t start = 0; start < count; start += c_piece) {
        if (Cancel_Requested()) return false;
        // With count 3,000,000, the pieces are 1,048,576 pixels each and the last ends at count.
        const size_t end = count - start > c_piece ? start + c_piece : count;
        for (size_t i = start; i < end; ++i)
            if (pixels[i * 4 + 3] != 255) return false;
    }
    return true;
}

void Clamp_To_Alpha(unsigned char* pixels, size_t count) {
    for (unsigned char* pixel = pixels; pixel < pixels + count * 4; pixel += 4)
        for (int c = 0; c < 3; ++c) pixel[c] = std::min(pixel[c], pixel[3]);
}

void Clamp_Image_To_Alpha(unsigned char* pixels, int width, int height) {
    For_Row_Bands(width, height, [&](size_t first_row, size_t end_row) {
        Clamp_To_Alpha(pixels + first_row * size_t(width) * 4, (end_row - first_row) * size_t(width));
    });
}

// (The TGA writer's single-precision division can land one below the smallest value, and then
// the TGA round trip loses one step.)
const unsigned char* Lossless_Straight_Table() {
    struct Table {
        unsigned char value[256 * 256];
        Table() {
            for (unsigned alpha = 0; alpha < 256; ++alpha)
                for (unsigned byte = 0; byte < 256; ++byte) {
                    // This is a ceiling division. For alpha 128 and byte 64, (16320 + 127) / 128 =
                    // 128, and floor(128 * 128 / 255) = 64 gives the byte back. For alpha 10 and
                    // byte 20 the result is 510, which is cut to 255.
                    const unsigned straight = alpha == 0 ? 0 : (byte * 255 + alpha - 1) / alpha;
                    value[alpha * 256 + byte] = static_cast<unsigned char>(straight > 255 ? 255 : straight);
                }
        }
    };
    // A function-local static, so the table is built once, on the first call.
    static const Table table;
    return table.value;
}

Colour_Census Take_Colour_Census(int width, int height, const unsigned char* pixels) {
    Colour_Census census;
    std::unique_ptr<Colour_Index> colours(new (std::nothrow) Colour_Index());
    // Without the index, only opacity is looked for.
    if (!colours) census.few_colours = false;
    For_Each_Colour_Change(width, height, pixels, false, [&](const unsigned char* pixel, uint32_t colour) {
        if (pixel[3] != 255) census.opaque = false;
        if (census.few_colours && colours->Find_Or_Add(colour) < 0) census.few_colours = false;
        // Returning false ends the walk once neither answer can still be yes.
        return census.opaque || census.few_colours;
    });
    return census;
}
