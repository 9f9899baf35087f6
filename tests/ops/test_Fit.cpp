// The size that fits a box, and the "fit" command that resizes to it.
#include <gtest/gtest.h>

#include <climits>

#include "image/TargaImage.h"
#include "ops/Fit.h"
#include "support/SlotFixture.h"

TEST(FitSize, LargestSizeWithinTheBoxNeverLarger) {
    struct Case {
        int width, height, box_width, box_height;
        int expected_width, expected_height;
    } cases[] = {
        {4000, 3000, 1600, 1600, 1600, 1200},  // landscape: the width decides
        {3000, 4000, 1600, 1600, 1200, 1600},  // portrait: the height decides
        {800, 600, 1600, 1600, 800, 600},      // already fits: never enlarged
        {1600, 1600, 1600, 1600, 1600, 1600},  // exactly the box
        {1601, 10, 1600, 1600, 1600, 10},      // 9.99 rounds to 10
        {3, 2, 2, 2, 2, 1},                    // 1.33 rounds to 1
        {3, 2, 1, 100, 1, 1},                  // 0.67 rounds to 1
        {5, 2, 2, 100, 2, 1},                  // 0.8 rounds to 1
        {4, 2, 3, 100, 3, 2},                  // 1.5: a half rounds up
        {200, 100, 100, 50, 100, 50},          // both ratios equal: the width's rule
        {100000, 1, 10, 10, 10, 1},            // at least one pixel
        {1, 100000, 10, 10, 1, 10},
        {65535, 65535, INT_MAX, 1, 1, 1},      // no overflow in the comparison
    };
    for (const auto& c : cases) {
        const Picture_Size size = Fit_Size(c.width, c.height, c.box_width, c.box_height);
        EXPECT_EQ(size.width, c.expected_width) << c.width << "x" << c.height << " in " << c.box_width << "x" << c.box_height;
        EXPECT_EQ(size.height, c.expected_height) << c.width << "x" << c.height << " in " << c.box_width << "x" << c.box_height;
    }
}

class FitCommandTest : public Slot_Test {};

// "fit" is "resize" to the fitted size; arguments are whole numbers from 1.
TEST_F(FitCommandTest, ResizesAsResizeDoesOrRefuses) {
    slot_ = Make_Uniform(40, 30, 10, 20, 30, 255);
    TargaImage* resized = Make_Uniform(40, 30, 10, 20, 30, 255);
    ASSERT_TRUE(Run_Command("resize 16 12", resized).result);
    ASSERT_TRUE(Run_Command("fit 16 100", slot_).result);
    EXPECT_EQ(slot_->width, 16);
    EXPECT_EQ(slot_->height, 12);
    EXPECT_EQ(Pixels_Of(*slot_), Pixels_Of(*resized));
    delete resized;
    const std::string usage = "Usage:  fit WIDTH HEIGHT, in whole pixels from 1\n";
    for (const char* line : {"fit", "fit 10", "fit 0 10", "fit 10 -1", "fit 10 10 10", "fit 10 1.5"}) {
        const Outcome outcome = Run_Command(line, slot_);
        EXPECT_FALSE(outcome.result) << line;
        EXPECT_EQ(outcome.out, usage) << line;
        EXPECT_EQ(slot_->width, 16) << line;
    }
}
