// What a photo carries besides its pixels: the camera's EXIF block, the XMP packet and the ICC
// colour profile, and the file the picture came from.  An image holds it through a shared
// pointer to a value that is never changed once made: copying an image's metadata (for a
// borrower, an undo step) is a pointer copy, and an operation that changes it makes a new value.
#ifndef PIXMILL_IMAGEMETADATA_H
#define PIXMILL_IMAGEMETADATA_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct Image_Metadata {
    std::vector<unsigned char> exif;  // TIFF-structured (byte order mark first), no "Exif\0\0" header
    std::vector<unsigned char> xmp;   // the XMP packet as stored
    std::vector<unsigned char> icc;   // the ICC profile as stored
    std::string loaded_from;          // the file name as given to load, empty for none
    std::string loaded_format;        // the name of the format it was read as

    bool Carries_Nothing() const { return exif.empty() && xmp.empty() && icc.empty() && loaded_from.empty(); }
};

typedef std::shared_ptr<const Image_Metadata> Metadata_Pointer;

// No piece of metadata larger than this is kept (a JPEG's profile across its 255 segments of
// 64 KiB is at most about 16 MiB): a hostile file cannot make the loader hold more.
const size_t c_maxMetadataBytes = size_t(16) << 20;

// What a JPEG segment or WebP chunk may put before an EXIF block.
const unsigned char c_exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

#endif
