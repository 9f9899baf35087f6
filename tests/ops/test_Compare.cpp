// "compare": the line it prints, worked out by hand, and its refusals; the image never changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image/TargaImage.h"
#include "ops/Compare.h"
#include "support/SlotFixture.h"
#include "support/TestSupport.h"
#include "support/TgaBytes.h"

namespace {

class CompareCommand : public Slot_Test {};

// Each case writes a 2 by 2 TGA and compares a fresh slot against it. The printed line must match,
// and the slot's pixels must still be the ones it started with.
TEST_F(CompareCommand, PrintsPsnrLargestDifferenceAndDifferingPixels) {
    // Opaque pixels, so the file's straight bytes load as they are stored.
    const Bytes mine = {10, 20, 30, 255, 0, 0, 0, 255, 200, 100, 50, 255, 7, 7, 7, 255};
    const struct {
        Bytes other;
        std::string line;
    } cases[] = {
        {mine, "PSNR: inf dB, max difference: 0, differing pixels: 0 of 4\n"},
        // One channel off by 1: MSE = 1 / 16, PSNR = 10 log10(65025 * 16) = 60.17.
        {{10, 20, 31, 255, 0, 0, 0, 255, 200, 100, 50, 255, 7, 7, 7, 255},
         "PSNR: 60.17 dB, max difference: 1, differing pixels: 1 of 4\n"},
        // Squares 25 + 100: MSE = 125 / 16, PSNR = 10 log10(65025 * 16 / 125) = 39.20.
        {{15, 20, 30, 255, 0, 10, 0, 255, 200, 100, 50, 255, 7, 7, 7, 255},
         "PSNR: 39.20 dB, max difference: 10, differing pixels: 2 of 4\n"},
        // One channel off by 255: MSE = 65025 / 16, PSNR = 10 log10(16) = 12.04.
        {{10, 20, 30, 255, 255, 0, 0, 255, 200, 100, 50, 255, 7, 7, 7, 255},
         "PSNR: 12.04 dB, max difference: 255, differing pixels: 1 of 4\n"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same file before the command reads it.
        Write_File(Path("other.tga"), Tga_Of(2, 2, c.other));
        slot_ = Make_Image(2, 2, mine);
        const Outcome outcome = Run_Command("compare " + Path("other.tga"), slot_);
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.out, c.line);
        EXPECT_EQ(Pixels_Of(*slot_), mine);
        delete slot_;
        slot_ = nullptr;
    }
}

// Alpha counts as a channel. Pixel 0 differs by 3 in alpha (9) and pixel 2 by 1 in green (1), so
// the squared sum is 10, the largest difference is 3, and 2 of the 3 pixels differ. The mean is
// then taken over 12 channels.
TEST(Comparison, CountsEveryChannelAlphaToo) {
    std::unique_ptr<TargaImage> a(Make_Image(3, 1, {0, 0, 0, 0, 5, 5, 5, 5, 9, 9, 9, 9}));
    std::unique_ptr<TargaImage> b(Make_Image(3, 1, {0, 0, 0, 3, 5, 5, 5, 5, 9, 8, 9, 9}));
    const Comparison comparison = Compare_Pixels(*a, *b);
    EXPECT_EQ(comparison.squared_sum, 10u);
    EXPECT_EQ(comparison.max_difference, 3);
    EXPECT_EQ(comparison.differing, 2u);
    EXPECT_EQ(comparison.pixels, 3u);
    // MSE = 10 / 12, PSNR = 10 log10(65025 * 1.2) = 48.92.
    EXPECT_EQ(Comparison_Line(comparison), "PSNR: 48.92 dB, max difference: 3, differing pixels: 2 of 3");
}

TEST(Comparison, SameSumsForEveryWorkerCount) {
    Bytes first, second;
    // 400 * 300 * 4 bytes, with i * 7 wrapping modulo 256 in the cast.
    for (int i = 0; i < 400 * 300 * 4; ++i) {
        first.push_back(static_cast<unsigned char>(i * 7));
        // Every eleventh byte has i % 256 added, again wrapping, so differences of many sizes fall
        // in every part of the picture.
        second.push_back(static_cast<unsigned char>(i * 7 + (i % 11 == 0 ? i % 256 : 0)));
    }
    std::unique_ptr<TargaImage> a(Make_Image(400, 300, first)), b(Make_Image(400, 300, second));
    // The lambda is called at once, so the forced single worker lasts only while the reference
    // line is made.
    const std::string single = [&] {
        const Forced_Workers forced(1);
        return Comparison_Line(Compare_Pixels(*a, *b));
    }();
    // Any split into 2, 3 or 7 workers must print exactly the same line as one worker.
    for (int workers : {2, 3, 7}) {
        const Forced_Workers forced(workers);
        EXPECT_EQ(Comparison_Line(Compare_Pixels(*a, *b)), single) << workers;
    }
}

TEST_F(CompareCommand, RefusesAnotherSizeAndReportsFilesThatDoNotLoad) {
    // A 3 by 2 picture of all 9s, 24 bytes, is loadable but the wrong size for the 2 by 2 slot.
    Write_File(Path("wide.tga"), Tga_Of(3, 2, Bytes(24, 9)));
    const struct {
        std::string line;
        std::string out;
    } cases[] = {
        {"compare " + Path("wide.tga"), "Compare: Images not the same size\n"},
        {"compare " + Path("missing.tga"), "TGA Error: cannot open file: " + Path("missing.tga") +
                                               ": No such file or directory\nUnable to load image:  " + Path("missing.tga") + "\n"},
        {"compare", "No filename given.\nUnable to load image:  \n"},
        {"compare a b", "Usage:  compare FILE  (a name with blanks goes in double quotes)\n"},
    };
    // Every refusal runs against a 2 by 2 picture whose bytes are all 200.
    for (const auto& c : cases) Expect_Refused(c.line, c.out, 2, 2, Bytes(16, 200));
}

}  // namespace
