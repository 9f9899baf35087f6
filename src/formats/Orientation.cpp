#include "formats/Orientation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/TargaImage.h"
#include "system/MemoryBudget.h"
#include "system/Progress.h"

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

int Orientation_Passes(int orientation) {
    if (orientation < 2 || orientation > 8) return 0;
    return orientation == 5 || orientation == 7 ? 2 : 1;
}

bool Orient_Upright(unsigned char** pixels, int* width, int* height, int orientation) {
    if (orientation < 2 || orientation > 8) return true;
    // The image's own exact moves do the work; a quarter turn needs a second buffer, asked for
    // first so that running out of memory leaves the buffer as it was, with nothing printed.
    const bool quarter = orientation >= 5;
    if (quarter && !Memory_Fits(uint64_t(*width) * uint64_t(*height) * 4)) return false;
    TargaImage image;
    image.Adopt_Pixels(*pixels, *width, *height);
    bool done = true;
    switch (orientation) {
        case 2: done = image.Mirror(); break;                      // mirrored left to right
        case 3: done = image.Turn(180); break;                     // turned half round
        case 4: done = image.Flip(); break;                        // mirrored top to bottom
        case 5: done = image.Turn(90) && image.Mirror(); break;    // mirrored on the diagonal
        case 6: done = image.Turn(90); break;                      // stored a quarter turn back
        case 7: done = image.Turn(270) && image.Mirror(); break;   // mirrored on the other diagonal
        default: done = image.Turn(270); break;                    // 8: stored a quarter turn on
    }
    // The buffer goes back to the caller, turned or not.
    *pixels = image.pixels;
    *width = image.width;
    *height = image.height;
    image.pixels = nullptr;
    return done && !Cancel_Requested();
}
