// Loading and saving images: the image model's bridge to the codec (row order, messages) and
// "load" / "save" end to end through the program, a full disk and a missing directory included.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "support/TgaFixture.h"

namespace {

// A 2 x 3 picture whose rows are top (1, 2), middle (3, 4), bottom (5, 6) in pixel numbers.
Bytes Picture_Pixel(int n) { return {static_cast<unsigned char>(10 * n), static_cast<unsigned char>(n), 200, 255}; }

Bytes Picture_Top_First() {
    Bytes all;
    for (int n = 1; n <= 6; ++n) {
        const Bytes p = Picture_Pixel(n);
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The picture as a 24-bit file with the given origin bits.
Bytes Picture_File(unsigned descriptor) {
    const int top_first_order[] = {1, 2, 3, 4, 5, 6};
    const int bottom_first_order[] = {5, 6, 3, 4, 1, 2};
    Tga_File file;
    file.width = 2;
    file.height = 3;
    file.descriptor = descriptor;
    const int* order = (descriptor & 0x20) ? top_first_order : bottom_first_order;
    for (int i = 0; i < 6; ++i) {
        const Bytes p = Picture_Pixel(order[i]);
        file.body.insert(file.body.end(), {p[2], p[1], p[0]});
    }
    return file.Build();
}

}  // namespace

TEST(Load_Image, EitherOriginGivesTheTopRowFirst) {
    Temp_Dir dir;
    for (unsigned descriptor : {0x00u, 0x20u}) {
        const std::string path = dir.path + "/picture.tga";
        Write_File(path, As_String(Picture_File(descriptor)));
        std::string output;
        std::unique_ptr<TargaImage> image(Load_Saying(path, &output));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(output, "");
        EXPECT_EQ(image->width, 2);
        EXPECT_EQ(image->height, 3);
        EXPECT_EQ(Pixels_Of(*image), Picture_Top_First()) << "descriptor " << descriptor;
    }
}

TEST(Load_Image, FailuresPrintTheCodecText) {
    Temp_Dir dir;
    Tga_File huge;
    huge.width = 65535;
    huge.height = 65535;
    Write_File(dir.path + "/huge.tga", As_String(huge.Build()));
    Write_File(dir.path + "/short.tga", "0123456789");
    struct Case {
        std::string path, output;
    } cases[] = {
        {dir.path + "/missing.tga", "TGA Error: cannot open file: " + dir.path + "/missing.tga: No such file or directory\n"},
        {dir.path + "/short.tga", "TGA Error: bad image header\n"},
        {dir.path + "/huge.tga", "TGA Error: image too large to load\n"},
    };
    const Memory_Ceiling one_gibibyte_to_spare(uint64_t(1) << 30);  // the 16 GiB of huge.tga cannot be had
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(Load_Saying(c.path, &output), nullptr);
        EXPECT_EQ(output, c.output);
    }
    std::string output = Capture_Stdout([] { EXPECT_EQ(TargaImage::Load_Image(nullptr), nullptr); });
    EXPECT_EQ(output, "No filename given.\n");
}

TEST(Save_Image, WritesBottomRowFirstAndLoadsBack) {
    Temp_Dir dir;
    std::unique_ptr<TargaImage> image(Make_Image(2, 3, Picture_Top_First()));
    const std::string path = dir.path + "/saved.tga";
    std::string output = Capture_Stdout([&] { EXPECT_TRUE(image->Save_Image(const_cast<char*>(path.c_str()))); });
    EXPECT_EQ(output, "");
    const Bytes file = As_Bytes(Read_File(path));
    ASSERT_EQ(file.size(), 39u + 24u);
    // The file's first pixel is the bottom-left one (5), stored blue, green, red, alpha.
    EXPECT_EQ(Bytes(file.begin() + 39, file.begin() + 43), Bytes({200, 5, 50, 255}));
    std::unique_ptr<TargaImage> back(Load_Saying(path, &output));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Pixels_Of(*back), Picture_Top_First());
    EXPECT_EQ(Pixels_Of(*image), Picture_Top_First());  // the image is not changed
}

