#include "formats/Orientation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "system/MemoryBudget.h"
#include "system/Parallel.h"

namespace {

const unsigned char c_exifName[6] = {'E', 'x', 'i', 'f', 0, 0};
const unsigned c_orientationTag = 0x0112;
const unsigned c_shortType = 3;

struct Tiff_Reader {
    const unsigned char* bytes;
    size_t size;
    bool big_endian;
    bool Has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
    unsigned U16(size_t offset) const {
        return big_endian ? (bytes[offset] << 8) | bytes[offset + 1] : bytes[offset] | (bytes[offset + 1] << 8);
    }
    uint32_t U32(size_t offset) const {
        return big_endian ? (uint32_t(U16(offset)) << 16) | U16(offset + 2) : U16(offset) | (uint32_t(U16(offset + 2)) << 16);
    }
};

// Where output pixel (x, y) comes from in the stored picture: start + x * step_x + y * step_y.
struct Mapping {
    int64_t start, step_x, step_y;
};

Mapping Mapping_For(int orientation, int64_t width, int64_t height) {
    const int64_t last_column = width - 1, last_row = (height - 1) * width;
    switch (orientation) {
        case 2: return {last_column, -1, width};                   // mirrored left to right
        case 3: return {last_row + last_column, -1, -width};       // turned half round
        case 4: return {last_row, 1, -width};                      // mirrored top to bottom
        case 5: return {0, width, 1};                              // mirrored on the diagonal
        case 6: return {last_row, -width, 1};                      // turned a quarter clockwise
        case 7: return {last_row + last_column, -width, -1};       // mirrored on the other diagonal
        default: return {last_column, width, -1};                  // 8: turned a quarter anticlockwise
    }
}

}  // namespace

int Exif_Orientation(const unsigned char* segment, size_t size) {
    if (size < sizeof c_exifName + 8 || std::memcmp(segment, c_exifName, sizeof c_exifName) != 0) return 1;
    Tiff_Reader tiff = {segment + sizeof c_exifName, size - sizeof c_exifName, segment[6] == 'M'};
    if ((tiff.bytes[0] != 'I' && tiff.bytes[0] != 'M') || tiff.bytes[1] != tiff.bytes[0] || tiff.U16(2) != 42) return 1;
    const size_t directory = tiff.U32(4);
    if (!tiff.Has(directory, 2)) return 1;
    const unsigned entries = tiff.U16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + size_t(i) * 12;
        if (!tiff.Has(entry, 12)) return 1;
        if (tiff.U16(entry) != c_orientationTag) continue;
        if (tiff.U16(entry + 2) != c_shortType || tiff.U32(entry + 4) != 1) return 1;
        const unsigned value = tiff.U16(entry + 8);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

bool Orient_Upright(unsigned char** pixels, int* width, int* height, int orientation) {
    if (orientation < 2 || orientation > 8) return true;
    const int w = *width, h = *height;
    const bool swapped = orientation >= 5;
    const int out_width = swapped ? h : w, out_height = swapped ? w : h;
    unsigned char* turned = Budget_Malloc_Pixels(size_t(w) * size_t(h) * 4);
    if (turned == nullptr) return false;
    const Mapping mapping = Mapping_For(orientation, w, h);
    const uint32_t* from = reinterpret_cast<const uint32_t*>(*pixels);
    uint32_t* to = reinterpret_cast<uint32_t*>(turned);
    For_Row_Bands(out_width, out_height, [&](size_t first_row, size_t end_row) {
        for (size_t y = first_row; y < end_row; ++y) {
            int64_t source = mapping.start + int64_t(y) * mapping.step_y;
            uint32_t* out = to + y * size_t(out_width);
            for (int x = 0; x < out_width; ++x, source += mapping.step_x) out[x] = from[source];
        }
    });
    std::free(*pixels);
    *pixels = turned;
    *width = out_width;
    *height = out_height;
    return true;
}
