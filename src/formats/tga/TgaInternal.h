// Internal interface of the TGA codec, shared by its reader and writer and used by the image
// model, the tests and the fuzzer: row-order entries, in-memory entries, pixel conversions, tables.
#ifndef PIXMILL_TGA_INTERNAL_H
#define PIXMILL_TGA_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/tga/vexelkit.h"

// Row order of a pixel buffer.  The public functions use bottom-first buffers; the image model
// keeps the top row first and asks for that order directly, so no rows are ever copied.
enum TgaRowOrder {
    TGA_ROWS_BOTTOM_FIRST = 0,
    TGA_ROWS_TOP_FIRST = 1
};

// Stores a failure code in the module's last-error value.
void tga_set_error(int error);

// tga_load with the row order of the result chosen by the caller.
unsigned char* tga_load_rows(const char* filename, int* width, int* height, unsigned int format,
                             TgaRowOrder order);
// The same reader on a file image held in memory: the ID skip never fails (like seeking past
// the end of a regular file); everything else, error codes included, is as for a file.
unsigned char* tga_load_memory(const unsigned char* data, size_t size, int* width, int* height,
                               unsigned int format, TgaRowOrder order);
// Bytes that the file reader asks for per read (0: the usual 4 MiB).  Tests and the fuzzer
// make it small so that pixels and packets straddle reads.
void tga_set_read_block(size_t bytes);

// The one writer behind tga_write_raw and tga_write_rle, with the row order of the input chosen
// by the caller.  Saving over a regular file goes through a temporary file in the same
// directory that replaces the target only once everything was written and closed.
int tga_write_rows(const char* filename, int width, int height, const unsigned char* pixels,
                   unsigned int format, bool run_length, TgaRowOrder order);
// The same writer appending the file's bytes to memory.
int tga_write_memory(std::vector<unsigned char>* file, int width, int height,
                     const unsigned char* pixels, unsigned int format, bool run_length,
                     TgaRowOrder order);

// How a pixel value becomes red, green, blue and alpha; chosen once per file.
enum TgaColorKind {
    TGA_KIND_BLACK,          // a depth without a conversion: opaque black
    TGA_KIND_555,            // 15 bits, or 16 bits with one alpha bit (ignored)
    TGA_KIND_565,            // 16 bits with any other number of alpha bits
    TGA_KIND_BGR,            // 24 bits, or 32 bits without alpha bits
    TGA_KIND_BGRA,           // 32 bits with alpha bits
    TGA_KIND_GRAY,           // 8-bit gray level
    TGA_KIND_GRAY_OPAQUE,    // 16-bit gray level and an alpha byte that is ignored
    TGA_KIND_GRAY_ALPHA      // 16-bit gray level and alpha
};

TgaColorKind tga_color_kind(unsigned int depth, unsigned int alpha_bits, bool grayscale);

// Turns a pixel value (file bytes packed first byte lowest) into an output pixel (red in bits
// 0-7, green 8-15, blue 16-23, alpha 24-31, colour premultiplied; alpha cleared for format 3).
uint32_t tga_convert_color(uint32_t value, TgaColorKind kind, unsigned int format);

// Widening of 5- and 6-bit fields: the field times the single-precision constants 8.2258 and
// 4.0476, truncated.
unsigned char tga_widen5(unsigned int field);
unsigned char tga_widen6(unsigned int field);

// 256 x 256 tables indexed [alpha * 256 + colour]: the premultiplied byte floor(c * a / 255),
// and the byte that the writer stores for a premultiplied colour byte.
const unsigned char* tga_premultiply_table();
const unsigned char* tga_unpremultiply_table();
// The byte that the writer stores for each alpha byte (its own value for every alpha).
const unsigned char* tga_written_alpha_table();

// The plain row kernels (system/Kernels.h), which the vector ones match and finish their spans
// with: count 32-bit file pixels (blue, green, red, alpha) to premultiplied pixels (red, green,
// blue, alpha), the same with the alpha byte ignored (alpha 255), and premultiplied pixels back
// to file pixels through the writer's tables.  Out may be source itself.
void tga_premultiply_plain(const unsigned char* source, unsigned count, unsigned char* out);
void tga_opaque_plain(const unsigned char* source, unsigned count, unsigned char* out);
void tga_unpremultiply_plain(const unsigned char* source, unsigned count, unsigned char* out);

#endif
