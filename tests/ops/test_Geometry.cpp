// Quarter turns, flip, mirror and crop: exact bytes on small labelled pictures, identities on
// pictures large enough for tiles and bands, refusals and memory.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/FilterReference.h"
#include "support/TestSupport.h"

namespace {

// A picture whose pixel number k (1, 2, ... row by row) holds the bytes k, k + 64, k + 128,
// 255 - k, so that a pixel is known by any of its bytes and a byte moved alone shows.
Bytes Labelled_Bytes(const std::vector<int>& labels) {
    // Each label becomes four bytes in order; label 6, for instance, gives 6, 70, 134, 249. The
    // labels used here never exceed 12, so no byte wraps and each byte position differs from pixel
    // to pixel.
    Bytes bytes;
    for (int k : labels)
        bytes.insert(bytes.end(), {static_cast<unsigned char>(k), static_cast<unsigned char>(k + 64),
                                   static_cast<unsigned char>(k + 128), static_cast<unsigned char>(255 - k)});
    return bytes;
}

// Labels 1 to n in reading order: the picture before any move. Count_To(6) is the 3x2 picture
// drawn above the first test.
std::vector<int> Count_To(int n) {
    std::vector<int> labels;
    for (int k = 1; k <= n; ++k) labels.push_back(k);
    return labels;
}

// Formats the size as "WxH", so one comparison checks both sides and reads plainly in a failure
// message.
std::string Size_Of(const TargaImage& image) {
    return std::to_string(image.width) + "x" + std::to_string(image.height);
}

// A move under test, returning what the method returned, so each table below can hold lambdas over
// Turn, Flip, Mirror and Crop alike.
typedef std::function<bool(TargaImage&)> Operation;

}  // namespace

// 1 2 3
// 4 5 6
TEST(Geometry, EveryMoveOfALabelledPicture) {
    // Each case names a move, the size it must leave and the labels it must leave in reading
    // order.
    struct Case {
        const char* what;
        Operation run;
        const char* size;
        std::vector<int> labels;
    } cases[] = {
        {"turn 90", [](TargaImage& i) { return i.Turn(90); }, "2x3", {4, 1, 5, 2, 6, 3}},
        {"turn 180", [](TargaImage& i) { return i.Turn(180); }, "3x2", {6, 5, 4, 3, 2, 1}},
        {"turn 270", [](TargaImage& i) { return i.Turn(270); }, "2x3", {3, 6, 2, 5, 1, 4}},
        {"flip", [](TargaImage& i) { return i.Flip(); }, "3x2", {4, 5, 6, 1, 2, 3}},
        {"mirror", [](TargaImage& i) { return i.Mirror(); }, "3x2", {3, 2, 1, 6, 5, 4}},
    };
    for (const Case& c : cases) {
        // A fresh 3x2 picture for every case, so one move's result never feeds the next.
        std::unique_ptr<TargaImage> image(Make_Image(3, 2, Labelled_Bytes(Count_To(6))));
        // Capture_Stdout holds the printed text; a move that succeeds must print nothing, as the
        // next line checks.
        const std::string out = Capture_Stdout([&] { EXPECT_TRUE(c.run(*image)) << c.what; });
        EXPECT_EQ(out, "") << c.what;
        EXPECT_EQ(Size_Of(*image), c.size) << c.what;
        // For turn 90 the first output row is 4 1: the left column, read from the bottom up,
        // becomes the top row, which is a clockwise quarter turn.
        EXPECT_EQ(Pixels_Of(*image), Labelled_Bytes(c.labels)) << c.what;
    }
}

