// The rows the view paints: at every zoom, from any column (also one inside a block) and of
// any length, the straight colours of the zoomed picture, against a plain model.
#include <gtest/gtest.h>

#include <memory>

#include "support/TestSupport.h"
#include "viewer/ZoomedRows.h"

namespace {

// A 37 x 19 picture whose neighbours all differ, with half transparent pixels among them.
std::unique_ptr<TargaImage> Picture() {
    Bytes pixels;
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 37; ++x) {
            const unsigned char alpha = (x + y) % 5 == 0 ? 128 : 255;
            pixels.insert(pixels.end(), {static_cast<unsigned char>(7 * x * alpha / 255),
                                         static_cast<unsigned char>(13 * y * alpha / 255),
                                         static_cast<unsigned char>((x * y) % 128), alpha});
        }
    return std::unique_ptr<TargaImage>(Make_Image(37, 19, pixels));
}

TEST(Zoomed_Row, ShowsTheZoomedPictureFromAnyColumn) {
    const std::unique_ptr<TargaImage> image = Picture();
    Bytes straight(static_cast<size_t>(37) * 19 * 3);
    Straighten_Pixels(image->pixels, static_cast<size_t>(37) * 19, straight.data());
    Reduced_Copies copies;
    ASSERT_TRUE(copies.Make(*image, 2));
    ASSERT_EQ(copies.Levels(), 2);
    struct Case {
        int zoom, x, y, count;
    } cases[] = {
        {0, 0, 0, 37}, {0, 5, 18, 3}, {1, 1, 3, 20}, {3, 5, 100, 200}, {5, 31, 607, 1}, {5, 0, 0, 37 * 32},
        {-1, 0, 9, 19}, {-1, 3, 0, 5}, {-2, 1, 4, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("zoom 2^" + std::to_string(c.zoom) + " from (" + std::to_string(c.x) + ", " +
                     std::to_string(c.y) + ")");
        Bytes row(static_cast<size_t>(c.count) * 3), span;
        Zoomed_Row(*image, copies, c.zoom, c.x, c.y, c.count, row.data(), span);
        Bytes expected;
        for (int i = 0; i < c.count; ++i) {
            if (c.zoom >= 0) {
                const size_t at = (static_cast<size_t>(c.y >> c.zoom) * 37 + ((c.x + i) >> c.zoom)) * 3;
                expected.insert(expected.end(), &straight[at], &straight[at] + 3);
            } else {
                const unsigned char* p = copies.Row(-c.zoom, c.y) + static_cast<size_t>(c.x + i) * 3;
                expected.insert(expected.end(), p, p + 3);
            }
        }
        EXPECT_TRUE(row == expected);
    }
}

}  // namespace
