// The commands about what a picture carries: strip, to-srgb, info, quality and flatten.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <lcms2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "app/ScriptHandler.h"
#include "formats/ImageFormats.h"
#include "image/ColourProfiles.h"
#include "ops/Composite.h"
#include "ops/Metadata.h"
#include "support/JpegFixture.h"
#include "support/MetadataFixtures.h"
#include "support/TestSupport.h"

namespace {

// Every alpha with colours up to it: straight colours spread over the cube, premultiplied.
TargaImage* Make_Translucent(int width, int height) {
    // Pixel number i gets alpha 255 when i is a multiple of 4, else (i * 37) % 256; for i = 7 that
    // is 259 % 256 = 3. Alpha is never 0: i * 37 is a multiple of 256 only when i is, and then i
    // is a multiple of 4.
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            const unsigned char alpha = static_cast<unsigned char>(i % 4 == 0 ? 255 : (i * 37) % 256);
            // The casts wrap the straight colours mod 256, so they spread over the cube as i
            // grows.
            unsigned char straight[3] = {static_cast<unsigned char>(i * 13), static_cast<unsigned char>(i * 71 + 5),
                                         static_cast<unsigned char>(255 - i * 29)};
            unsigned char pixel[4];
            RGB_To_RGBA(straight, alpha, pixel);
            // Byte 3 is written after the conversion, so it holds the alpha itself.
            pixel[3] = alpha;
            pixels.insert(pixels.end(), pixel, pixel + 4);
        }
    // The caller owns the new picture and deletes it.
    return new TargaImage(width, height, pixels.data());
}

// The picture pointer goes by reference, so after a command the caller holds whatever picture the
// command left in it, and that is the one each test deletes.
bool Run_Line(const char* line, TargaImage*& image) { return CScriptHandler::HandleCommand(line, image); }

TEST(Strip, LeavesOnlyTheProfile) {
    TargaImage* image = Make_Gradient(4, 3);
    image->metadata = Camera_Metadata();
    const Bytes before = Pixels_Of(*image);
    // The profile bytes are copied before strip runs, so the check afterwards compares against a
    // fixed value.
    const std::vector<unsigned char> icc = image->metadata->icc;
    ASSERT_TRUE(Run_Line("strip", image));
    EXPECT_TRUE(image->metadata->exif.empty());
    EXPECT_TRUE(image->metadata->xmp.empty());
    EXPECT_EQ(image->metadata->icc, icc);
    EXPECT_EQ(Pixels_Of(*image), before);
    delete image;
}

TEST(Strip, IsAChangeOfABorrowedPicture) {
    // Run on a borrower (as the window does), the result is a picture of its own, not dropped.
    std::unique_ptr<TargaImage> image(Make_Gradient(4, 3));
    image->metadata = Camera_Metadata();
    TargaImage* made = nullptr;
    // made receives the new picture, which the test owns and deletes; image stays owned by its
    // unique_ptr.
    ASSERT_TRUE(CScriptHandler::Run_Borrowing(Parse_Command_Line("strip"), image.get(), made));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->metadata->exif.empty());
    EXPECT_FALSE(image->metadata->exif.empty());  // the original keeps its own
    EXPECT_EQ(Pixels_Of(*made), Pixels_Of(*image));
    delete made;
}

// The straight colour through Little CMS's own transform to sRGB, premultiplied back.
Bytes Expected_Srgb(const TargaImage& image, const std::vector<unsigned char>& icc) {
    // Opens the picture's profile and the built-in sRGB one and builds an 8-bit RGBA transform
    // between them with relative colorimetric intent; cmsFLAGS_COPY_ALPHA carries the fourth byte
    // through unchanged.
    cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_COPY_ALPHA);
    Bytes result = Pixels_Of(image);
    for (size_t i = 0; i < result.size(); i += 4) {
        // A default TargaImage exists only to call RGBA_To_RGB, which turns the premultiplied
        // pixel into straight colour.
        TargaImage converter;
        unsigned char straight[4];
        converter.RGBA_To_RGB(&result[i], straight);
        // Alpha is put back into the straight pixel so the transform passes it out with the
        // colours.
        straight[3] = result[i + 3];
        unsigned char out[4];
        cmsDoTransform(transform, straight, out, 1);
        // The transformed colour is premultiplied again, in place, at the same offset.
        RGB_To_RGBA(out, straight[3], &result[i]);
        // A fully clear pixel keeps alpha 0 in the expected bytes.
        if (straight[3] == 0) result[i + 3] = 0;
    }
    // The transform is deleted before the profiles it was built from are closed.
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(from);
    return result;
}

