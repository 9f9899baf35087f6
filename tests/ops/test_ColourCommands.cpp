// The ten colour-reduction commands end to end: a TGA file written byte by byte is loaded,
// reduced and saved by the program, and the saved pixels are those of the operation itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/TestSupport.h"
#include "support/TgaBytes.h"

namespace {

typedef bool (TargaImage::*Operation)();

const int c_width = 24, c_height = 16;  // 384 colours: more than any palette holds

// An opaque picture (so that premultiplying changes nothing on the way through the codec),
// rows from the top, with grays, saturated colours and a ramp.
Bytes Picture() {
    Bytes pixels;
    for (int y = 0; y < c_height; ++y)
        for (int x = 0; x < c_width; ++x) {
            const int i = y * c_width + x;
            pixels.insert(pixels.end(), {Bytes::value_type(i * 37 % 256), Bytes::value_type(i * 91 % 256),
                                         Bytes::value_type(x * 32 + y * 7), 255});
        }
    return pixels;
}

TEST(ColourCommands, EachKeywordSavesWhatItsOperationMakes) {
    const struct {
        const char* keyword;
        Operation operation;
    } cases[] = {
        {"gray", &TargaImage::To_Grayscale},          {"quant-unif", &TargaImage::Quant_Uniform},
        {"quant-pop", &TargaImage::Quant_Populosity}, {"quant-med", &TargaImage::Quant_Median},
        {"dither-thresh", &TargaImage::Dither_Threshold}, {"dither-rand", &TargaImage::Dither_Random},
        {"dither-order", &TargaImage::Dither_Ordered}, {"dither-fs", &TargaImage::Dither_FS},
        {"dither-bright", &TargaImage::Dither_Bright}, {"dither-cluster", &TargaImage::Dither_Cluster},
    };
    const Bytes picture = Picture();
    const std::string dir = Make_Temp_Dir();
    Write_File(dir + "/in.tga", Tga_Of(c_width, c_height, picture));
    for (const auto& c : cases) {
        Write_File(dir + "/script.pix", std::string("load in.tga\n") + c.keyword + "\nsave out.tga\n");
        std::remove((dir + "/out.tga").c_str());
        const RunResult run = Run_Pixmill({"-headless", "script.pix"}, dir);
        EXPECT_EQ(0, run.status) << c.keyword;
        EXPECT_EQ("", run.out) << c.keyword;

        // The program's first random dither draws the generator's default sequence.
        std::srand(1);
        std::unique_ptr<TargaImage> expected(Make_Image(c_width, c_height, picture));
        ASSERT_TRUE(((*expected).*c.operation)()) << c.keyword;
        const Bytes saved = Pixels_Of_Tga(Read_File(dir + "/out.tga"));
        EXPECT_EQ(Pixels_Of(*expected), saved) << c.keyword;
        EXPECT_NE(picture, saved) << c.keyword;
    }
    Remove_Tree(dir);
}

TEST(ColourCommands, WithoutAnImageTheyAreRefused) {
    for (const char* keyword : {"gray", "quant-unif", "quant-pop", "quant-med", "dither-thresh", "dither-rand",
                                "dither-order", "dither-fs", "dither-bright", "dither-cluster"}) {
        const std::string dir = Make_Temp_Dir();
        Write_File(dir + "/script.pix", std::string(keyword) + "\n");
        const RunResult run = Run_Pixmill({"-headless", "script.pix"}, dir);
        EXPECT_EQ("No image to operate on.  Use \"load\" command to load image.\n  at script.pix line 1\n", run.out)
            << keyword;
        Remove_Tree(dir);
    }
}

}  // namespace