// Odd widths and heights, a single row and column, and sizes past the turn's 64-pixel tiles.
TEST(Geometry, MovesMatchTheirPixelMapsOnEverySizeAndSplit) {
    // Single-pixel rows and columns, odd sides, a size of exactly one tile, sizes one past and one
    // short of a tile, and sizes spanning several tiles each way.
    const int sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {5, 3}, {4, 9}, {64, 64}, {65, 63}, {130, 70}, {257, 129}};
    struct Move {
        const char* what;
        Operation run;
        // swaps_sides marks the quarter turns, whose output is h wide and w high.
        bool swaps_sides;
        // The source pixel (column, row) that output pixel (x, y) shows, on a w x h source.
        std::function<std::pair<int, int>(int x, int y, int w, int h)> from;
    } moves[] = {
        {"turn 90", [](TargaImage& i) { return i.Turn(90); }, true,
         [](int x, int y, int, int h) { return std::make_pair(y, h - 1 - x); }},
        {"turn 180", [](TargaImage& i) { return i.Turn(180); }, false,
         [](int x, int y, int w, int h) { return std::make_pair(w - 1 - x, h - 1 - y); }},
        {"turn 270", [](TargaImage& i) { return i.Turn(270); }, true,
         [](int x, int y, int w, int) { return std::make_pair(w - 1 - y, x); }},
        {"flip", [](TargaImage& i) { return i.Flip(); }, false,
         [](int x, int y, int, int h) { return std::make_pair(x, h - 1 - y); }},
        {"mirror", [](TargaImage& i) { return i.Mirror(); }, false,
         [](int x, int y, int w, int) { return std::make_pair(w - 1 - x, y); }},
    };
    // The seed goes up once per size and worker count, so each picture holds different bytes while
    // every run of the test repeats the same ones.
    unsigned seed = 1;
    for (int workers : {1, 2, 3, 7}) {
        // forced lives for one worker count, so every size and move inside runs under it, and the
        // failure text names that count.
        const Forced_Workers forced(workers);
        for (const auto& size : sizes) {
            const int w = size[0], h = size[1];
            const Bytes source = reference::Random_Bytes(TargaImage::Byte_Count(w, h), ++seed);
            for (const Move& move : moves) {
                // Every move of a size starts from the same source bytes.
                std::unique_ptr<TargaImage> image(Make_Image(w, h, source));
                ASSERT_TRUE(move.run(*image));
                const int out_w = move.swaps_sides ? h : w, out_h = move.swaps_sides ? w : h;
                const std::string where = std::string(move.what) + " of " + std::to_string(w) + "x" +
                                          std::to_string(h) + " on " + std::to_string(workers) + " workers";
                ASSERT_EQ(Size_Of(*image), std::to_string(out_w) + "x" + std::to_string(out_h)) << where;
                Bytes expected;
                // The expected picture is built pixel by pixel from the move's map, in the
                // output's reading order.
                for (int y = 0; y < out_h; ++y)
                    for (int x = 0; x < out_w; ++x) {
                        const std::pair<int, int> at = move.from(x, y, w, h);
                        // Example: for turn 90 of a 5x3 source, output (0, 0) maps to source (0,
                        // 2), so its four bytes start at offset (2 * 5 + 0) * 4 = 40. The row is
                        // widened to size_t before it is multiplied.
                        const size_t offset = (static_cast<size_t>(at.second) * w + at.first) * 4;
                        expected.insert(expected.end(), source.begin() + offset, source.begin() + offset + 4);
                    }
                EXPECT_EQ(Pixels_Of(*image), expected) << where;
            }
        }
    }
}

// Each sequence composes to the identity, so the 301x203 picture, odd on both sides, must come
// back byte for byte. Flip then mirror is a half turn, undone by the next half turn; turn 90 then
// flip reflects across a diagonal, and that reflection done twice gives the picture back.
TEST(Geometry, TurnsAndFlipsComeBackToTheVeryBytes) {
    struct Sequence {
        const char* what;
        Operation run;
    } sequences[] = {
        {"four turns of 90", [](TargaImage& i) { return i.Turn(90) && i.Turn(90) && i.Turn(90) && i.Turn(90); }},
        {"four turns of 270", [](TargaImage& i) { return i.Turn(270) && i.Turn(270) && i.Turn(270) && i.Turn(270); }},
        {"90 then 270", [](TargaImage& i) { return i.Turn(90) && i.Turn(270); }},
        {"two turns of 180", [](TargaImage& i) { return i.Turn(180) && i.Turn(180); }},
        {"two flips", [](TargaImage& i) { return i.Flip() && i.Flip(); }},
        {"two mirrors", [](TargaImage& i) { return i.Mirror() && i.Mirror(); }},
        {"flip, mirror, turn 180", [](TargaImage& i) { return i.Flip() && i.Mirror() && i.Turn(180); }},
        {"turn 90, flip, turn 90, flip", [](TargaImage& i) { return i.Turn(90) && i.Flip() && i.Turn(90) && i.Flip(); }},
    };
    for (const Sequence& sequence : sequences) {
        // The same seed for every sequence, so all of them start from identical bytes.
        const Bytes source = reference::Random_Bytes(TargaImage::Byte_Count(301, 203), 42);
        std::unique_ptr<TargaImage> image(Make_Image(301, 203, source));
        ASSERT_TRUE(sequence.run(*image)) << sequence.what;
        EXPECT_EQ(Size_Of(*image), "301x203") << sequence.what;
        EXPECT_EQ(Pixels_Of(*image), source) << sequence.what;
    }
}

