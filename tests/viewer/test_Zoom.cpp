// The zoom's arithmetic: lengths, the pixel under a screen point, fitting, the point kept
// still by a zoom, and the zoom as the status line writes it.
#include <gtest/gtest.h>

#include "viewer/Zoom.h"

namespace {

TEST(Zoom, LengthsAndCoordinatesAtEachZoom) {
    struct Case {
        int length, exponent;
        long long zoomed;
        long long shown, image;  // a screen coordinate and the image pixel under it
    } cases[] = {
        {100, 0, 100, 57, 57},
        {100, 3, 800, 799, 99},     // the last screen pixel of an 8 x 8 block
        {100, 2, 400, 4, 1},
        {100, -1, 50, 49, 98},      // the block's first pixel
        {101, -1, 51, 50, 100},     // a part block at the edge still takes a screen pixel
        {1, -6, 1, 0, 0},
        {4096, -3, 512, 511, 4088},
        {65535, 5, 2097120, 2097119, 65534},  // the last pixel
        {0, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " at 2^" + std::to_string(c.exponent));
        EXPECT_EQ(Zoomed_Length(c.length, c.exponent), c.zoomed);
        EXPECT_EQ(Image_Coordinate(c.shown, c.exponent), c.image);
    }
}

TEST(Zoom, TheExponentStaysWithinOneSixtyFourthToThirtyTwo) {
    EXPECT_EQ(Clamp_Zoom_Exponent(-7), -6);
    EXPECT_EQ(Clamp_Zoom_Exponent(-6), -6);
    EXPECT_EQ(Clamp_Zoom_Exponent(0), 0);
    EXPECT_EQ(Clamp_Zoom_Exponent(5), 5);
    EXPECT_EQ(Clamp_Zoom_Exponent(9), 5);
}

// Room 1280 x 974: a 1280 x 1024 screen less the command band.
TEST(Zoom, FitIsTheLargestZoomAtWhichThePictureFits) {
    struct Case {
        int width, height, roomWidth, roomHeight, least, expected;
    } cases[] = {
        {4096, 4096, 1280, 974, -6, -3},  // 1024 rows would not fit in 974
        {4096, 4096, 1280, 974, -2, -2},  // the least zoom the reduced copies allow
        {1280, 974, 1280, 974, -6, 0},
        {1281, 10, 1280, 974, -6, -1},
        {100, 40, 1280, 974, -6, 3},      // small pictures are enlarged
        {1, 1, 1280, 974, -6, 5},         // no further than 32 x
        {300000, 1, 1280, 974, -6, -6},   // fits at none: the least
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(Fit_Zoom_Exponent(c.width, c.height, c.roomWidth, c.roomHeight, c.least), c.expected);
    }
}

// The image point under the anchor, (scroll + anchor) / 2^exponent, is the same before and
// after; zooming out rounds it down to the block that holds it.
TEST(Zoom, AZoomKeepsThePointUnderTheAnchorStill) {
    struct Case {
        long long scroll;
        int anchor, from, to;
        long long expected;
    } cases[] = {
        {100, 50, 0, 1, 250},   // point 150 -> (250 + 50) / 2 = 150
        {250, 50, 1, 0, 100},   // and back
        {0, 0, 0, 5, 0},
        {37, 10, 0, 3, 366},    // point 47 -> (366 + 10) / 8 = 47
        {1000, 200, 0, -3, -50},  // point 1200 -> block 150; the caller clamps the scroll
        {3, 5, 2, -1, -4},      // point 2 (8 / 4) -> block 1 of 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(Anchored_Scroll(c.scroll, c.anchor, c.from, c.to), c.expected)
            << c.scroll << " + " << c.anchor << " from 2^" << c.from << " to 2^" << c.to;
}

TEST(Zoom, TextOfEachZoom) {
    const char* const expected[] = {"1.5625%", "3.125%", "6.25%", "12.5%", "25%", "50%",
                                    "100%",    "200%",   "400%",  "800%",  "1600%", "3200%"};
    for (int exponent = c_leastZoomExponent; exponent <= c_largestZoomExponent; ++exponent)
        EXPECT_EQ(Zoom_Text(exponent), expected[exponent - c_leastZoomExponent]);
}

}  // namespace
