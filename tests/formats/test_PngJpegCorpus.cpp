// The PNG/JPEG fuzz target's committed inputs as unit tests: every seed loads, and every input
// (seeds and the minimised coverage set) goes through both readers' memory and file entries
// with the same result and no fault (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include "support/ForeignFixtures.h"

namespace {

const std::string c_target = "/fuzz_png_jpeg_load";

// The fuzz target's bound on pixels.
const uint64_t c_maxPixels = uint64_t(1) << 16;

// Loads through memory and through the file; both must agree.  True when the input loaded.
bool Loads_Alike(const std::string& path, bool png) {
    const std::string text = Read_File(path);
    const Bytes file(text.begin(), text.end());
    const Decoded memory = png ? Decode_Png_Bytes(file, c_maxPixels) : Decode_Jpeg_Bytes(file, c_maxPixels);
    if (!memory.ok) return false;
    const Decoded from_file = Decode_With([&](int* w, int* h) {
        return png ? Load_Png_File(path.c_str(), w, h) : Load_Jpeg_File(path.c_str(), w, h);
    });
    EXPECT_TRUE(from_file.ok) << path;
    EXPECT_EQ(from_file.output, memory.output) << path;
    EXPECT_EQ(from_file.pixels, memory.pixels) << path;
    return true;
}

}  // namespace

TEST(PngJpegCorpus, EverySeedLoads) {
    const std::vector<std::string> seeds = Files_In(std::string(PIXMILL_SOURCE_DIR) + "/fuzz/corpus" + c_target);
    EXPECT_GE(seeds.size(), 20u);
    for (const std::string& path : seeds) {
        const bool png = path.substr(path.size() - 4) == ".png";
        EXPECT_TRUE(Loads_Alike(path, png)) << path;
    }
}

TEST(PngJpegCorpus, CoverageInputsAreHandled) {
    const std::vector<std::string> inputs = Files_In(std::string(PIXMILL_SOURCE_DIR) + "/fuzz/coverage" + c_target);
    EXPECT_GE(inputs.size(), 50u);
    int loaded = 0;
    for (const std::string& path : inputs) loaded += Loads_Alike(path, true) + Loads_Alike(path, false);
    EXPECT_GT(loaded, 0);
}
