// "rotate": exactness against the plain model, the angle in radians, the direction of turn,
// transparent corners, the per-channel cap, invalid angles, tiny and empty images.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "CommandCheck.h"
#include "FilterReference.h"
#include "Rotate.h"
#include "TestSupport.h"

namespace {

// Tiny and odd sizes, and one large enough to be split between threads.
const int c_sizes[][2] = {{1, 1}, {2, 1}, {1, 2},   {2, 2},   {3, 3},   {4, 4},
                          {5, 5}, {1, 9}, {9, 1}, {13, 8}, {31, 37}, {300, 451}};

// The red channel of a square image whose left column is bright and the rest dark, turned.
std::unique_ptr<TargaImage> Turned_Left_Column(int n, float degrees) {
    // Builds the square row by row with four bytes per pixel, red first and alpha 255, so the only
    // non-zero colour byte is the red of column 0.
    Bytes bytes;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) bytes.insert(bytes.end(), {Bytes::value_type(x == 0 ? 255 : 0), 0, 0, 255});
    std::unique_ptr<TargaImage> image(Make_Image(n, n, bytes));
    // A failed turn is reported here, but the image is still returned, so the caller's row checks
    // run on whatever it holds.
    EXPECT_TRUE(image->Rotate(degrees));
    return image;
}

int Red_Sum_Of_Row(const TargaImage& image, int y) {
    int sum = 0;
    // The sum starts at x = 1, so it covers n - 1 pixels; that is why the thresholds in the
    // direction test scale by n - 1.
    for (int x = 1; x < image.width; ++x) sum += image.pixels[(y * image.width + x) * 4];
    return sum;
}

}  // namespace

TEST(Rotate, MatchesThePlainModelBitForBit) {
    const float angles[] = {90.0f, -90.0f, 180.0f, 30.0f, 45.0f, 360.0f, 0.001f, -725.5f, 12.34f};
    // The whole check runs inside the helper once for each vector width it selects; wide only
    // labels the failure message.
    reference::For_Both_Vector_Widths([&](bool wide) {
        // Incremented before each use, so the first image gets seed 301 and every size and angle
        // pair gets its own repeatable bytes.
        unsigned seed = 300;
        for (const auto& size : c_sizes)
            for (float angle : angles) {
                // Only 300 x 451 (135300 pixels) passes the limit, so it alone is cut down to the
                // 30 and -90 turns; all smaller sizes try all nine angles.
                if (size[0] * size[1] > 10000 && angle != 30.0f && angle != -90.0f) continue;
                const Bytes bytes = reference::Random_Bytes(TargaImage::Byte_Count(size[0], size[1]), ++seed);
                std::unique_ptr<TargaImage> image(Make_Image(size[0], size[1], bytes));
                // The model's result is taken before Rotate, which changes image itself.
                const reference::Image expected = reference::Rotate(reference::Of(*image), angle);
                ASSERT_TRUE(image->Rotate(angle));
                // A turn keeps the canvas size; what falls outside is dropped and uncovered parts
                // are filled.
                EXPECT_EQ(image->width, size[0]);
                EXPECT_EQ(image->height, size[1]);
                EXPECT_EQ(Pixels_Of(*image), expected.pixels)
                    << size[0] << "x" << size[1] << " by " << angle << (wide ? " wide" : " baseline");
            }
    });
}

TEST(DegreesToRadians, MultipliesBySinglePrecisionPiOver180) {
    struct Case {
        float degrees, radians;
    } cases[] = {
        {180.0f, 3.14159f},
        {90.0f, 1.570795f},
        {-90.0f, -1.570795f},
        {360.0f, 6.28318f},
        {30.0f, static_cast<float>(30.0 * static_cast<double>(3.14159f) / 180.0)},
    };
    // Exact float equality: 90 must give 1.570795f, half of 3.14159f, so the conversion has to use
    // that short pi rather than a more precise one.
    for (const Case& c : cases) EXPECT_EQ(DegreesToRadians(c.degrees), c.radians) << c.degrees;
}

TEST(Rotate, TurnsClockwiseAsDisplayedForPositiveAngles) {
    const int n = 9;
    // 90: the left column lands along the top row.  -90: towards the bottom, where the last
    // row samples source column 1 and sees column 0 only at the edge of its neighbourhood.
    std::unique_ptr<TargaImage> clockwise = Turned_Left_Column(n, 90.0f);
    // With n = 9 the eight summed pixels must exceed 1200, an average above 150, after the left
    // column turns onto the top row.
    EXPECT_GT(Red_Sum_Of_Row(*clockwise, 0), 150 * (n - 1));
    EXPECT_EQ(Red_Sum_Of_Row(*clockwise, n - 1), 0);
    std::unique_ptr<TargaImage> counter = Turned_Left_Column(n, -90.0f);
    EXPECT_EQ(Red_Sum_Of_Row(*counter, 0), 0);
    // The bottom row only needs more than 160 over eight pixels, since column 0 reaches it just at
    // the edge of the sampling neighbourhood.
    EXPECT_GT(Red_Sum_Of_Row(*counter, n - 1), 20 * (n - 1));
    // Row 6 stays dark, so the bright column does not spread two rows up.
    EXPECT_EQ(Red_Sum_Of_Row(*counter, n - 3), 0);
}

