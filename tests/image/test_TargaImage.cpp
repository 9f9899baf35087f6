// The image buffer: conversions between premultiplied and straight colour, row reversal.
#include <gtest/gtest.h>

#include <memory>

#include "support/TestSupport.h"

TEST(RGBA_To_RGB, ConvertsStoredPixelsToStraightColour) {
    struct Case {
        Bytes stored;
        Bytes straight;
    } cases[] = {
        {{9, 200, 77, 0}, {0, 0, 0}},            // alpha 0 is black whatever the colour
        {{10, 20, 30, 255}, {10, 20, 30}},       // opaque keeps its bytes
        {{7, 7, 7, 7}, {254, 254, 254}},         // the single-precision factor lies below 255/7
        {{200, 0, 100, 100}, {255, 0, 254}},     // above its alpha clamps; 100 * float(2.55) < 255
        {{64, 32, 0, 128}, {127, 63, 0}},
    };
    // One converter serves every case. Trace: 64 at alpha 128 is 64 * 255 / 128 = 127.5, truncated
    // to 127, and 32 gives 63.75, hence 63.
    TargaImage image;
    for (const Case& c : cases) {
        Bytes stored = c.stored;
        unsigned char rgb[3];
        image.RGBA_To_RGB(stored.data(), rgb);
        EXPECT_EQ(Bytes(rgb, rgb + 3), c.straight);
    }
}

TEST(RGB_To_RGBA, StoresPremultipliedColour) {
    unsigned char white[3] = {255, 1, 128};
    unsigned char pixel[4] = {9, 9, 9, 9};
    // At alpha 128: 255 * 128 / 255 = 128, 1 * 128 / 255 = 0.5 truncated to 0, and 128 * 128 / 255
    // = 64.25 truncated to 64. The alpha byte becomes 128.
    RGB_To_RGBA(white, 128, pixel);
    EXPECT_EQ(Bytes(pixel, pixel + 4), (Bytes{128, 0, 64, 128}));
    unsigned char keep_alpha[4] = {9, 9, 9, 77};
    RGB_To_RGBA(white, 0, keep_alpha);  // colour cleared, alpha byte not written
    EXPECT_EQ(Bytes(keep_alpha, keep_alpha + 4), (Bytes{0, 0, 0, 77}));
}

TEST(RGB_To_RGBA, EqualsIntegerPremultiplyForEveryValue) {
    // For alpha 1 to 255, each stored colour must equal the truncated integer c * a / 255.
    for (int a = 1; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            unsigned char rgb[3] = {static_cast<unsigned char>(c), 0, 0};
            unsigned char pixel[4];
            RGB_To_RGBA(rgb, static_cast<unsigned char>(a), pixel);
            ASSERT_EQ(pixel[0], c * a / 255) << c << " at alpha " << a;
        }
}

TEST(Straight_Colour_Table, MatchesTheConversionForEveryPair) {
    // Entry alpha * 256 + byte must equal what RGBA_To_RGB gives for that byte at that alpha. Red
    // carries byte and blue carries 255 - byte, so every entry is checked from both ends of the
    // range.
    const unsigned char* table = Straight_Colour_Table();
    TargaImage converter;
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int byte = 0; byte < 256; ++byte) {
            unsigned char pixel[4] = {static_cast<unsigned char>(byte), 0, static_cast<unsigned char>(255 - byte), static_cast<unsigned char>(alpha)};
            unsigned char rgb[3];
            converter.RGBA_To_RGB(pixel, rgb);
            ASSERT_EQ(rgb[0], table[alpha * 256 + byte]) << byte << "/" << alpha;
            ASSERT_EQ(rgb[2], table[alpha * 256 + 255 - byte]) << byte << "/" << alpha;
        }
    EXPECT_EQ(254, table[7 * 256 + 7]);  // the single-precision factor for alpha 7
}

TEST(To_RGB, ConvertsEveryPixelInBufferOrder) {
    std::unique_ptr<TargaImage> image(
        Make_Image(2, 2, {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 255, 128, 0, 64, 128}));
    // The caller owns the returned array of three bytes per pixel. 128, 0, 64 at alpha 128 becomes
    // 255, 0, 127, and the alpha-0 pixel becomes 0, 0, 0.
    std::unique_ptr<unsigned char[]> rgb(image->To_RGB());
    EXPECT_EQ(Bytes(rgb.get(), rgb.get() + 12), (Bytes{1, 2, 3, 0, 0, 0, 7, 8, 9, 255, 0, 127}));
    TargaImage empty;
    // An image with no pixels yields nullptr.
    EXPECT_EQ(empty.To_RGB(), nullptr);
}

TEST(Reverse_Rows, MakesAReversedCopyAndLeavesTheImage) {
    std::unique_ptr<TargaImage> image(Make_Image(1, 3, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    // Reverse_Rows returns a new image that the caller owns. Reversing twice restores the original
    // order, and an empty image yields nullptr.
    std::unique_ptr<TargaImage> reversed(image->Reverse_Rows());
    EXPECT_EQ(Pixels_Of(*reversed), (Bytes{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
    EXPECT_EQ(Pixels_Of(*image), (Bytes{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}));
    std::unique_ptr<TargaImage> twice(reversed->Reverse_Rows());
    EXPECT_EQ(Pixels_Of(*twice), Pixels_Of(*image));
    TargaImage empty;
    EXPECT_EQ(empty.Reverse_Rows(), nullptr);
}
