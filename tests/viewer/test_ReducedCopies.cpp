// The reduced copies behind the zoomed-out view, checked against a plain model: each pixel of
// copy k is the average of the straight colours of the 2^k x 2^k image pixels it stands for
// (fewer at the right and bottom edges), rounded to the nearest with halves up.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "support/TestSupport.h"
#include "system/Parallel.h"
#include "viewer/ReducedCopies.h"

namespace {

// Random pixels, some transparent and some half so, stored premultiplied as the image keeps
// them.
std::unique_ptr<TargaImage> Random_Picture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    Bytes pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const unsigned kind = random() % 4;
        const unsigned char alpha = kind == 0 ? 0 : kind == 1 ? static_cast<unsigned char>(random() % 256) : 255;
        for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<unsigned char>(random() % (alpha + 1));
        pixels[i + 3] = alpha;
    }
    return std::unique_ptr<TargaImage>(Make_Image(width, height, pixels));
}

// Copy `level` as the model makes it, three bytes a pixel.
Bytes Model_Copy(const TargaImage& image, int level) {
    const int block = 1 << level;
    const int width = (image.width + block - 1) / block, height = (image.height + block - 1) / block;
    Bytes straight(static_cast<size_t>(image.width) * image.height * 3);
    Straighten_Pixels(image.pixels, static_cast<size_t>(image.width) * image.height, straight.data());
    Bytes copy;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned sums[3] = {0, 0, 0}, count = 0;
            for (int iy = y * block; iy < std::min((y + 1) * block, image.height); ++iy)
                for (int ix = x * block; ix < std::min((x + 1) * block, image.width); ++ix, ++count)
                    for (int c = 0; c < 3; ++c) sums[c] += straight[(static_cast<size_t>(iy) * image.width + ix) * 3 + c];
            for (unsigned sum : sums) copy.push_back(static_cast<unsigned char>((sum + count / 2) / count));
        }
    }
    return copy;
}

Bytes Made_Copy(const Reduced_Copies& copies, int level) {
    Bytes copy;
    for (int y = 0; y < copies.Height(level); ++y) {
        const unsigned char* row = copies.Row(level, y);
        copy.insert(copy.end(), row, row + static_cast<size_t>(copies.Width(level)) * 3);
    }
    return copy;
}

// Sizes that are powers of two, odd, narrow, and ones whose edge blocks are cut short at
// every level; the levels are as many as fit in a third of the image's bytes; the bands made
// on several workers give what one makes.
TEST(Reduced_Copies, EachPixelIsTheRoundedAverageOfTheStraightColoursItStandsFor) {
    struct Case {
        int width, height, levels;
    } cases[] = {
        {64, 64, 6}, {200, 130, 6}, {129, 67, 6}, {301, 3, 2}, {5, 5, 1}, {1, 1, 0}, {2, 2, 1},
        {50, 300, 6},  // five bands of 64 rows, the last cut short
    };
    unsigned seed = 1;
    for (const Case& c : cases) for (const int workers : {1, 3}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " on " +
                     std::to_string(workers) + " workers");
        const std::unique_ptr<TargaImage> image = Random_Picture(c.width, c.height, seed++);
        Reduced_Copies copies;
        Forced_Worker_Count() = workers;
        const bool made = copies.Make(*image, 6);
        Forced_Worker_Count() = 0;
        ASSERT_TRUE(made);
        ASSERT_EQ(copies.Levels(), c.levels);
        EXPECT_LE(copies.Bytes() * 3, TargaImage::Byte_Count(c.width, c.height));
        for (int level = 1; level <= copies.Levels(); ++level) {
            SCOPED_TRACE("copy " + std::to_string(level));
            const int block = 1 << level;
            EXPECT_EQ(copies.Width(level), (c.width + block - 1) / block);
            EXPECT_EQ(copies.Height(level), (c.height + block - 1) / block);
            EXPECT_TRUE(Made_Copy(copies, level) == Model_Copy(*image, level));
        }
    }
}

// A half that is exact at one level and at the next: 1 and 2 average to 1.5, shown 2; the
// four of 1, 2, 1, 2 to 1.5 as well, not to the average of two rounded averages (2).
TEST(Reduced_Copies, AveragesTheImagePixelsNotRoundedAverages) {
    Bytes pixels;
    for (int i = 0; i < 4; ++i) pixels.insert(pixels.end(), {1, 1, 1, 255, 2, 2, 2, 255, 1, 1, 1, 255, 1, 1, 1, 255});
    const std::unique_ptr<TargaImage> image(Make_Image(4, 4, pixels));
    Reduced_Copies copies;
    ASSERT_TRUE(copies.Make(*image, 2));
    ASSERT_EQ(copies.Levels(), 2);
    // Columns 0 and 1 hold 1 and 2: 1.5 rounds up; columns 2 and 3 hold 1 and 1.
    EXPECT_EQ(copies.Row(1, 0)[0], 2);
    EXPECT_EQ(copies.Row(1, 0)[3], 1);
    // Twelve 1s and four 2s: 1.25.
    EXPECT_EQ(copies.Row(2, 0)[0], 1);
}

TEST(Reduced_Copies, RefusedWithoutTheMemory) {
    const std::unique_ptr<TargaImage> image(Make_Uniform(2048, 1024, 10, 20, 30, 255));
    Reduced_Copies copies;
    {
        Memory_Ceiling ceiling(1 << 20);
        EXPECT_FALSE(copies.Make(*image, 6));
        EXPECT_EQ(copies.Levels(), 0);
    }
    ASSERT_TRUE(copies.Make(*image, 6));
    EXPECT_EQ(copies.Levels(), 6);
    EXPECT_EQ(copies.Row(6, 15)[2], 30);
}

}  // namespace
