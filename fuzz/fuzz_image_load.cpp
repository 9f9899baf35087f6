// Fuzz target for the WebP, TIFF, GIF, BMP, Netpbm and HEIF readers and the writers behind
// them: any byte string, read by each from memory and from a real file, must load or fail
// cleanly with the same result both ways; what loads must be a valid premultiplied image, and
// must come back through the lossless writers unchanged (TIFF and PAM always, BMP unless every
// pixel is transparent, WebP and GIF when the picture is within what they hold exactly).  What
// the readers find besides the pixels, and the input itself as EXIF, XMP and a profile, go
// through the metadata paths (FuzzMetadata.h).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "FuzzMetadata.h"
#include "FuzzSupport.h"
#include "formats/ImageFormats.h"
#include "formats/PixelForms.h"

namespace {

// Images of more pixels than this are refused by the readers here, to keep each run fast; the
// real limits are covered by the unit tests.
const uint64_t c_maxPixels = uint64_t(1) << 16;

const char c_target[] = "fuzz_image_load";

void Require(bool condition, const char* what) { Fuzz_Require(condition, c_target, what); }

typedef unsigned char* (*Memory_Decoder)(const unsigned char*, size_t, int*, int*, uint64_t);
typedef unsigned char* (*File_Loader)(const char*, int*, int*);
typedef bool (*Memory_Encoder)(int, int, const unsigned char*, std::vector<unsigned char>*);

struct Result {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ~Result() { std::free(pixels); }
    size_t Bytes() const { return size_t(width) * size_t(height) * 4; }
};

const std::string& Scratch_Path() {
    static const std::string path = Fuzz_Scratch_Path(c_target, "");
    return path;
}

void Check_Image(const Result& image) {
    Require(image.width > 0 && image.height > 0 && uint64_t(image.width) * uint64_t(image.height) <= c_maxPixels,
            "size out of bounds");
    for (size_t i = 0; i < image.Bytes(); i += 4) {
        const unsigned char alpha = image.pixels[i + 3];
        Require(image.pixels[i] <= alpha && image.pixels[i + 1] <= alpha && image.pixels[i + 2] <= alpha,
                "colour above alpha");
    }
}

// Writes and reads back; `exact` asks for the very same bytes, otherwise the same size.
void Check_Writer(const Result& image, Memory_Encoder encode, int max_side, Memory_Decoder decode, bool exact,
                  const char* what) {
    std::vector<unsigned char> file;
    if (!Fuzz_Encode(encode, max_side, image.width, image.height, image.pixels, &file, c_target, what)) return;
    Result back;
    back.pixels = decode(file.data(), file.size(), &back.width, &back.height, c_maxPixels);
    Require(back.pixels != nullptr, what);
    Require(back.width == image.width && back.height == image.height, what);
    Require(!exact || std::memcmp(back.pixels, image.pixels, image.Bytes()) == 0, what);
}

bool Any_Alpha(const Result& image) {
    for (size_t i = 3; i < image.Bytes(); i += 4)
        if (image.pixels[i] != 0) return true;
    return false;
}

bool Alpha_Only_Full_Or_None(const Result& image) {
    for (size_t i = 3; i < image.Bytes(); i += 4)
        if (image.pixels[i] != 0 && image.pixels[i] != 255) return false;
    return true;
}

void Check_Writers(const Result& image) {
    const bool few = Take_Colour_Census(image.width, image.height, image.pixels).few_colours;
    Check_Writer(image, Encode_Tiff, c_maxFileSide, Decode_Tiff, true, "TIFF round trip");
    Check_Writer(image, Encode_Pam, c_maxFileSide, Decode_Pnm, true, "PAM round trip");
    Check_Writer(image, Encode_Bmp, c_maxFileSide, Decode_Bmp, Any_Alpha(image), "BMP round trip");
    Check_Writer(image, Encode_Webp, c_maxWebpSide, Decode_Webp, few, "WebP round trip");
    Check_Writer(image, Encode_Gif, c_maxFileSide, Decode_Gif, few && Alpha_Only_Full_Or_None(image), "GIF round trip");
}

void Check_Reader(const uint8_t* data, size_t size, Memory_Decoder decode, File_Loader load) {
    Result memory;
    memory.pixels = decode(data, size, &memory.width, &memory.height, c_maxPixels);
    if (memory.pixels == nullptr) return;
    Check_Image(memory);
    const Image_Metadata found = Found_Metadata();
    Result file;
    file.pixels = load(Scratch_Path().c_str(), &file.width, &file.height);
    Require(file.pixels != nullptr, "loads from memory but not from a file");
    Require(file.width == memory.width && file.height == memory.height, "file and memory sizes differ");
    Require(std::memcmp(file.pixels, memory.pixels, memory.Bytes()) == 0, "file and memory pixels differ");
    Check_Writers(memory);
    Fuzz_Metadata(found, memory.width, memory.height, memory.pixels, c_target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The readers' messages would flood the log.
    std::cout.setstate(std::ios::failbit);
    Fuzz_Write_Scratch(Scratch_Path(), data, size, c_target);
    Check_Reader(data, size, Decode_Webp, Load_Webp_File);
    Check_Reader(data, size, Decode_Tiff, Load_Tiff_File);
    Check_Reader(data, size, Decode_Gif, Load_Gif_File);
    Check_Reader(data, size, Decode_Bmp, Load_Bmp_File);
    Check_Reader(data, size, Decode_Pnm, Load_Pnm_File);
    Check_Reader(data, size, Decode_Heif, Load_Heif_File);
    Fuzz_Raw_Metadata(data, size, c_target);
    return 0;
}
