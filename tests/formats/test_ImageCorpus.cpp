// The image fuzz target's committed inputs as unit tests: every seed loads with the reader its
// name calls for, and every input (seeds and the minimised coverage set) goes through all six
// readers' memory and file entries with the same result where it loads, and no fault anywhere
// (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include "support/ForeignFixtures.h"

namespace {

const std::string c_target = "/fuzz_image_load";

// The fuzz target's bound on pixels.
const uint64_t c_maxPixels = uint64_t(1) << 16;

typedef unsigned char* (*Memory_Decoder)(const unsigned char*, size_t, int*, int*, uint64_t);
typedef unsigned char* (*File_Loader)(const char*, int*, int*);

const struct Reader {
    const char* extensions;  // of the seeds it reads
    Memory_Decoder decode;
    File_Loader load;
} c_readers[] = {
    {".webp", Decode_Webp, Load_Webp_File}, {".tif", Decode_Tiff, Load_Tiff_File},
    {".gif", Decode_Gif, Load_Gif_File},    {".bmp", Decode_Bmp, Load_Bmp_File},
    {".pbm.pgm.ppm.pam", Decode_Pnm, Load_Pnm_File}, {".heic.avif", Decode_Heif, Load_Heif_File},
};

// Loads through memory and through the file; both must agree.  True when the input loaded.
bool Loads_Alike(const std::string& path, const Reader& reader) {
    const std::string text = Read_File(path);
    const Bytes file(text.begin(), text.end());
    const Decoded memory =
        Decode_With([&](int* w, int* h) { return reader.decode(file.data(), file.size(), w, h, c_maxPixels); });
    // The file entry has no bound on pixels of its own: it is compared where memory loaded.
    if (!memory.ok) return false;
    const Decoded from_file = Decode_With([&](int* w, int* h) { return reader.load(path.c_str(), w, h); });
    EXPECT_TRUE(from_file.ok) << path;
    EXPECT_EQ(from_file.output, memory.output) << path;
    EXPECT_EQ(from_file.pixels, memory.pixels) << path;
    return true;
}

}  // namespace

TEST(ImageCorpus, EverySeedLoads) {
    const std::vector<std::string> seeds = Files_In(std::string(PIXMILL_SOURCE_DIR) + "/fuzz/corpus" + c_target);
    EXPECT_GE(seeds.size(), 30u);
    for (const std::string& path : seeds) {
        const std::string extension = path.substr(path.rfind('.'));
        int readers = 0;
        for (const Reader& reader : c_readers)
            if (std::string(reader.extensions).find(extension) != std::string::npos) {
                ++readers;
                EXPECT_TRUE(Loads_Alike(path, reader)) << path;
            }
        EXPECT_EQ(readers, 1) << path;
    }
}

TEST(ImageCorpus, CoverageInputsAreHandled) {
    const std::vector<std::string> inputs = Files_In(std::string(PIXMILL_SOURCE_DIR) + "/fuzz/coverage" + c_target);
    EXPECT_GE(inputs.size(), 50u);
    int loaded = 0;
    for (const std::string& path : inputs)
        for (const Reader& reader : c_readers) loaded += Loads_Alike(path, reader);
    EXPECT_GT(loaded, 0);
}