TEST(Save_Image, FailuresPrintAMessageAndKeepTheOldFile) {
    Temp_Dir dir;
    std::unique_ptr<TargaImage> image(Make_Uniform(2, 2, 1, 2, 3, 255));
    std::string path = dir.path + "/missing/out.tga";
    std::string output = Capture_Stdout([&] { EXPECT_FALSE(image->Save_Image(const_cast<char*>(path.c_str()))); });
    EXPECT_EQ(output, "TGA Save Error: cannot open file: " + path + ": No such file or directory\n");

    // An image wider than a TGA header can hold is refused before anything is written.
    path = dir.path + "/wide.tga";
    Write_File(path, "old");
    std::unique_ptr<TargaImage> wide(Make_Image(65536, 1));
    output = Capture_Stdout([&] { EXPECT_FALSE(wide->Save_Image(const_cast<char*>(path.c_str()))); });
    EXPECT_EQ(output, "TGA Save Error: image wider or taller than 65535 pixels\n");
    EXPECT_EQ(Read_File(path), "old");

    // An image without pixels has no file form; the refusal is said, not silent.
    TargaImage empty;
    output = Capture_Stdout([&] { EXPECT_FALSE(empty.Save_Image(const_cast<char*>(path.c_str()))); });
    EXPECT_EQ(output, "TGA Save Error: image has size 0 width or height (or both)\n");
    EXPECT_EQ(Read_File(path), "old");
}

TEST(Save_Image, FullDiskIsReportedAndTheOldFileKept) {
    Temp_Dir dir;
    const std::string path = dir.path + "/image.tga";
    Write_File(path, "old contents");
    const int status = Run_In_Child([&]() {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::unique_ptr<TargaImage> image(Make_Uniform(40, 40, 9, 8, 7, 255));
        bool saved = true;
        const std::string output = Capture_Stdout([&] { saved = image->Save_Image(const_cast<char*>(path.c_str())); });
        return !saved && output == "TGA Save Error: cannot write file: " + path + ": File too large\n" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Read_File(path), "old contents");
}

// "load" and "save" through the program on a script.
TEST(LoadSaveCommands, EndToEnd) {
    Temp_Dir dir;
    Write_File(dir.path + "/in.tga", As_String(Picture_File(0x20)));
    Write_File(dir.path + "/script.pix", "load in.tga\nsave out.tga\nsave missing/out.tga\nsave never.tga\n");
    Write_File(dir.path + "/bad.pix", "load nothing.tga\n");
    const RunResult run = Run_Pixmill({"-headless", "script.pix", "bad.pix"}, dir.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "TGA Save Error: cannot open file: missing/out.tga: No such file or directory\n"
              "  at script.pix line 3\n"
              "TGA Error: cannot open file: nothing.tga: No such file or directory\n"
              "Unable to load image:  nothing.tga\n"
              "  at bad.pix line 1\n");
    const Bytes saved = As_Bytes(Read_File(dir.path + "/out.tga"));
    // Saved bottom-left: the same picture as the bottom-first 24-bit file, as 32 bits.
    const Bytes source = Picture_File(0x00);
    ASSERT_EQ(saved.size(), 39u + 24u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Bytes(saved.begin() + 39 + 4 * i, saved.begin() + 42 + 4 * i),
                  Bytes(source.begin() + 18 + 3 * i, source.begin() + 21 + 3 * i));
        EXPECT_EQ(saved[42 + 4 * i], 255);
    }
    EXPECT_EQ(Read_File(dir.path + "/never.tga"), "");  // the script stopped at the failure
}

TEST(LoadSaveCommands, FullDiskThroughTheProgram) {
    Temp_Dir dir;
    Write_File(dir.path + "/in.tga", As_String(Picture_File(0)));
    // A picture bigger than the file-size limit below: 100 x 100 opaque pixels.
    Tga_File big;
    big.width = 100;
    big.height = 100;
    big.body = Bytes(100 * 100 * 3, 77);
    Write_File(dir.path + "/big.tga", As_String(big.Build()));
    Write_File(dir.path + "/out.tga", "old contents");
    Write_File(dir.path + "/script.pix", "load big.tga\nsave out.tga\n");
    const int status = Run_In_Child([&]() {
        // The limit and the ignored signal pass on to the program.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const RunResult run = Run_Pixmill({"-headless", "script.pix"}, dir.path);
        if (run.out != "TGA Save Error: cannot write file: out.tga: File too large\n  at script.pix line 2\n" ||
            run.status != 1) {
            fprintf(stderr, "status %d, output:\n%s\n", run.status, run.out.c_str());
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Read_File(dir.path + "/out.tga"), "old contents");
}
