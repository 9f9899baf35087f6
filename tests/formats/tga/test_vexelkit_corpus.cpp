// The fuzz target's committed inputs as unit tests: every seed file loads, and every input
// (seeds, the minimised coverage set and saved findings) goes through the reader's file and
// memory entries, whole and in small reads, with the same result and no fault (the sanitizer
// build checks the latter).
#include <gtest/gtest.h>

#include "support/TgaFixture.h"

namespace {

// The fuzz target skips headers claiming more pixels than this; so do these tests.
bool Claims_Few_Pixels(const Bytes& file) {
    if (file.size() < 18) return true;
    const unsigned width = file[12] | (file[13] << 8), height = file[14] | (file[15] << 8);
    return uint64_t(width) * height <= (uint64_t(1) << 20);
}

}  // namespace

TEST(TgaCorpus, EverySeedLoads) {
    const std::vector<std::string> seeds = Files_In(std::string(PIXMILL_SOURCE_DIR) + "/fuzz/corpus/fuzz_tga_load");
    EXPECT_GE(seeds.size(), 30u);
    for (const std::string& path : seeds) {
        const Bytes file = As_Bytes(Read_File(path));
        const Loaded rgba = Load_Tga(file);
        EXPECT_TRUE(rgba.ok) << path;
        EXPECT_EQ(Load_Tga(file, TGA_FORMAT_RGB).ok, rgba.ok) << path;
    }
}

TEST(TgaCorpus, CoverageAndFindingInputsAreHandled) {
    std::vector<std::string> paths = Files_In(std::string(PIXMILL_SOURCE_DIR) + "/fuzz/coverage/fuzz_tga_load");
    EXPECT_GE(paths.size(), 100u);
    for (const std::string& path : Files_In(std::string(PIXMILL_SOURCE_DIR) + "/fuzz/regressions/fuzz_tga_load"))
        paths.push_back(path);
    for (const std::string& path : paths) {
        const Bytes file = As_Bytes(Read_File(path));
        if (!Claims_Few_Pixels(file)) continue;
        const Loaded rgba = Load_Tga(file);
        EXPECT_TRUE(rgba.ok || (rgba.error >= 1 && rgba.error <= 12)) << path;
        EXPECT_EQ(Load_Tga(file, TGA_FORMAT_RGB).error, rgba.error) << path;
    }
}