TEST(Rotate, LeavesUncoveredCornersBlackAndTransparent) {
    std::unique_ptr<TargaImage> image(Make_Uniform(20, 16, 200, 100, 50, 255));
    ASSERT_TRUE(image->Rotate(45.0f));
    const int corners[][2] = {{0, 0}, {19, 0}, {0, 15}, {19, 15}};
    for (const auto& corner : corners) {
        // A row of 20 pixels is 80 bytes, so the corner (19, 15) starts at byte (15 * 20 + 19) * 4
        // = 1276.
        const unsigned char* pixel = image->pixels + (corner[1] * 20 + corner[0]) * 4;
        EXPECT_EQ(Bytes(pixel, pixel + 4), (Bytes{0, 0, 0, 0})) << corner[0] << "," << corner[1];
    }
    // 180 about (2, 2) on 4 x 4: output row 0 and column 0 fall almost entirely outside.
    std::unique_ptr<TargaImage> small(Make_Uniform(4, 4, 255, 255, 255, 255));
    ASSERT_TRUE(small->Rotate(180.0f));
    for (int i = 0; i < 4; ++i) {
        // On a 4-wide image, i * 4 + 3 is the alpha of row 0, column i, and i * 16 + 3 the alpha
        // of column 0, row i, since a row holds 16 bytes.
        EXPECT_LT(small->pixels[i * 4 + 3], 40) << "row 0, column " << i;
        EXPECT_LT(small->pixels[i * 16 + 3], 40) << "column 0, row " << i;
    }
    EXPECT_GT(small->pixels[(2 * 4 + 2) * 4 + 3], 200);
}

TEST(Rotate, NeverRaisesAChannelAboveItsNeighbourhood) {
    std::unique_ptr<TargaImage> image(Make_Uniform(24, 24, 180, 90, 30, 255));
    ASSERT_TRUE(image->Rotate(17.0f));
    const unsigned char level[4] = {180, 90, 30, 255};
    // Only the inner 12 x 12 block is checked, away from the corners the 17-degree turn leaves
    // uncovered.
    for (int y = 6; y < 18; ++y)
        for (int x = 6; x < 18; ++x)
            for (int c = 0; c < 4; ++c) {
                const unsigned char v = image->pixels[(y * 24 + x) * 4 + c];
                EXPECT_LE(v, level[c]);
                // Each channel keeps at least 89 percent of its level: red 180 must stay at 161 or
                // more, alpha 255 at 227 or more.
                EXPECT_GE(v, level[c] * 0.89) << x << "," << y << " channel " << c;
            }
}

TEST(Rotate, RejectsAnglesWithoutASineAndLeavesEmptyImagesAlone) {
    // The sine of an infinite or NaN angle is NaN, so both are refused with the message and the
    // pixels are left as they were.
    for (float angle : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
        std::unique_ptr<TargaImage> image(Make_Uniform(3, 2, 1, 2, 3, 4));
        const Bytes before = Pixels_Of(*image);
        const std::string out = Capture_Stdout([&] { EXPECT_FALSE(image->Rotate(angle)); });
        EXPECT_EQ(out, "Invalid rotation angle.\n");
        EXPECT_EQ(Pixels_Of(*image), before);
    }
    TargaImage empty;
    // An image with no pixels counts as turned and keeps a null pointer.
    EXPECT_TRUE(empty.Rotate(30.0f));
    EXPECT_EQ(empty.pixels, nullptr);
}

TEST(rotmap, GivesTheOutputPixelOfTheWholeRotation) {
    const Bytes bytes = reference::Random_Bytes(TargaImage::Byte_Count(11, 7), 5);
    std::unique_ptr<TargaImage> source(Make_Image(11, 7, bytes));
    // Rotate changes its image, so a twin built from the same bytes is turned while rotmap samples
    // the untouched source.
    std::unique_ptr<TargaImage> turned(Make_Image(11, 7, bytes));
    ASSERT_TRUE(turned->Rotate(33.0f));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) {
            unsigned char pixel[4];
            rotmap(x, y, DegreesToRadians(33.0f), *source, pixel);
            const unsigned char* expected = turned->pixels + (y * 11 + x) * 4;
            EXPECT_EQ(Bytes(pixel, pixel + 4), Bytes(expected, expected + 4)) << x << "," << y;
        }
}

TEST(RotateCommand, SavesWhatTheOperationGivesThroughTheProgram) {
    struct Case {
        const char* command;
        float angle;
        int width, height;
    } cases[] = {
        {"rotate 30", 30.0f, 9, 7}, {"rotate -90", -90.0f, 8, 8}, {"rotate 45", 45.0f, 1, 1},
        {"rotate 200", 200.0f, 2, 1}, {"rotate 10", 10.0f, 1, 2},
    };
    // The first case gets seed 71, each later case the next.
    unsigned seed = 70;
    for (const Case& c : cases) {
        // Copied so that the lambda holds its own value of the angle.
        const float angle = c.angle;
        Check_Command_Through_Program(c.command, c.width, c.height,
                                      reference::Random_Bytes(TargaImage::Byte_Count(c.width, c.height), ++seed),
                                      [angle](TargaImage& image) { return image.Rotate(angle); });
    }
}