// "turn 90" turns the way "rotate 90" does: a bright spot near the top left of a square
// picture ends where rotate puts it, give or take the pixel by which rotate's centre (half
// the width) lies off the middle pixel.
TEST(Geometry, TurnGoesTheWayRotateTurns) {
    for (int degrees : {90, 180, 270}) {
        Bytes bytes(TargaImage::Byte_Count(21, 21), 0);
        // All four bytes of pixel (5, 3) are set to 255 in an otherwise zero picture.
        for (int c = 0; c < 4; ++c) bytes[(static_cast<size_t>(3) * 21 + 5) * 4 + c] = 255;  // (5, 3)
        std::unique_ptr<TargaImage> turned(Make_Image(21, 21, bytes));
        std::unique_ptr<TargaImage> rotated(Make_Image(21, 21, bytes));
        // By the turn 90 map, source (5, 3) goes to output (17, 5): column 21 - 1 - 3, row 5.
        ASSERT_TRUE(turned->Turn(degrees));
        ASSERT_TRUE(rotated->Rotate(static_cast<float>(degrees)));
        // brightest returns the first pixel in reading order with the highest alpha byte, because
        // only a strictly greater alpha replaces the best so far.
        auto brightest = [](const TargaImage& image) {
            size_t best = 0;
            for (size_t i = 0; i < TargaImage::Byte_Count(image.width, image.height); i += 4)
                if (image.pixels[i + 3] > image.pixels[best + 3]) best = i;
            // Dividing by 4 gives the pixel number; the column and row use 21 because a square
            // picture stays 21 wide after any turn.
            return std::make_pair(static_cast<int>(best / 4 % 21), static_cast<int>(best / 4 / 21));
        };
        const std::pair<int, int> spot = brightest(*turned), rotated_spot = brightest(*rotated);
        // Each coordinate may differ from rotate's by at most one pixel.
        EXPECT_LE(std::abs(spot.first - rotated_spot.first), 1) << degrees;
        EXPECT_LE(std::abs(spot.second - rotated_spot.second), 1) << degrees;
    }
}

// 1  2  3  4
// 5  6  7  8
// 9 10 11 12
TEST(Crop, RectanglesInsideAndClippedAtEverySide) {
    // x, y, w, h are the rectangle asked for; size and labels are what must remain once it is
    // clipped to the 4x3 picture.
    struct Case {
        int x, y, w, h;
        const char* size;
        std::vector<int> labels;
    } cases[] = {
        {1, 1, 2, 2, "2x2", {6, 7, 10, 11}},
        {0, 0, 4, 3, "4x3", Count_To(12)},
        {-5, -5, 100, 100, "4x3", Count_To(12)},  // larger on every side: the whole picture
        {-1, -1, 2, 2, "1x1", {1}},                // off the top left
        {2, 1, 10, 10, "2x2", {7, 8, 11, 12}},     // off the bottom right
        {3, 2, 1, 1, "1x1", {12}},
        {0, 1, 4, 1, "4x1", {5, 6, 7, 8}},
        {1, -3, 1, 100, "1x3", {2, 6, 10}},
        {2, 0, INT_MAX, INT_MAX, "2x3", {3, 4, 7, 8, 11, 12}},  // a far corner past int
    };
    // Trace of {1, -3, 1, 100}: column 1 only, with rows from -3 clipped to 0 and running to the
    // bottom row 2, which leaves labels 2, 6, 10.
    for (const Case& c : cases) {
        std::unique_ptr<TargaImage> image(Make_Image(4, 3, Labelled_Bytes(Count_To(12))));
        const std::string what = "crop " + std::to_string(c.x) + " " + std::to_string(c.y) + " " +
                                 std::to_string(c.w) + " " + std::to_string(c.h);
        // result starts false, so a Crop that never ran fails the check.
        bool result = false;
        const std::string out = Capture_Stdout([&] { result = image->Crop(c.x, c.y, c.w, c.h); });
        EXPECT_TRUE(result) << what;
        EXPECT_EQ(out, "") << what;
        EXPECT_EQ(Size_Of(*image), c.size) << what;
        EXPECT_EQ(Pixels_Of(*image), Labelled_Bytes(c.labels)) << what;
    }
}

