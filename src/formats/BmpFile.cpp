// BMP files: read by stb_image (1 to 32 bits, palettes, bit fields; not the run-length kinds),
// written here: 24-bit rows for an opaque picture, otherwise 32-bit rows with an alpha mask in
// a version 4 header; bottom row first, as every reader expects.
#include <stb_image.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "formats/CodecGlue.h"
#include "formats/ImageFormats.h"
#include "formats/PixelForms.h"
#include "system/MemoryBudget.h"
#include "system/Progress.h"

namespace {

const char c_format[] = "BMP";

const size_t c_fileHeaderBytes = 14;
const size_t c_infoHeaderBytes = 40;   // BITMAPINFOHEADER
const size_t c_v4HeaderBytes = 108;    // BITMAPV4HEADER, which has an alpha mask
const uint32_t c_plainRows = 0;        // BI_RGB
const uint32_t c_bitFields = 3;        // BI_BITFIELDS
const uint32_t c_sRgbSpace = 0x73524742;  // 'sRGB'
const uint32_t c_pixelsPerMetre = 2835;   // 72 pixels an inch

uint32_t Get32(const unsigned char* at) { return at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t(at[3]) << 24); }

// Whether an uncompressed file holds every row its header promises: stb_image would read the
// missing ones as black.
bool Holds_Its_Rows(const unsigned char* data, size_t size) {
    if (size < c_fileHeaderBytes + 16) return false;
    const uint32_t offset = Get32(data + 10), info_bytes = Get32(data + 14);
    uint64_t width, height, bits;
    uint32_t compression = c_plainRows;
    if (info_bytes == 12) {  // the old OS/2 header
        width = data[18] | (data[19] << 8);
        height = data[20] | (data[21] << 8);
        bits = data[24] | (data[25] << 8);
    } else {
        if (size < c_fileHeaderBytes + 20) return false;
        width = Get32(data + 18);
        const int32_t signed_height = int32_t(Get32(data + 22));
        height = signed_height < 0 ? uint64_t(-int64_t(signed_height)) : uint64_t(signed_height);
        bits = data[28] | (data[29] << 8);
        compression = Get32(data + 30);
    }
    if (compression != c_plainRows && compression != c_bitFields) return true;  // stb_image refuses them itself
    const uint64_t row_bytes = (width * bits + 31) / 32 * 4;
    return uint64_t(offset) + row_bytes * height <= size;
}

struct Stb_Pixels {
    unsigned char* pixels = nullptr;
    ~Stb_Pixels() { stbi_image_free(pixels); }
};

}  // namespace

unsigned char* Decode_Bmp(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    // stb_image reads many formats: only BMP is handed to it.
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return Fail_Load_As(c_format, "not a BMP file");
    if (size > size_t(INT32_MAX)) return Fail_Load_As(c_format, "file too large");
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &channels))
        return Fail_Load_As(c_format, stbi_failure_reason());
    const uint64_t count = uint64_t(w) * uint64_t(h);
    // stb_image's buffer and the image's own.
    const char* refusal = Size_Refusal(uint64_t(w), uint64_t(h), max_pixels, count * 8);
    if (refusal != nullptr) return Fail_Load_As(c_format, refusal);
    if (!Holds_Its_Rows(data, size)) return Fail_Load_As(c_format, "file ends inside the pixels");
    // stb_image's decode, in one call that is counted and stopped only as a whole; then the
    // copy into the image's buffer.
    Plan_Decoding_Passes(2);
    Begin_Pass(1);
    Stb_Pixels decoded;
    decoded.pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
    if (decoded.pixels == nullptr) return Fail_Load_As(c_format, stbi_failure_reason());
    if (!Count_Done(1)) return nullptr;
    unsigned char* pixels = Budget_Malloc_Pixels(size_t(count) * 4);
    if (pixels == nullptr) return Fail_Load_As(c_format, "image too large to load");
    Copy_Into_Image(decoded.pixels, size_t(w) * 4, false, w, h, pixels);
    if (Cancel_Requested()) {
        std::free(pixels);
        return nullptr;
    }
    *width = w;
    *height = h;
    return pixels;
}

