// Golden checksums: every keyword and a few chains, run through the command interpreter on a
// fixed 513 x 385 picture with varied alpha; any change of any output byte fails its case.
// The random dither draws from the process-wide rand() sequence, so its cases run in a fresh
// process (this binary, re-executed) where that sequence starts from the library default.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/ScriptHandler.h"
#include "image/TargaImage.h"
#include "support/TestSupport.h"
#include "support/TgaBytes.h"

namespace {

const int c_width = 513;   // odd sizes on purpose: halves, doubles and edges
const int c_height = 385;  // all meet an odd last row or column
const char* const c_childVariable = "PIXMILL_GOLDEN_CASE";

// One case: a name usable in a test name, command lines separated by ";", and the checksum of
// the resulting image.  In the lines, SECOND is a second picture's TGA file, OUT a scratch file,
// SCRIPT a script holding "gray" and "filter-gauss"; "reset" puts a fresh picture in the slot.
// Only a deliberate change of output may change a checksum; PIXMILL_GOLDEN_PRINT=1 makes the
// test print every case as a table row.
struct GoldenCase {
    const char* name;
    const char* commands;
    uint64_t checksum;
    bool fresh_rand;  // draws from rand(): run in a fresh process
};

const GoldenCase c_cases[] = {
    {"gray", "gray", 0xb7143e27f72706bbull, false},
    {"quant_unif", "quant-unif", 0x27bf2cd0e26ff9e2ull, false},
    {"quant_pop", "quant-pop", 0xb3f80dbe1f511e6bull, false},
    {"quant_med", "quant-med", 0xb7c4d570aef99947ull, false},
    {"dither_thresh", "dither-thresh", 0xc75ed40ea1adab3dull, false},
    {"dither_rand", "dither-rand", 0xa77328dd7b399515ull, true},
    {"dither_order", "dither-order", 0x2e63e947a141699dull, false},
    {"dither_fs", "dither-fs", 0xd7984ec3c3a9f1c4ull, false},
    {"dither_bright", "dither-bright", 0xda6481a222cd2ccdull, false},
    {"dither_cluster", "dither-cluster", 0xbd495455beaf58ccull, false},
    {"filter_box", "filter-box", 0xb43f2510c3ea40edull, false},
    {"filter_bartlett", "filter-bartlett", 0xb5d556e04193045full, false},
    {"filter_gauss", "filter-gauss", 0x4aeda90ae572e0d1ull, false},
    {"filter_edge", "filter-edge", 0x5eac248b34d519b1ull, false},
    {"filter_enhance", "filter-enhance", 0x3bea22d04eb3055aull, false},
    {"half", "half", 0xb816bda003fa322bull, false},
    {"double", "double", 0x139dbbb8a1b7d0f7ull, false},
    {"scale_0_5", "scale 0.5", 0xbbb0bbbcae3bd28aull, false},
    {"scale_1_7", "scale 1.7", 0xc19152caff52afd1ull, false},
    {"scale_2", "scale 2", 0x275865b2c427f533ull, false},
    {"scale_0_3", "scale 0.3", 0xae1193e46a83706cull, false},
    {"rotate_30", "rotate 30", 0x3a4be8a79365cdb7ull, false},
    {"rotate_minus_45", "rotate -45", 0x4b87199eedefe241ull, false},
    {"comp_over", "comp-over SECOND", 0x01319b887a51a64dull, false},
    {"comp_in", "comp-in SECOND", 0xaaadd43b6de99a8eull, false},
    {"comp_out", "comp-out SECOND", 0x9f87e160b0ed5a62ull, false},
    {"comp_atop", "comp-atop SECOND", 0x9cf8453d1d29b1d2ull, false},
    {"comp_xor", "comp-xor SECOND", 0xd6937c40d7566593ull, false},
    {"diff", "diff SECOND", 0x4db6775b9823dadcull, false},
    {"blue_screen", "blue-screen", 0x51df954264352564ull, false},
    {"save_then_load", "save OUT; load OUT", 0xb4272c42667bd7f4ull, false},
    {"run_script", "run SCRIPT", 0x90e86b2c6d427ba8ull, false},
    {"gray_half_dither_fs", "gray; half; dither-fs", 0xa0d3c759c3e98417ull, false},
    {"double_rotate_30", "double; rotate 30", 0x499a2874c225a97dull, false},
    {"quant_med_filter_enhance", "quant-med; filter-enhance", 0xb6dba0c253e274c7ull, false},
    {"blue_screen_comp_over", "blue-screen; comp-over SECOND", 0x8f2886819b4a623dull, false},
    {"scale_1_7_save_load_half", "scale 1.7; save OUT; load OUT; half", 0x906eb797a45aebbeull, false},
    {"dither_rand_continues_sequence", "dither-rand; reset; dither-rand", 0x190a62027c12271dull, true},
    {"turn_90", "turn 90", 0x259de8ace4ddf930ull, false},
    {"turn_180", "turn 180", 0x8f0290597139c5ccull, false},
    {"turn_270", "turn 270", 0xfa4c742bf5447708ull, false},
    {"flip", "flip", 0xa27878ddcd935a9cull, false},
    {"mirror", "mirror", 0xc296d00a91f8580cull, false},
    {"crop_clipped", "crop 37 -20 300 200", 0x3b65d2ac4a8cdb51ull, false},
    {"resize_width", "resize 800", 0x583ac7526ebb0a1aull, false},
    {"resize_both", "resize 300 500", 0x562ca6b2c90a1ccaull, false},
    {"place_overhanging", "place SECOND -100 37", 0xf59290dce60bdce5ull, false},
    {"place_translucent_corner", "crop 0 0 120 90; save OUT; reset; place OUT 450 330", 0xa5d495ad06c1f43cull, false},
    {"photo_chain", "turn 270; crop 10 10 300 400; resize 200; place SECOND -50 -60; flip; mirror", 0xf80142f2c1ed53e1ull, false},
    {"quoted_names", "save \"OUT\"; load \"OUT\"", 0xb4272c42667bd7f4ull, false},
    {"fit", "fit 200 200", 0x632571801b701644ull, false},
    {"fit_already_fits", "fit 320 1000", 0x327dfc79e8cbed90ull, false},
    {"brightness", "brightness 37", 0x3f04c18e719f6146ull, false},
    {"brightness_down", "brightness -90", 0x4c51dbcb10ff94edull, false},
    {"contrast", "contrast 1.7", 0x47460ca7da39bad3ull, false},
    {"gamma", "gamma 2.2", 0xf68a355cea95493full, false},
    {"levels", "levels 30 220 0.8", 0xa4b3a671fa0174bfull, false},
    {"levels_no_gamma", "levels 60 190", 0xa8d5a154fcfa9260ull, false},
    {"saturation", "saturation 1.8", 0x5925567fefe80b51ull, false},
    {"saturation_gray", "saturation 0", 0x709d7c005e758134ull, false},
    {"invert", "invert", 0x299cae59ea9efeb0ull, false},
    {"auto_level", "contrast 0.5; auto-level", 0x2fd5a51924184023ull, false},
    {"blur", "blur 2.5", 0x9c4ad0b13a416749ull, false},
    {"blur_20", "blur 20", 0x27435c1995532d1bull, false},
    {"sharpen", "sharpen 1.5 2", 0x7dd7217cf5d96dd6ull, false},
    {"pad", "pad 3 0 17 9", 0x9dfa593bd293d5c3ull, false},
    {"pad_trim", "pad 5 6 7 8; trim", 0x39a6a097f51a21acull, false},
    {"trim_cropped", "crop 300 220 200 150; pad 4 4 4 4; trim", 0x7362ff5c789a8902ull, false},
    {"place_bottom_right", "crop 0 0 120 90; save OUT; reset; place OUT 10 20 bottom-right", 0x34ab03e51e49b9e6ull, false},
    {"place_centre", "crop 0 0 120 90; save OUT; reset; place OUT 7 -5 centre", 0xd3b76431545dced2ull, false},
    {"place_top_right_overhanging", "place SECOND 100 -30 top-right", 0xc91f6e3c99c7630eull, false},
    {"compare_leaves", "compare SECOND", 0x39a6a097f51a21acull, false},
    {"thumbnail_of_a_picture_in_memory", "thumbnail 200 200", 0x632571801b701644ull, false},  // as "fit"
    {"thumbnail_of_a_jpeg_just_loaded", "save OUT.jpg; load OUT.jpg; thumbnail 100 100", 0x3edb5cc8a139587full, false},
    {"thumbnail_of_a_changed_jpeg", "save OUT.jpg; load OUT.jpg; mirror; thumbnail 100 100", 0x62d3efe6f81a98a8ull, false},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const GoldenCase& golden, std::ostream* out) { *out << '"' << golden.commands << '"'; }

// A fixed linear congruential generator, so the pictures never depend on the C library.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    unsigned Next(unsigned bound) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % bound;
    }

