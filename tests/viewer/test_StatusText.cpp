// The status line's texts: a command's messages with errors marked, the picture's name, size
// and zoom, and the straight value of a pixel.
#include <gtest/gtest.h>

#include <memory>

#include "support/TestSupport.h"
#include "viewer/StatusText.h"

namespace {

TEST(Status_Text, ACommandsLinesJoinedAndAnErrorMarksThem) {
    Command_Messages messages;
    EXPECT_TRUE(messages.Empty());
    messages.Add(Message_Kind::Warning, "JPEG Warning: Premature end of JPEG file");
    EXPECT_FALSE(messages.Line().error);
    messages.Add(Message_Kind::Error, "Unable to load image:  a.jpg");
    EXPECT_EQ(messages.Line().text, "JPEG Warning: Premature end of JPEG file  Unable to load image:  a.jpg");
    EXPECT_TRUE(messages.Line().error);
}

TEST(Status_Text, ThePicturesNameSizeAndZoom) {
    const std::unique_ptr<TargaImage> image(Make_Uniform(400, 60, 1, 2, 3, 255));
    EXPECT_EQ(Picture_Text("wide.tga", image.get(), 0), "wide.tga  400 x 60  100%");
    EXPECT_EQ(Picture_Text("", image.get(), -3), "(unnamed)  400 x 60  12.5%");
    EXPECT_EQ(Picture_Text("wide.tga", nullptr, 0), "");
}

// Stored premultiplied as 100, 50, 25 at alpha 128, the pixel is shown, and named, as its
// straight colour 199, 99, 49.
TEST(Status_Text, APixelsStraightColourAndAlpha) {
    Bytes pixels(3 * 2 * 4, 0);
    const unsigned char half[4] = {100, 50, 25, 128};
    std::copy(half, half + 4, pixels.begin() + (1 * 3 + 2) * 4);
    const std::unique_ptr<TargaImage> image(Make_Image(3, 2, pixels));
    EXPECT_EQ(Pixel_Text(*image, 2, 1), "x 2  y 1  R 199 G 99 B 49 A 128");
    EXPECT_EQ(Pixel_Text(*image, 0, 0), "x 0  y 0  R 0 G 0 B 0 A 0");
}

}  // namespace
