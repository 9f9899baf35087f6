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

// A measure of one pixel a character (a UTF-8 character counted once) makes the cut exact.
int Characters(const std::string& text) {
    int count = 0;
    for (const char ch : text) count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return count;
}

struct Fit_Case {
    const char* text;
    int width;
    const char* shown;
};

TEST(Status_Text, ALongLineEndsWithAnEllipsis) {
    const Fit_Case cases[] = {
        {"IMG_1001.jpg", 12, "IMG_1001.jpg"},                      // fits exactly
        {"IMG_1001.jpg", 11, "IMG_1001.j\xE2\x80\xA6"},             // ten characters and the ellipsis
        {"IMG_1001.jpg", 1, "\xE2\x80\xA6"},                        // the ellipsis alone
        {"IMG_1001.jpg", 0, "\xE2\x80\xA6"},                        // never less
        {"caf\xC3\xA9 au lait", 5, "caf\xC3\xA9\xE2\x80\xA6"},          // a whole accented letter
        {"", 0, ""},
    };
    for (const Fit_Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
        EXPECT_EQ(Fit_Text(c.text, c.width, Characters), c.shown);
    }
}

}  // namespace