TEST(Crop, EmptyRectanglesAreRefusedAndTheImageKept) {
    // Each box holds no pixel: it starts at or past a far edge, ends at or before the near one, or
    // has zero or negative width or height. INT_MIN plus INT_MAX is -1, so that box ends left of
    // column 0.
    const int boxes[][4] = {{4, 0, 1, 1},  {0, 3, 1, 1},  {-2, 0, 2, 3}, {0, -1, 4, 1},
                            {0, 0, 0, 3},  {0, 0, 4, 0},  {1, 1, -1, 1},
                            {INT_MIN, 2, INT_MAX, 1},  {INT_MAX, INT_MAX, INT_MAX, INT_MAX}};
    for (const auto& box : boxes) {
        std::unique_ptr<TargaImage> image(Make_Image(4, 3, Labelled_Bytes(Count_To(12))));
        // result starts true, so only a returned false passes.
        bool result = true;
        const std::string out = Capture_Stdout([&] { result = image->Crop(box[0], box[1], box[2], box[3]); });
        const std::string what = std::to_string(box[0]) + " " + std::to_string(box[1]) + " " +
                                 std::to_string(box[2]) + " " + std::to_string(box[3]);
        EXPECT_FALSE(result) << what;
        EXPECT_EQ(out, "Crop: the rectangle holds no pixel of the image.\n") << what;
        // A refused crop leaves the size and every byte as they were.
        EXPECT_EQ(Size_Of(*image), "4x3") << what;
        EXPECT_EQ(Pixels_Of(*image), Labelled_Bytes(Count_To(12))) << what;
    }
}

TEST(Geometry, TurnRefusesOtherAngles) {
    // Only 90, 180 and 270 are taken; 0, 360 and 450 are refused rather than reduced, and so are
    // -90 and 91.
    for (int degrees : {0, 45, -90, 360, 91, 450}) {
        std::unique_ptr<TargaImage> image(Make_Image(3, 2, Labelled_Bytes(Count_To(6))));
        bool result = true;
        const std::string out = Capture_Stdout([&] { result = image->Turn(degrees); });
        EXPECT_FALSE(result) << degrees;
        EXPECT_EQ(out, "Invalid turn: 90, 180 or 270 degrees.\n") << degrees;
        EXPECT_EQ(Size_Of(*image), "3x2");
        EXPECT_EQ(Pixels_Of(*image), Labelled_Bytes(Count_To(6))) << degrees;
    }
}

// Flip, mirror and the half turn work in place and need no memory; a quarter turn and a crop
// need a new picture, and without one they say so and keep the image.
TEST(Geometry, WithoutMemoryOnlyTheMovesInPlaceRun) {
    // 1024 x 512 x 4 bytes is 2,097,152, so the ceiling of 1 << 20 (1,048,576) below is half of
    // it.
    const Bytes source = reference::Random_Bytes(TargaImage::Byte_Count(1024, 512), 7);
    // needs_memory marks the moves that build a new picture. The crop keeps 1000 x 500 pixels,
    // 2,000,000 bytes, which is over the ceiling even though the rectangle lies inside the
    // picture.
    struct Case {
        const char* what;
        Operation run;
        bool needs_memory;
    } cases[] = {
        {"turn 90", [](TargaImage& i) { return i.Turn(90); }, true},
        {"turn 270", [](TargaImage& i) { return i.Turn(270); }, true},
        {"crop", [](TargaImage& i) { return i.Crop(1, 1, 1000, 500); }, true},
        {"turn 180", [](TargaImage& i) { return i.Turn(180); }, false},
        {"flip", [](TargaImage& i) { return i.Flip(); }, false},
        {"mirror", [](TargaImage& i) { return i.Mirror(); }, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TargaImage> image(Make_Image(1024, 512, source));
        // The ceiling is set after the picture is made and ends with the case, so only the move
        // itself runs under it.
        const Memory_Ceiling ceiling(1 << 20);  // half the picture
        bool result = false;
        const std::string out = Capture_Stdout([&] { result = c.run(*image); });
        // A move that needs memory must fail, and a move in place must succeed.
        EXPECT_EQ(result, !c.needs_memory) << c.what;
        if (c.needs_memory) {
            EXPECT_EQ(out, "Not enough memory for this operation.\n") << c.what;
            EXPECT_EQ(Size_Of(*image), "1024x512") << c.what;
            EXPECT_EQ(Pixels_Of(*image), source) << c.what;
        } else {
            EXPECT_EQ(out, "") << c.what;
        }
    }
}

// A default TargaImage is 0x0. Each move here succeeds on it and leaves it 0x0, while a crop is
// refused because no rectangle can hold a pixel of an empty picture.
TEST(Geometry, AnEmptyImageStaysEmpty) {
    const Operation moves[] = {[](TargaImage& i) { return i.Turn(90); }, [](TargaImage& i) { return i.Turn(180); },
                               [](TargaImage& i) { return i.Flip(); }, [](TargaImage& i) { return i.Mirror(); }};
    for (const Operation& move : moves) {
        TargaImage image;
        EXPECT_TRUE(move(image));
        EXPECT_EQ(Size_Of(image), "0x0");
    }
    TargaImage image;
    EXPECT_EQ(Capture_Stdout([&] { EXPECT_FALSE(image.Crop(0, 0, 1, 1)); }),
              "Crop: the rectangle holds no pixel of the image.\n");
}
