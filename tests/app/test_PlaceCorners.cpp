// "place FILE X Y CORNER": X and Y measured inwards from the named corner, or from the centred
// position, checked against "place" at the top-left coordinates worked out by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/SlotFixture.h"
#include "support/TestSupport.h"
#include "support/TgaBytes.h"

namespace {

class PlaceCorners : public Slot_Test {};

TEST_F(PlaceCorners, EachCornerMeansTheTopLeftPositionItNames) {
    // A 3 x 2 opaque logo of distinct pixels on a 10 x 7 picture, and a 13 x 9 one larger
    // than the picture (centred with a negative, odd room).
    Bytes logo, big;
    for (int i = 0; i < 6; ++i) logo.insert(logo.end(), {static_cast<unsigned char>(40 * i), 9, 200, 255});
    for (int i = 0; i < 13 * 9; ++i) big.insert(big.end(), {static_cast<unsigned char>(i), 1, 2, 255});
    Write_File(Path("logo.tga"), Tga_Of(3, 2, logo));
    Write_File(Path("big.tga"), Tga_Of(13, 9, big));
    const struct {
        std::string file, offsets, corner;
        int x, y;  // the top-left position it means
    } cases[] = {
        {"logo.tga", "2 1", "", 2, 1},
        {"logo.tga", "2 1", "top-left", 2, 1},
        {"logo.tga", "2 1", "top-right", 10 - 3 - 2, 1},
        {"logo.tga", "2 1", "bottom-left", 2, 7 - 2 - 1},
        {"logo.tga", "0 0", "bottom-right", 7, 5},
        {"logo.tga", "-1 -1", "bottom-right", 8, 6},
        {"logo.tga", "0 0", "centre", 3, 2},  // floor(7 / 2), floor(5 / 2)
        {"logo.tga", "1 -2", "centre", 4, 0},
        {"logo.tga", "1 -2", "center", 4, 0},
        {"big.tga", "0 0", "centre", -2, -1},  // floor(-3 / 2), floor(-2 / 2)
        {"big.tga", "0 0", "bottom-right", -3, -2},
    };
    for (const auto& c : cases) {
        slot_ = Make_Uniform(10, 7, 5, 6, 7, 255);
        TargaImage* expected = Make_Uniform(10, 7, 5, 6, 7, 255);
        const std::string line = "place " + Path(c.file) + " " + c.offsets + (c.corner.empty() ? "" : " " + c.corner);
        const Outcome outcome = Run_Command(line, slot_);
        EXPECT_TRUE(outcome.result) << line;
        EXPECT_EQ(outcome.out, "") << line;
        ASSERT_TRUE(Run_Command("place " + Path(c.file) + " " + std::to_string(c.x) + " " + std::to_string(c.y), expected).result);
        EXPECT_EQ(Pixels_Of(*slot_), Pixels_Of(*expected)) << line;
        EXPECT_NE(Pixels_Of(*slot_), Pixels_Of(*std::unique_ptr<TargaImage>(Make_Uniform(10, 7, 5, 6, 7, 255))))
            << line << ": the logo lands on the picture";
        delete expected;
        delete slot_;
        slot_ = nullptr;
    }
    // Far offsets do not overflow: the logo lands outside and nothing changes.
    slot_ = Make_Uniform(10, 7, 5, 6, 7, 255);
    for (const char* line : {" 2147483647 0 top-right", " -2147483648 -2147483648 bottom-right", " 2147483647 0 centre"})
        EXPECT_TRUE(Run_Command("place " + Path("logo.tga") + line, slot_).result) << line;
    EXPECT_EQ(Pixels_Of(*slot_), Pixels_Of(*std::unique_ptr<TargaImage>(Make_Uniform(10, 7, 5, 6, 7, 255))));
}

TEST_F(PlaceCorners, AnUnknownCornerIsRefusedBeforeTheFileIsRead) {
    const std::string usage =
        "Usage:  place FILE X Y [CORNER], X and Y in whole pixels inwards from CORNER: top-left (the default), "
        "top-right, bottom-left, bottom-right or centre\n";
    for (const char* corner : {"centr", "Top-Left", "middle", "top-left x"}) {
        slot_ = Make_Uniform(4, 4, 5, 6, 7, 255);
        const Outcome outcome = Run_Command("place " + Path("missing.tga") + " 0 0 " + corner, slot_);
        EXPECT_FALSE(outcome.result) << corner;
        EXPECT_EQ(outcome.out, usage) << corner;
        delete slot_;
        slot_ = nullptr;
    }
}

}  // namespace