private:
    uint32_t state_;
};

int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The picture, premultiplied as an image in memory holds it: gradients, hard edges, noise,
// a pure-blue patch with near-blue neighbours, and alpha from 0 to 255 in several forms.
Bytes Golden_Picture() {
    Bytes pixels(TargaImage::Byte_Count(c_width, c_height));
    Lcg noise(20240613u);
    for (int y = 0; y < c_height; ++y) {
        for (int x = 0; x < c_width; ++x) {
            int r = (x * 255) / (c_width - 1);
            int g = (y * 255) / (c_height - 1);
            int b = 255 - ((x + y) * 255) / (c_width + c_height - 2);
            const int dx = x - 170, dy = y - 150;
            if (dx * dx + dy * dy < 90 * 90) {  // a shaded disc with a hard edge
                r = 230;
                g = 40 + (dx * dx + dy * dy) / 60;
                b = 60;
            }
            if (x >= 300 && x < 420 && y >= 220 && y < 330) r = g = b = ((x / 7 + y / 7) % 2) ? 250 : 12;
            r = Clamp(r + int(noise.Next(25)) - 12);
            g = Clamp(g + int(noise.Next(25)) - 12);
            b = Clamp(b + int(noise.Next(25)) - 12);
            int a = 255;
            if (x >= 400) a = 255 - ((x - 400) * 255) / (c_width - 1 - 400);  // ramp to clear
            if (y >= 340) a = int(noise.Next(256));                             // noisy alpha
            if (x < 40 && y < 30) a = 0;                                        // clear notch
            if (y >= 20 && y < 24) a = 127 + (x % 2);                           // the half mark
            if (x >= 440 && x < 500 && y >= 40 && y < 100) {  // blue screen and its border
                r = (x < 450) ? 5 + (y % 3) : 0;
                g = (x < 450) ? 5 : 0;
                b = (x < 450) ? 249 + (y % 3) : 255;
                a = 255;
            }
            unsigned char* p = &pixels[(static_cast<size_t>(y) * c_width + x) * 4];
            p[0] = static_cast<unsigned char>(r * a / 255);
            p[1] = static_cast<unsigned char>(g * a / 255);
            p[2] = static_cast<unsigned char>(b * a / 255);
            p[3] = static_cast<unsigned char>(a);
        }
    }
    return pixels;
}

