// "pad" and "trim": margins added and taken off, checked pixel by pixel.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image/TargaImage.h"
#include "ops/Margins.h"
#include "support/SlotFixture.h"
#include "support/TestSupport.h"

namespace {

// A w x h picture whose pixel (x, y) is (x + 1, y + 1, 7, 200 + x % 2), premultiplied-valid.
Bytes Numbered(int width, int height) {
    // Example: pixel (2, 1) holds 3, 2, 7, 200. At the small sizes used here the colours stay
    // under the alpha of 200 or 201.
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {static_cast<unsigned char>(x + 1), static_cast<unsigned char>(y + 1), 7,
                                         static_cast<unsigned char>(200 + x % 2)});
    return pixels;
}

class MarginCommands : public Slot_Test {};

TEST_F(MarginCommands, PadSurroundsThePictureWithClearPixels) {
    // Each case is a picture size and four margins; the last adds nothing and must leave the
    // picture as it was.
    const struct {
        int width, height, left, top, right, bottom;
    } cases[] = {{3, 2, 1, 2, 3, 4}, {1, 1, 0, 0, 5, 0}, {1, 4, 2, 0, 0, 1}, {4, 1, 0, 3, 0, 0}, {2, 2, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        slot_ = Make_Image(c.width, c.height, Numbered(c.width, c.height));
        const std::string line = "pad " + std::to_string(c.left) + " " + std::to_string(c.top) + " " +
                                 std::to_string(c.right) + " " + std::to_string(c.bottom);
        const Outcome outcome = Run_Command(line, slot_);
        ASSERT_TRUE(outcome.result) << line;
        EXPECT_EQ(outcome.out, "") << line;
        // First case: a 3x2 picture with margins 1, 2, 3, 4 becomes 7 wide (3 + 1 + 3) and 8 high
        // (2 + 2 + 4).
        const int width = c.width + c.left + c.right, height = c.height + c.top + c.bottom;
        ASSERT_EQ(slot_->width, width) << line;
        ASSERT_EQ(slot_->height, height) << line;
        const Bytes source = Numbered(c.width, c.height);
        // Every byte starts at zero, so the margins are expected fully clear, colour and alpha
        // both.
        Bytes expected(TargaImage::Byte_Count(width, height), 0);
        // Each source pixel moves right by left and down by top; in the first case pixel (0, 0)
        // lands at byte ((0 + 2) * 7 + 0 + 1) * 4 = 60.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < 4; ++k)
                    expected[((static_cast<size_t>(y) + c.top) * width + x + c.left) * 4 + k] =
                        source[(static_cast<size_t>(y) * c.width + x) * 4 + k];
        EXPECT_EQ(Pixels_Of(*slot_), expected) << line;
        // Deleted and nulled at the end of each case, so the next Make_Image fills an empty slot.
        delete slot_;
        slot_ = nullptr;
    }
}

TEST_F(MarginCommands, PadRefusesNegativeWidthsAndSidesPastTheLimit) {
    const std::string usage = "Usage:  pad LEFT TOP RIGHT BOTTOM, in whole pixels from 0\n";
    // A 3x2 picture padded by 65533 would be 65536 wide, one past the limit. Two margins of
    // 2147483647 go past the range of int, and that line too is refused as too large.
    const std::string large = "Image too large to pad: a side would exceed 65535 pixels.\n";
    const struct {
        const char* line;
        const std::string& out;
    } cases[] = {{"pad 1 1 1", usage},           {"pad -1 0 0 0", usage},       {"pad 0 0 0 -3", usage},
                 {"pad 1 1 1 1 1", usage},       {"pad 1.5 0 0 0", usage},      {"pad 65533 0 0 0", large},
                 {"pad 0 65533 0 1", large},     {"pad 2147483647 0 2147483647 0", large}};
    // Each refused line is checked through the fixture against a 3x2 numbered picture.
    for (const auto& c : cases) Expect_Refused(c.line, c.out, 3, 2, Numbered(3, 2));
    slot_ = Make_Image(3, 2, Numbered(3, 2));
    // 3 + 65532 = 65535, the largest side accepted.
    ASSERT_TRUE(Run_Command("pad 65532 0 0 0", slot_).result);  // exactly 65535 wide
    EXPECT_EQ(slot_->width, 65535);
}

// A border of the top-left pixel's colour (all four bytes) around a block of other pixels.
TEST_F(MarginCommands, TrimKeepsTheSmallestRectangleOfOtherPixels) {
    // Every pixel outside the block holds this border value.
    const unsigned char border[4] = {10, 20, 30, 40};
    const struct {
        int width, height;
        int x, y, w, h;  // the block of other pixels; w = 0 for none
    } cases[] = {{6, 5, 1, 2, 3, 2}, {6, 5, 0, 1, 1, 1}, {6, 5, 5, 4, 1, 1}, {1, 7, 0, 3, 1, 2},
                 {7, 1, 2, 0, 4, 1}, {1, 1, 0, 0, 0, 0}, {4, 4, 0, 0, 0, 0}, {5, 3, 0, 1, 5, 1}};
    for (const auto& c : cases) {
        Bytes pixels;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                // Inside, a pixel that differs from the border in one byte only, alpha for some.
                pixels.insert(pixels.end(), {border[0], border[1], border[2],
                                             static_cast<unsigned char>(inside && (x + y) % 2 ? 41 : 40)});
                // Even pixels inside differ in the first byte (11 for 10) and odd ones in alpha
                // (41 for 40), so trim must compare all four bytes.
                if (inside && (x + y) % 2 == 0) pixels[pixels.size() - 4] = 11;
            }
        slot_ = Make_Image(c.width, c.height, pixels);
        ASSERT_TRUE(Run_Command("trim", slot_).result);
        // With no block (w = 0) every pixel equals the top-left one, and trim must keep the whole
        // picture rather than empty it.
        const int kept_width = c.w > 0 ? c.w : c.width, kept_height = c.w > 0 ? c.h : c.height;
        const int kept_x = c.w > 0 ? c.x : 0, kept_y = c.w > 0 ? c.y : 0;
        ASSERT_EQ(slot_->width, kept_width) << c.width << "x" << c.height;
        ASSERT_EQ(slot_->height, kept_height) << c.width << "x" << c.height;
        Bytes expected;
        // The expected bytes are the kept rows copied from the source. In the first case these are
        // columns 1 to 3 of rows 2 and 3, a 3x2 picture.
        for (int y = kept_y; y < kept_y + kept_height; ++y)
            expected.insert(expected.end(), pixels.begin() + (static_cast<size_t>(y) * c.width + kept_x) * 4,
                            pixels.begin() + (static_cast<size_t>(y) * c.width + kept_x + kept_width) * 4);
        EXPECT_EQ(Pixels_Of(*slot_), expected) << c.width << "x" << c.height;
        delete slot_;
        slot_ = nullptr;
    }
}

TEST(TrimBox, TheBorderIsMeasuredFromEverySide) {
    // Other pixels at (1, 1) and (4, 3) only: the box spans both.
    Bytes pixels(TargaImage::Byte_Count(6, 5), 0);
    // In an all-zero picture the top-left pixel, and so the border, is 0, 0, 0, 0. Pixel (1, 1)
    // differs in its first byte and pixel (4, 3) in its alpha.
    pixels[(1 * 6 + 1) * 4] = 1;
    pixels[(3 * 6 + 4) * 4 + 3] = 255;
    std::unique_ptr<TargaImage> image(Make_Image(6, 5, pixels));
    const Trim_Box box = Find_Trim_Box(*image);
    // Columns 1 to 4 give width 4, and rows 1 to 3 give height 3.
    EXPECT_EQ(box.x, 1);
    EXPECT_EQ(box.y, 1);
    EXPECT_EQ(box.width, 4);
    EXPECT_EQ(box.height, 3);
}

}  // namespace
