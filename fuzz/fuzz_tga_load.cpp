// Fuzz target for the TGA reader and writers: any byte string, read as a TGA file from memory
// and from a real file, must load or fail cleanly with the same result both ways; what loads
// must agree across pixel formats and row orders and come back through both writers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "formats/tga/TgaInternal.h"

namespace {

// Headers claiming more pixels than this are skipped to keep each run fast; the reader's own
// size limit is covered by the unit tests.
const uint64_t c_maxPixels = uint64_t(1) << 12;
// Round trips through the writers only for images up to this many pixels.
const uint64_t c_maxRoundTripPixels = uint64_t(1) << 12;

const char c_target[] = "fuzz_tga_load";

void Require(bool condition, const char* what) { Fuzz_Require(condition, c_target, what); }

struct Result {
    unsigned char* pixels = nullptr;
    int width = -1;
    int height = -1;
    int error = 0;
};

Result Load_From_Memory(const uint8_t* data, size_t size, unsigned format, TgaRowOrder order) {
    Result result;
    tga_set_error(TGA_OK);
    result.pixels = tga_load_memory(data, size, &result.width, &result.height, format, order);
    result.error = tga_get_last_error();
    return result;
}

Result Load_From_File(const std::string& path, unsigned format, TgaRowOrder order) {
    Result result;
    tga_set_error(TGA_OK);
    result.pixels = tga_load_rows(path.c_str(), &result.width, &result.height, format, order);
    result.error = tga_get_last_error();
    return result;
}

bool Same(const Result& a, const Result& b, unsigned format) {
    if ((a.pixels == nullptr) != (b.pixels == nullptr) || a.error != b.error) return false;
    if (a.pixels == nullptr) return a.width == b.width && a.height == b.height;
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.pixels, b.pixels, size_t(a.width) * a.height * format) == 0;
}

const std::string& Scratch_Path() {
    static const std::string path = Fuzz_Scratch_Path(c_target, ".tga");
    return path;
}

void Write_Scratch(const uint8_t* data, size_t size) { Fuzz_Write_Scratch(Scratch_Path(), data, size, c_target); }

// Format 3 top-first holds the same colours as format 4 bottom-first, rows reversed.
void Check_Formats_Agree(const Result& rgba, const Result& rgb) {
    const size_t width = size_t(rgba.width), height = size_t(rgba.height);
    for (size_t row = 0; row < height; ++row) {
        const unsigned char* four = rgba.pixels + row * width * 4;
        const unsigned char* three = rgb.pixels + (height - 1 - row) * width * 3;
        for (size_t x = 0; x < width; ++x)
            Require(std::memcmp(four + 4 * x, three + 3 * x, 3) == 0, "formats 3 and 4 differ");
    }
}

// Both writers' files read back to the same buffer; opaque images read back unchanged.
void Check_Round_Trip(const Result& rgba) {
    std::vector<unsigned char> raw, packed;
    Require(tga_write_memory(&raw, rgba.width, rgba.height, rgba.pixels, TGA_FORMAT_RGBA, false,
                             TGA_ROWS_BOTTOM_FIRST) == 1, "raw write failed");
    Require(tga_write_memory(&packed, rgba.width, rgba.height, rgba.pixels, TGA_FORMAT_RGBA, true,
                             TGA_ROWS_BOTTOM_FIRST) == 1, "run-length write failed");
    const size_t bytes = size_t(rgba.width) * rgba.height * 4;
    Require(raw.size() == 39 + bytes, "raw file size");
    const Result from_raw = Load_From_Memory(raw.data(), raw.size(), TGA_FORMAT_RGBA, TGA_ROWS_BOTTOM_FIRST);
    const Result from_packed = Load_From_Memory(packed.data(), packed.size(), TGA_FORMAT_RGBA, TGA_ROWS_BOTTOM_FIRST);
    Require(from_raw.pixels != nullptr && from_packed.pixels != nullptr, "written file does not load");
    Require(Same(from_raw, from_packed, TGA_FORMAT_RGBA), "raw and run-length files differ");
    bool opaque = true;
    for (size_t i = 3; i < bytes && opaque; i += 4) opaque = rgba.pixels[i] == 255;
    if (opaque) Require(std::memcmp(from_raw.pixels, rgba.pixels, bytes) == 0, "opaque round trip changed pixels");
    std::free(from_raw.pixels);
    std::free(from_packed.pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 18) {
        const uint64_t width = data[12] | (data[13] << 8), height = data[14] | (data[15] << 8);
        if (width * height > c_maxPixels) return 0;
    }
    const Result rgba = Load_From_Memory(data, size, TGA_FORMAT_RGBA, TGA_ROWS_BOTTOM_FIRST);
    Require(rgba.pixels != nullptr || (rgba.error >= 1 && rgba.error <= 12), "failure without a code");
    Require(rgba.pixels == nullptr || rgba.error == TGA_OK, "success set an error code");

    // The file reader, reading a few bytes at a time so that everything straddles reads.
    Write_Scratch(data, size);
    tga_set_read_block(1 + size % 7);
    const Result from_file = Load_From_File(Scratch_Path(), TGA_FORMAT_RGBA, TGA_ROWS_BOTTOM_FIRST);
    tga_set_read_block(0);
    unlink(Scratch_Path().c_str());
    Require(Same(rgba, from_file, TGA_FORMAT_RGBA), "file and memory readers differ");
    std::free(from_file.pixels);

    const Result rgb = Load_From_Memory(data, size, TGA_FORMAT_RGB, TGA_ROWS_TOP_FIRST);
    Require((rgb.pixels == nullptr) == (rgba.pixels == nullptr) && rgb.error == rgba.error,
            "formats 3 and 4 disagree on failure");
    if (rgba.pixels != nullptr) {
        Require(rgb.width == rgba.width && rgb.height == rgba.height, "formats 3 and 4 differ in size");
        Check_Formats_Agree(rgba, rgb);
        if (uint64_t(rgba.width) * rgba.height <= c_maxRoundTripPixels) Check_Round_Trip(rgba);
    }
    std::free(rgb.pixels);
    std::free(rgba.pixels);
    return 0;
}