TEST(ToSrgb, MatchesLittleCmsExactly) {
    struct Case {
        const char* name;
        std::vector<unsigned char> icc;
    };
    const Case cases[] = {{"Display P3", Display_P3_Profile()}, {"Adobe RGB", Adobe_Rgb_Profile()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One worker and three, on a 61x47 picture whose odd sides do not split evenly.
        for (int workers : {1, 3}) {
            Forced_Workers forced(workers);
            TargaImage* image = Make_Translucent(61, 47);
            auto metadata = Camera_Metadata();
            metadata->icc = c.icc;
            image->metadata = metadata;
            const Bytes expected = Expected_Srgb(*image, c.icc);
            // Guards against a conversion that changes nothing, which would make the exact
            // comparison prove nothing.
            ASSERT_NE(expected, Pixels_Of(*image));  // the conversion changes something
            ASSERT_TRUE(Run_Line("to-srgb", image));
            EXPECT_EQ(Pixels_Of(*image), expected);
            // After the conversion the profile is cleared while the camera's EXIF stays.
            EXPECT_TRUE(image->metadata->icc.empty());
            EXPECT_FALSE(image->metadata->exif.empty());
            delete image;
        }
    }
}

TEST(ToSrgb, KeepsThePixelsOfAnSrgbPictureOrOneWithoutAProfile) {
    TargaImage* image = Make_Translucent(9, 7);
    const Bytes before = Pixels_Of(*image);
    // A picture with no metadata keeps every byte.
    ASSERT_TRUE(Run_Line("to-srgb", image));
    EXPECT_EQ(Pixels_Of(*image), before);
    auto metadata = std::make_shared<Image_Metadata>();
    metadata->icc = Srgb_Profile();
    image->metadata = metadata;
    ASSERT_TRUE(Run_Line("to-srgb", image));
    EXPECT_EQ(Pixels_Of(*image), before);
    EXPECT_TRUE(image->metadata->icc.empty());  // an sRGB profile goes
    delete image;
}

TEST(ToSrgb, AProfileLittleCmsRefusesLeavesThePicture) {
    TargaImage* image = Make_Translucent(9, 7);
    const Bytes before = Pixels_Of(*image);
    auto metadata = std::make_shared<Image_Metadata>();
    // A few bytes that do not form a profile. The command must fail, print its message and keep
    // both the pixels and these bytes.
    metadata->icc = {0, 0, 1, 0, 'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e'};
    image->metadata = metadata;
    std::string out = Capture_Stdout([&] { EXPECT_FALSE(Run_Line("to-srgb", image)); });
    EXPECT_NE(out.find("to-srgb: the colour profile cannot be read"), std::string::npos) << out;
    EXPECT_EQ(Pixels_Of(*image), before);
    EXPECT_FALSE(image->metadata->icc.empty());
    delete image;
}

TEST(Flatten, EqualsCompOverAnOpaquePictureOfTheColour) {
    const std::string dir = Make_Temp_Dir();
    std::unique_ptr<TargaImage> background(Make_Uniform(64, 16, 30, 140, 220, 255));
    std::string path = dir + "/background.tga";
    // &path[0] hands Save_Image a writable char pointer. The background is an opaque 64x16 picture
    // of the colour that flatten is given below.
    ASSERT_TRUE(background->Save_Image(&path[0]));
    std::vector<unsigned char> pixels;
    // There are 1024 pixels with alpha i % 256, so each of the 256 alphas appears four times, 0
    // and 255 among them.
    for (int i = 0; i < 64 * 16; ++i) {
        const unsigned char alpha = static_cast<unsigned char>(i % 256);
        unsigned char straight[3] = {static_cast<unsigned char>(i * 7), static_cast<unsigned char>(i * 3),
                                     static_cast<unsigned char>(i * 11)};
        unsigned char pixel[4] = {0, 0, 0, alpha};
        RGB_To_RGBA(straight, alpha, pixel);
        pixels.insert(pixels.end(), pixel, pixel + 4);
    }
    TargaImage* flattened = new TargaImage(64, 16, pixels.data());
    TargaImage* composed = new TargaImage(64, 16, pixels.data());
    ASSERT_TRUE(Run_Line("flatten 30 140 220", flattened));
    // comp-over loads the saved background and lays this picture over it; flatten must match the
    // result.
    ASSERT_TRUE(Run_Line(("comp-over " + path).c_str(), composed));
    const Bytes a = Pixels_Of(*flattened), b = Pixels_Of(*composed);
    for (size_t i = 0; i < a.size(); i += 4) {
        // Colours must match exactly, and every flattened pixel must end opaque.
        for (int c = 0; c < 3; ++c) ASSERT_EQ(a[i + c], b[i + c]) << i / 4;
        ASSERT_EQ(a[i + 3], 255) << i / 4;
    }
    delete flattened;
    delete composed;
    Remove_Tree(dir);
}

TEST(Flatten, RefusesNumbersOutsideTheBytes) {
    TargaImage* image = Make_Translucent(4, 4);
    const Bytes before = Pixels_Of(*image);
    // Each line is refused with the same usage text: a number over 255, a negative one, too few
    // numbers, or a fraction.
    for (const char* line : {"flatten 256 0 0", "flatten 0 -1 0", "flatten 1 2", "flatten 1 2 3.5"}) {
        const std::string out = Capture_Stdout([&] { EXPECT_FALSE(Run_Line(line, image)); });
        EXPECT_EQ(out, "Usage:  flatten R G B, whole numbers from 0 to 255\n") << line;
    }
    // All four refusals leave the picture unchanged.
    EXPECT_EQ(Pixels_Of(*image), before);
    delete image;
}

// The luminance table of a JPEG file as libjpeg reads it.
std::vector<unsigned> Luminance_Table(const std::vector<unsigned char>& file) {
    const Jpeg_Decoder decoder(file);
    // quant_tbl_ptrs[0] is the luminance table, and DCTSIZE2 is its 64 entries.
    const JQUANT_TBL* const luminance = decoder.info.quant_tbl_ptrs[0];
    return std::vector<unsigned>(luminance->quantval, luminance->quantval + DCTSIZE2);
}

// libjpeg's own table for a quality.
std::vector<unsigned> Libjpeg_Table(int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    // jpeg_set_defaults needs the colour space and component count set first. jpeg_set_quality
    // then scales the standard tables, and TRUE keeps every entry within the baseline range of 1
    // to 255.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // The table is copied out before jpeg_destroy_compress frees it.
    std::vector<unsigned> table(info.quant_tbl_ptrs[0]->quantval, info.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
    jpeg_destroy_compress(&info);
    return table;
}

TEST(Quality, SetsTheTablesOfTheFollowingJpegSaves) {
    std::unique_ptr<TargaImage> image(Make_Gradient(16, 16));
    const Lossy_Quality_Scope scope;  // the setting ends with the test
    // The ends 1 and 100 and three values between; each save must carry exactly libjpeg's
    // luminance table for that quality.
    for (int quality : {1, 25, 50, 90, 100}) {
        // Run_Line gets a copy of the pointer, so a command that changed it could not touch the
        // unique_ptr.
        TargaImage* slot = image.get();
        ASSERT_TRUE(Run_Line(("quality " + std::to_string(quality)).c_str(), slot));
        std::vector<unsigned char> file;
        ASSERT_TRUE(Encode_Jpeg(16, 16, image->pixels, &file));
        EXPECT_EQ(Luminance_Table(file), Libjpeg_Table(quality)) << quality;
    }
}

TEST(Quality, IsStrictlyAWholeNumberFrom1To100) {
    const Lossy_Quality_Scope scope;
    // No picture is given, so quality works as a setting alone.
    TargaImage* image = nullptr;
    for (const char* line : {"quality 0", "quality 101", "quality 50.5", "quality x", "quality", "quality 5 6"}) {
        const std::string out = Capture_Stdout([&] { EXPECT_FALSE(Run_Line(line, image)); });
        EXPECT_EQ(out, "Usage:  quality N, a whole number from 1 to 100\n") << line;
    }
    // Refused lines leave the setting at its default.
    EXPECT_EQ(Lossy_Quality(), c_defaultLossyQuality);
}

TEST(Info, PrintsTheFactsOfThePicture) {
    const std::string dir = Make_Temp_Dir();
    struct Case {
        const char* what;
        std::function<TargaImage*()> make;
        std::vector<std::string> lines;
    };
    const std::string png = dir + "/camera.png";
    {
        std::unique_ptr<TargaImage> photo(Make_Gradient(3, 2));
        photo->metadata = Camera_Metadata();
        std::string name = png;
        ASSERT_TRUE(photo->Save_Image(&name[0]));
    }
    const Case cases[] = {
        {"opaque, nothing carried", [] { return Make_Uniform(5, 4, 10, 20, 30, 255); },
         {"size: 5 x 4", "alpha: none", "colours: 1", "profile: none", "exif: none", "xmp: none", "loaded from: none"}},
        {"binary alpha",
         [] {
             TargaImage* image = Make_Uniform(2, 1, 10, 20, 30, 255);
             // Pixel 0 becomes 0, 0, 0, 0 beside a pixel of alpha 255, giving binary alpha and two
             // colours.
             std::fill(image->pixels, image->pixels + 4, 0);
             return image;
         },
         {"size: 2 x 1", "alpha: binary", "colours: 2", "profile: none", "exif: none", "xmp: none",
          "loaded from: none"}},
        {"partial alpha", [] { return Make_Uniform(3, 3, 10, 20, 30, 128); },
         {"size: 3 x 3", "alpha: partial", "colours: 1", "profile: none", "exif: none", "xmp: none",
          "loaded from: none"}},
        {"a photo's file",
         [&] {
             std::string name = png;
             return TargaImage::Load_Image(&name[0]);
         },
         {"size: 3 x 2", "alpha: none", "colours: 6",
          "profile: Display P3 (" + std::to_string(Display_P3_Profile().size()) + " bytes)",
          "exif: SIZE bytes, Model Pixcam X1, 2024:05:01 10:00:00",
          "xmp: " + std::to_string(std::strlen(c_xmpPacket)) + " bytes", "loaded from: " + png + " (PNG)"}},
    };
    for (const Case& c : cases) {
        TargaImage* image = c.make();
        ASSERT_NE(image, nullptr) << c.what;
        std::string expected;
        // Every expected line ends with a newline, as info prints it.
        for (const std::string& line : c.lines) expected += line + "\n";
        const Bytes before = Pixels_Of(*image);
        const std::string out = Capture_Stdout([&] { EXPECT_TRUE(Run_Line("info", image)); });
        // The block a file keeps is the camera's made true (no thumbnail): its size is the loaded one.
        const size_t size_at = expected.find("SIZE");
        // The four letters SIZE are replaced by the byte count of the EXIF block that the loaded
        // picture holds.
        if (size_at != std::string::npos) expected.replace(size_at, 4, std::to_string(image->metadata->exif.size()));
        EXPECT_EQ(out, expected) << c.what;
        // info must leave every byte of the picture as it was.
        EXPECT_EQ(Pixels_Of(*image), before);
        delete image;
    }
    Remove_Tree(dir);
}

}  // namespace