// The second picture for compositing, as the straight bytes of an uncompressed 32-bit TGA file
// with a top-left origin, written here so it is independent of the program's own writer.
std::string Second_Picture_File() {
    Bytes rgba;
    Lcg noise(77u);
    for (int y = 0; y < c_height; ++y) {
        for (int x = 0; x < c_width; ++x) {
            const int band = x / 64;
            const int a = band % 3 == 0 ? 255 : (band % 3 == 1 ? 0 : int(noise.Next(256)));
            const int blue = 255 - (x * 255) / (c_width - 1);
            const int green = Clamp((y * 255) / (c_height - 1) + int(noise.Next(9)) - 4);
            const int red = band % 2 ? 200 : 40;
            rgba.insert(rgba.end(), {static_cast<unsigned char>(red), static_cast<unsigned char>(green),
                                     static_cast<unsigned char>(blue), static_cast<unsigned char>(a)});
        }
    }
    return Tga_Of(c_width, c_height, rgba, 8 | 0x20);
}

uint64_t Fnv1a(uint64_t hash, const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// FNV-1a 64 of the width and height (4 bytes each, little-endian) and then the pixel bytes.
uint64_t Checksum(const TargaImage& image) {
    unsigned char size[8];
    for (int i = 0; i < 4; ++i) {
        size[i] = static_cast<unsigned char>(static_cast<uint32_t>(image.width) >> (8 * i));
        size[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(image.height) >> (8 * i));
    }
    uint64_t hash = Fnv1a(0xCBF29CE484222325ull, size, sizeof size);
    if (image.pixels != nullptr)
        hash = Fnv1a(hash, image.pixels, TargaImage::Byte_Count(image.width, image.height));
    return hash;
}

void Replace_All(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Scratch files of one run: the second picture, the script, the save target.
struct Scratch {
    Scratch() : dir(Make_Temp_Dir()) {
        Write_File(dir + "/second.tga", Second_Picture_File());
        Write_File(dir + "/script.pix", "gray\nfilter-gauss\n");
    }
    ~Scratch() { Remove_Tree(dir); }
    std::string dir;
};

// Runs a case in this process; false (with a note in why) when a command fails.
bool Run_Case(const GoldenCase& golden, uint64_t* checksum, std::string* why) {
    Scratch scratch;
    const Bytes picture = Golden_Picture();
    TargaImage* image = nullptr;
    std::string commands = golden.commands;
    Replace_All(commands, "SECOND", scratch.dir + "/second.tga");
    Replace_All(commands, "SCRIPT", scratch.dir + "/script.pix");
    Replace_All(commands, "OUT", scratch.dir + "/out.tga");
    bool ok = true;
    size_t start = 0;
    while (ok && start <= commands.size()) {
        size_t end = commands.find(';', start);
        if (end == std::string::npos) end = commands.size();
        std::string line = commands.substr(start, end - start);
        start = end + 1;
        line.erase(0, line.find_first_not_of(' '));
        if (line == "reset" || image == nullptr) {
            delete image;
            image = Make_Image(c_width, c_height, picture);
            if (line == "reset") continue;
        }
        if (!CScriptHandler::HandleCommand(line.c_str(), image) || image == nullptr) {
            *why = "command failed: " + line;
            ok = false;
        }
    }
    if (ok) *checksum = Checksum(*image);
    delete image;
    return ok;
}

const GoldenCase* Find_Case(const std::string& name) {
    for (const GoldenCase& golden : c_cases)
        if (name == golden.name) return &golden;
    return nullptr;
}

// Runs a case in a fresh copy of this binary, whose rand() has never been called, and reads
// the checksum from its output.
bool Run_Case_In_Fresh_Process(const GoldenCase& golden, uint64_t* checksum, std::string* why) {
    int channel[2];
    if (pipe(channel) != 0) {
        *why = "no pipe";
        return false;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        *why = "no fork";
        return false;
    }
    if (child == 0) {
        dup2(channel[1], STDOUT_FILENO);
        close(channel[0]);
        close(channel[1]);
        setenv(c_childVariable, golden.name, 1);
        Exec_Program(Own_Program(), {"--gtest_filter=-*"});
    }
    close(channel[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const size_t at = output.rfind("golden: ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
        *why = "fresh process failed: " + output;
        return false;
    }
    *checksum = std::strtoull(output.c_str() + at + 8, nullptr, 16);
    return true;
}

// In the re-executed copy: run the named case before the test runner starts, print its
// checksum and leave.
struct Fresh_Process_Entry {
    Fresh_Process_Entry() {
        const char* name = std::getenv(c_childVariable);
        if (name == nullptr) return;
        const GoldenCase* golden = Find_Case(name);
        uint64_t checksum = 0;
        std::string why;
        const bool ok = golden != nullptr && Run_Case(*golden, &checksum, &why);
        std::fflush(nullptr);
        std::printf(ok ? "golden: %016" PRIx64 "\n" : "golden case failed\n", checksum);
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
};
const Fresh_Process_Entry c_freshProcessEntry;

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, OutputMatchesStoredChecksum) {
    const GoldenCase& golden = GetParam();
    uint64_t checksum = 0;
    std::string why;
    const bool ok = golden.fresh_rand ? Run_Case_In_Fresh_Process(golden, &checksum, &why)
                                      : Run_Case(golden, &checksum, &why);
    ASSERT_TRUE(ok) << why;
    char actual[40];
    std::snprintf(actual, sizeof actual, "0x%016" PRIx64 "ull", checksum);
    if (std::getenv("PIXMILL_GOLDEN_PRINT") != nullptr)
        std::printf("    {\"%s\", \"%s\", %s, %s},\n", golden.name, golden.commands, actual,
                    golden.fresh_rand ? "true" : "false");
    EXPECT_EQ(checksum, golden.checksum) << golden.commands << " now gives " << actual;
}

INSTANTIATE_TEST_SUITE_P(EveryKeyword, Golden, ::testing::ValuesIn(c_cases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             return std::string(info.param.name);
                         });

// The fresh process really starts the sequence afresh: a random dither run after other
// rand() calls in this process still gives the stored picture.
TEST(GoldenRandom, FreshProcessIgnoresThisProcessRandState) {
    const GoldenCase* golden = Find_Case("dither_rand");
    ASSERT_NE(golden, nullptr);
    for (int i = 0; i < 3; ++i) (void)std::rand();
    uint64_t first = 0, second = 0;
    std::string why;
    ASSERT_TRUE(Run_Case_In_Fresh_Process(*golden, &first, &why)) << why;
    ASSERT_TRUE(Run_Case_In_Fresh_Process(*golden, &second, &why)) << why;
    EXPECT_EQ(first, golden->checksum);
    EXPECT_EQ(second, golden->checksum);
}

// The saved file itself, byte for byte: header, image ID and the divided-out pixels.
TEST(GoldenFile, SavedBytesMatchStoredChecksum) {
    Scratch scratch;
    TargaImage* image = Make_Image(c_width, c_height, Golden_Picture());
    const std::string path = scratch.dir + "/saved.tga";
    ASSERT_TRUE(CScriptHandler::HandleCommand(("save " + path).c_str(), image));
    delete image;
    const std::string bytes = Read_File(path);
    const uint64_t checksum =
        Fnv1a(0xCBF29CE484222325ull, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_EQ(bytes.size(), 18u + 21u + TargaImage::Byte_Count(c_width, c_height));
    EXPECT_EQ(checksum, 0x3f7368864dbcb8e2ull) << std::hex << "now 0x" << checksum;
}

}  // namespace