unsigned char* Load_Bmp_File(const char* filename, int* width, int* height) {
    return Load_Through_Memory(c_format, filename, Decode_Bmp, width, height);
}

namespace {

void Put16(unsigned char*& out, unsigned value) {
    for (int i = 0; i < 2; ++i) *out++ = static_cast<unsigned char>(value >> (8 * i));
}

void Put32(unsigned char*& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) *out++ = static_cast<unsigned char>(value >> (8 * i));
}

bool Encode(int width, int height, const unsigned char* pixels, Byte_Sink* sink, std::string* reason) {
    const size_t count = size_t(width) * size_t(height);
    const bool opaque = All_Opaque(pixels, count);
    const size_t pixel_bytes = opaque ? 3 : 4;
    const size_t row_bytes = (size_t(width) * pixel_bytes + 3) / 4 * 4;
    const size_t header_bytes = c_fileHeaderBytes + (opaque ? c_infoHeaderBytes : c_v4HeaderBytes);
    const uint64_t file_bytes = uint64_t(header_bytes) + uint64_t(row_bytes) * uint64_t(height);
    if (file_bytes > UINT32_MAX || height > INT32_MAX) {
        *reason = "image too large for a BMP file";
        return false;
    }
    unsigned char header[c_fileHeaderBytes + c_v4HeaderBytes] = {};
    unsigned char* out = header;
    *out++ = 'B';
    *out++ = 'M';
    Put32(out, uint32_t(file_bytes));
    Put32(out, 0);
    Put32(out, uint32_t(header_bytes));
    Put32(out, uint32_t(header_bytes - c_fileHeaderBytes));
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));  // positive: the bottom row first
    Put16(out, 1);
    Put16(out, unsigned(pixel_bytes * 8));
    Put32(out, opaque ? c_plainRows : c_bitFields);
    Put32(out, uint32_t(row_bytes * size_t(height)));
    Put32(out, c_pixelsPerMetre);
    Put32(out, c_pixelsPerMetre);
    Put32(out, 0);
    Put32(out, 0);
    if (!opaque) {
        // Red, green, blue and alpha masks of a little-endian B, G, R, A pixel.
        Put32(out, 0x00FF0000u);
        Put32(out, 0x0000FF00u);
        Put32(out, 0x000000FFu);
        Put32(out, 0xFF000000u);
        Put32(out, c_sRgbSpace);  // the end points and gamma that follow are then unused
    }
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[row_bytes]());
    if (!row) {
        *reason = "not enough memory";
        return false;
    }
    if (!sink->Put(header, header_bytes)) return false;
    const unsigned char* straight = Lossless_Straight_Table();
    Begin_Pass(uint64_t(height));
    for (int y = height - 1; y >= 0; --y) {
        const unsigned char* pixel = pixels + size_t(y) * size_t(width) * 4;
        unsigned char* to = row.get();
        for (int x = 0; x < width; ++x, pixel += 4, to += pixel_bytes) {
            const uint32_t colour = opaque ? 0 : Straight_Pixel(pixel, straight);
            const unsigned char* source = opaque ? pixel : reinterpret_cast<const unsigned char*>(&colour);
            to[0] = source[2];
            to[1] = source[1];
            to[2] = source[0];
            if (!opaque) to[3] = pixel[3];
        }
        if (!sink->Put(row.get(), row_bytes) || !Count_Done(1)) return false;
    }
    return true;
}

}  // namespace

bool Encode_Bmp(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file) {
    return Encode_Into_Memory(Encode, width, height, pixels, c_maxFileSide, file);
}

bool Save_Bmp_File(const char* filename, int width, int height, const unsigned char* pixels) {
    return Save_Through_Sink(c_format, filename, width, height, pixels, c_maxFileSide, Encode);
}
