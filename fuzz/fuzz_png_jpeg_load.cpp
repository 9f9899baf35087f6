// Fuzz target for the PNG and JPEG readers and writers: any byte string, read as a PNG and as a
// JPEG file from memory and from a real file, must load or fail cleanly with the same result
// both ways; what loads must be a valid premultiplied image (opaque for JPEG), come back
// unchanged through the PNG writer and come back at its size through the JPEG writer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "FuzzMetadata.h"
#include "FuzzSupport.h"
#include "formats/ImageFormats.h"

namespace {

// Images of more pixels than this are refused by the readers here, to keep each run fast; the
// real limits are covered by the unit tests.
const uint64_t c_maxPixels = uint64_t(1) << 16;

const char c_target[] = "fuzz_png_jpeg_load";

void Require(bool condition, const char* what) { Fuzz_Require(condition, c_target, what); }

struct Result {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t Bytes() const { return size_t(width) * size_t(height) * 4; }
};

typedef unsigned char* (*Memory_Decoder)(const unsigned char*, size_t, int*, int*, uint64_t);
typedef unsigned char* (*File_Loader)(const char*, int*, int*);

const std::string& Scratch_Path() {
    static const std::string path = Fuzz_Scratch_Path(c_target, "");
    return path;
}

void Write_Scratch(const uint8_t* data, size_t size) { Fuzz_Write_Scratch(Scratch_Path(), data, size, c_target); }

void Check_Image(const Result& image, bool opaque) {
    Require(image.width > 0 && image.height > 0 && uint64_t(image.width) * uint64_t(image.height) <= c_maxPixels,
            "size out of bounds");
    for (size_t i = 0; i < image.Bytes(); i += 4) {
        const unsigned char alpha = image.pixels[i + 3];
        Require(!opaque || alpha == 255, "a JPEG pixel is not opaque");
        Require(image.pixels[i] <= alpha && image.pixels[i + 1] <= alpha && image.pixels[i + 2] <= alpha,
                "colour above alpha");
    }
}

void Check_Writers(const Result& image) {
    std::vector<unsigned char> png, jpeg;
    Require(Encode_Png(image.width, image.height, image.pixels, &png), "PNG write failed");
    Result back;
    back.pixels = Decode_Png(png.data(), png.size(), &back.width, &back.height, c_maxPixels);
    Require(back.pixels != nullptr, "written PNG does not load");
    Require(back.width == image.width && back.height == image.height, "PNG round trip changed the size");
    Require(std::memcmp(back.pixels, image.pixels, image.Bytes()) == 0, "PNG round trip changed pixels");
    std::free(back.pixels);
    if (!Fuzz_Encode(Encode_Jpeg, c_maxJpegSide, image.width, image.height, image.pixels, &jpeg, c_target,
                     "JPEG write"))
        return;
    back.pixels = Decode_Jpeg(jpeg.data(), jpeg.size(), &back.width, &back.height, c_maxPixels);
    Require(back.pixels != nullptr, "written JPEG does not load");
    Require(back.width == image.width && back.height == image.height, "JPEG round trip changed the size");
    std::free(back.pixels);
}

void Check_Reader(const uint8_t* data, size_t size, Memory_Decoder decode, File_Loader load, bool opaque) {
    Result memory;
    memory.pixels = decode(data, size, &memory.width, &memory.height, c_maxPixels);
    if (memory.pixels == nullptr) return;
    Check_Image(memory, opaque);
    const Image_Metadata found = Found_Metadata();
    // The file reader reads the same bytes through a stream and must agree.
    Result file;
    file.pixels = load(Scratch_Path().c_str(), &file.width, &file.height);
    Require(file.pixels != nullptr, "loads from memory but not from a file");
    Require(file.width == memory.width && file.height == memory.height, "file and memory sizes differ");
    Require(std::memcmp(file.pixels, memory.pixels, memory.Bytes()) == 0, "file and memory pixels differ");
    std::free(file.pixels);
    Check_Writers(memory);
    Fuzz_Metadata(found, memory.width, memory.height, memory.pixels, c_target);
    std::free(memory.pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The readers' messages would flood the log.
    std::cout.setstate(std::ios::failbit);
    Write_Scratch(data, size);
    Check_Reader(data, size, Decode_Png, Load_Png_File, false);
    Check_Reader(data, size, Decode_Jpeg, Load_Jpeg_File, true);
    return 0;
}
