// Shared by the format fuzz targets: the metadata paths on what a reader found, and on the raw
// input taken as each kind of block.  The EXIF block made true for a save and read for its
// fields, the profile's description and transforms, and the writers that keep metadata, which
// must still write a file that reads back.  Hostile blocks may be refused, never crash, hang or
// exhaust memory.
#ifndef PIXMILL_FUZZ_METADATA_H
#define PIXMILL_FUZZ_METADATA_H

#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "formats/FileMetadata.h"
#include "formats/ImageFormats.h"
#include "image/ColourProfiles.h"
#include "image/ExifBlock.h"

typedef bool (*Fuzz_Metadata_Encoder)(int, int, const unsigned char*, std::vector<unsigned char>*);
typedef unsigned char* (*Fuzz_Metadata_Decoder)(const unsigned char*, size_t, int*, int*, uint64_t);

inline void Fuzz_Metadata(const Image_Metadata& metadata, int width, int height, const unsigned char* pixels,
                          const char* target) {
    (void)Exif_Block_Orientation(metadata.exif.data(), metadata.exif.size());
    (void)Exif_Text_Field(metadata.exif, 0x0110);
    (void)Exif_Text_Field(metadata.exif, 0x9003, true);
    (void)Exif_Camera_Text_Fields(metadata.exif);
    (void)Profile_Description(metadata.icc);
    (void)Profile_Is_Srgb(metadata.icc);
    for (Profile_Input input : {Profile_Input::Rgba, Profile_Input::Cmyk}) {
        std::string reason;
        const auto transform = Srgb_Transform::For_Profile(metadata.icc, input, &reason);
        Fuzz_Require(transform != nullptr || !reason.empty(), target, "a refused profile without a reason");
        if (!transform) continue;
        std::vector<unsigned char> row(pixels, pixels + size_t(width) * 4);
        transform->Convert(row.data(), row.data(), size_t(width));
    }
    const Metadata_To_Write_Scope writing(&metadata, width, height);
    const struct {
        Fuzz_Metadata_Encoder encode;
        Fuzz_Metadata_Decoder decode;
        int max_side;
        const char* what;
    } writers[] = {{Encode_Png, Decode_Png, c_maxFileSide, "PNG with metadata"},
                   {Encode_Jpeg, Decode_Jpeg, c_maxJpegSide, "JPEG with metadata"},
                   {Encode_Webp, Decode_Webp, c_maxWebpSide, "WebP with metadata"},
                   {Encode_Tiff, Decode_Tiff, c_maxFileSide, "TIFF with metadata"}};
    for (const auto& writer : writers) {
        std::vector<unsigned char> file;
        if (!Fuzz_Encode(writer.encode, writer.max_side, width, height, pixels, &file, target, writer.what))
            continue;
        int back_width = 0, back_height = 0;
        unsigned char* back = writer.decode(file.data(), file.size(), &back_width, &back_height, uint64_t(1) << 16);
        Fuzz_Require(back != nullptr && back_width == width && back_height == height, target, writer.what);
        std::free(back);
    }
}

// The input itself as an EXIF block, an XMP packet and a profile, on a small picture.
inline void Fuzz_Raw_Metadata(const unsigned char* data, size_t size, const char* target) {
    if (size > c_maxMetadataBytes) return;
    Image_Metadata raw;
    raw.exif.assign(data, data + size);
    raw.xmp.assign(data, data + size);
    raw.icc.assign(data, data + size);
    const unsigned char pixels[4 * 4 * 4] = {10, 20, 30, 255, 0, 0, 0, 0, 100, 50, 25, 128, 255, 255, 255, 255};
    Fuzz_Metadata(raw, 4, 4, pixels, target);
}

#endif
