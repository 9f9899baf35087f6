// What travels beside the pixels between the dispatcher and a format's glue: the EXIF block, XMP
// packet and colour profile a decoder found, and those an encoder is to write.  The codecs keep
// their pixel-only signatures; the metadata goes by the thread that loads or saves, as the
// command's progress and messages do.
#ifndef PIXMILL_FILEMETADATA_H
#define PIXMILL_FILEMETADATA_H

#include <cstddef>

#include "image/ImageMetadata.h"

// The decoders on this thread record what they find here; the dispatcher takes it (and the
// fuzzers and tests read it) after the decode.  Set_Found_Exif takes the block with or without
// the "Exif\0\0" header a JPEG segment or WebP chunk may give it.  Oversized pieces are dropped.
void Set_Found_Exif(const unsigned char* bytes, size_t size);
void Set_Found_Xmp(const unsigned char* bytes, size_t size);
void Set_Found_Icc(const unsigned char* bytes, size_t size);
// The found metadata so far (empty after Forget_Found_Metadata).
const Image_Metadata& Found_Metadata();
// Moves it out (empty when nothing was found) and starts empty again.
std::shared_ptr<Image_Metadata> Take_Found_Metadata();
void Forget_Found_Metadata();

// What the encoders on this thread write while the scope lives: null for nothing.  The EXIF
// block is made true for the saved picture first (Exif_For_Saved_Picture), once per save.
class Metadata_To_Write_Scope {
public:
    Metadata_To_Write_Scope(const Image_Metadata* metadata, int width, int height);
    ~Metadata_To_Write_Scope();
    Metadata_To_Write_Scope(const Metadata_To_Write_Scope&) = delete;
    Metadata_To_Write_Scope& operator=(const Metadata_To_Write_Scope&) = delete;

private:
    const void* previous_;
};

// The pieces an encoder writes: empty vectors for none.
struct Metadata_For_Encoder {
    const std::vector<unsigned char>& exif;  // TIFF-structured, no header
    const std::vector<unsigned char>& xmp;
    const std::vector<unsigned char>& icc;
};
Metadata_For_Encoder Metadata_To_Write();

// The APP1 and iTXt names of the XMP packet.
extern const char c_xmpJpegName[];   // "http://ns.adobe.com/xap/1.0/" and its zero byte
extern const size_t c_xmpJpegNameBytes;
extern const char c_xmpPngKeyword[];  // "XML:com.adobe.xmp"

#endif
