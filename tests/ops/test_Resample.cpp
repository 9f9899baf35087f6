// "half", "double" and "scale": exactness against the plain model, size rules, uniform
// levels, alpha, invalid factors, tiny and empty images.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/CommandCheck.h"
#include "support/FilterReference.h"
#include "ops/FloatRows.h"
#include "support/TestSupport.h"

namespace {

// Odd sizes, the tiny ones that need the mirror rule more than once, and one large enough to
// be split between threads (on a machine of more than one core).
const int c_sizes[][2] = {{1, 1}, {2, 1}, {1, 2},  {2, 2},   {3, 3},   {1, 9},  {9, 1},
                          {2, 7}, {5, 4}, {13, 9}, {31, 37}, {67, 45}, {20, 130}, {300, 451}};


// Image size as "WxH", so each size check is one string comparison with a readable failure
// message.
std::string Size_Of(const TargaImage& image) {
    return std::to_string(image.width) + "x" + std::to_string(image.height);
}

}  // namespace

TEST(Half_And_Double, MatchThePlainModelBitForBit) {
    // The reference result is computed from the image before Half_Size or Double_Size runs,
    // because both change the image in place.
    For_Every_Vector_Path([](const std::string& path) {
        unsigned seed = 100;
        std::vector<std::array<int, 2>> sizes;
        for (const auto& size : c_sizes) sizes.push_back({size[0], size[1]});
        // 725x730 is only halved: the skip below applies because 725 * 730 is more than 300 * 451.
        sizes.push_back({725, 730});  // "half" of it is split between threads
        for (const auto& size : sizes) {
            const Bytes bytes = reference::Random_Bytes(TargaImage::Byte_Count(size[0], size[1]), ++seed);
            std::unique_ptr<TargaImage> half(Make_Image(size[0], size[1], bytes));
            const reference::Image expected_half = reference::Half(reference::Of(*half));
            ASSERT_TRUE(half->Half_Size());
            const std::string where = std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                                      path;
            // Sides are halved with integer division. If either becomes 0, as for 1x9, the whole
            // result is 0x0 with null pixels.
            if (size[0] / 2 > 0 && size[1] / 2 > 0) {
                EXPECT_EQ(Size_Of(*half), std::to_string(size[0] / 2) + "x" + std::to_string(size[1] / 2)) << where;
                EXPECT_EQ(Pixels_Of(*half), expected_half.pixels) << "half of " << where;
            } else {  // no rows or no columns: an empty image
                EXPECT_EQ(Size_Of(*half), "0x0") << where;
                EXPECT_EQ(half->pixels, nullptr) << where;
            }
            if (size[0] * size[1] > 300 * 451) continue;  // large enough for "half" alone
            std::unique_ptr<TargaImage> twice(Make_Image(size[0], size[1], bytes));
            const reference::Image expected_double = reference::Double(reference::Of(*twice));
            ASSERT_TRUE(twice->Double_Size());
            EXPECT_EQ(Size_Of(*twice), std::to_string(size[0] * 2) + "x" + std::to_string(size[1] * 2)) << where;
            EXPECT_EQ(Pixels_Of(*twice), expected_double.pixels) << "double of " << where;
        }
    });
}

TEST(Resize, MatchesThePlainModelBitForBit) {
    // Factors whose products with the sides are rarely whole, including 1/3 and 0.13.
    const float factors[] = {1.0f, 2.0f, 0.5f, 0.7f, 0.3f, 1.37f, 3.1f, 0.13f, 1.0f / 3.0f};
    For_Every_Vector_Path([&](const std::string& path) {
        unsigned seed = 200;
        for (const auto& size : c_sizes)
            for (float factor : factors) {
                if (size[0] * size[1] > 10000 && factor > 2.0f) continue;  // keeps the model quick
                const Bytes bytes = reference::Random_Bytes(TargaImage::Byte_Count(size[0], size[1]), ++seed);
                std::unique_ptr<TargaImage> image(Make_Image(size[0], size[1], bytes));
                // Computed before Resize changes the image; a zero side from the model means an
                // empty result.
                const reference::Image expected = reference::Scale(reference::Of(*image), factor);
                ASSERT_TRUE(image->Resize(factor));
                const std::string where = std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                                          " by " + std::to_string(factor) + path;
                if (expected.width > 0 && expected.height > 0) {
                    EXPECT_EQ(Size_Of(*image), std::to_string(expected.width) + "x" + std::to_string(expected.height)) << where;
                    EXPECT_EQ(Pixels_Of(*image), expected.pixels) << where;
                } else {
                    EXPECT_EQ(Size_Of(*image), "0x0") << where;
                    EXPECT_EQ(image->pixels, nullptr) << where;
                }
            }
    });
}

TEST(Resample, GivesTheDocumentedSizes) {
    struct Case {
        const char* what;
        int width, height;
        bool (*run)(TargaImage&);
        const char* size;
    } cases[] = {
        {"half", 4, 4, [](TargaImage& i) { return i.Half_Size(); }, "2x2"},
        {"half", 5, 5, [](TargaImage& i) { return i.Half_Size(); }, "2x2"},
        {"half", 5, 7, [](TargaImage& i) { return i.Half_Size(); }, "2x3"},
        {"half", 1, 1, [](TargaImage& i) { return i.Half_Size(); }, "0x0"},
        {"half", 6, 1, [](TargaImage& i) { return i.Half_Size(); }, "0x0"},
        {"double", 2, 3, [](TargaImage& i) { return i.Double_Size(); }, "4x6"},
        {"scale 0.7", 10, 10, [](TargaImage& i) { return i.Resize(0.7f); }, "6x6"},
        {"scale 0.3", 10, 10, [](TargaImage& i) { return i.Resize(0.3f); }, "3x3"},
        {"scale 2", 3, 3, [](TargaImage& i) { return i.Resize(2.0f); }, "6x6"},
        {"scale 1", 7, 3, [](TargaImage& i) { return i.Resize(1.0f); }, "7x3"},
        {"scale 0.05", 10, 30, [](TargaImage& i) { return i.Resize(0.05f); }, "0x0"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TargaImage> image(Make_Uniform(c.width, c.height, 1, 2, 3, 4));
        // A successful operation prints nothing.
        std::string out = Capture_Stdout([&] { EXPECT_TRUE(c.run(*image)); });
        EXPECT_EQ(out, "") << c.what;
        EXPECT_EQ(Size_Of(*image), c.size) << c.what << " on " << c.width << "x" << c.height;
        if (std::string(c.size) == "0x0") {
            EXPECT_EQ(image->pixels, nullptr) << c.what;
        }
    }
}

TEST(Resize, RejectsFactorsThatGiveNoImageTheFormatCanHold) {
    // Infinity, NaN, zero and a negative factor, then 65536 and 6554, which on a 10-pixel side
    // give 655360 and 65540, both beyond 65535.
    const float factors[] = {std::numeric_limits<float>::infinity(), std::nanf(""), 0.0f, -2.0f,
                             65536.0f, 6554.0f};
    struct Case {
        int width, height;
        float factor;
    };
    std::vector<Case> cases;
    for (float factor : factors) cases.push_back({10, 1, factor});
    // Either side alone over 65535 is too large.
    cases.push_back({1, 40000, 2.0f});
    cases.push_back({40000, 1, 2.0f});
    // 32768 doubles to 65536, one past the limit.
    cases.push_back({3, 32768, 2.0f});
    for (const Case& c : cases) {
        std::unique_ptr<TargaImage> image(Make_Uniform(c.width, c.height, 1, 2, 3, 4));
        const Bytes before = Pixels_Of(*image);
        // A refused factor prints the message and leaves the size and every byte as they were.
        const std::string out = Capture_Stdout([&] { EXPECT_FALSE(image->Resize(c.factor)); });
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " by " + std::to_string(c.factor);
        EXPECT_EQ(out, "Invalid scaling factor.\n") << what;
        EXPECT_EQ(Size_Of(*image), std::to_string(c.width) + "x" + std::to_string(c.height)) << what;
        EXPECT_EQ(Pixels_Of(*image), before) << what;
    }
    // Just inside the bound on the long side.
    std::unique_ptr<TargaImage> tall(Make_Uniform(1, 32767, 1, 2, 3, 4));
    EXPECT_TRUE(tall->Resize(2.0f));
    EXPECT_EQ(Size_Of(*tall), "2x65534");
}

// Doubling keeps every side within what a file can hold: a picture one side of which would
// pass 65535 is refused and kept as it was, on either side; 32767 doubles to 65534.
TEST(Double, RefusesASideBeyondTheLimitAndKeepsTheImage) {
    const struct {
        int width, height;
        bool refused;
    } cases[] = {{40000, 1, true}, {1, 40000, true}, {32768, 1, true}, {1, 32768, true}, {32767, 1, false}};
    for (const auto& c : cases) {
        std::unique_ptr<TargaImage> image(Make_Uniform(c.width, c.height, 1, 2, 3, 4));
        const Bytes before = Pixels_Of(*image);
        bool doubled = false;
        const std::string out = Capture_Stdout([&] { doubled = image->Double_Size(); });
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        if (c.refused) {
            EXPECT_FALSE(doubled) << size;
            EXPECT_EQ(out, "Image too large to double: a side would exceed 65535 pixels.\n") << size;
            EXPECT_EQ(Size_Of(*image), size);
            EXPECT_EQ(Pixels_Of(*image), before) << size;
        } else {
            EXPECT_TRUE(doubled) << size;
            EXPECT_EQ(out, "") << size;
            EXPECT_EQ(Size_Of(*image), std::to_string(2 * c.width) + "x" + std::to_string(2 * c.height));
        }
    }
}

TEST(Resample, UniformImagesKeepTheirLevelOrLoseOne) {
    struct Case {
        const char* what;
        bool (*run)(TargaImage&);
        unsigned char level, expected;
    } cases[] = {
        {"scale 1", [](TargaImage& i) { return i.Resize(1.0f); }, 75, 74},
        {"half", [](TargaImage& i) { return i.Half_Size(); }, 255, 254},
        {"double", [](TargaImage& i) { return i.Double_Size(); }, 255, 254},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TargaImage> image(Make_Uniform(9, 8, c.level, c.level, c.level, c.level));
        ASSERT_TRUE(c.run(*image));
        for (size_t i = 0; i < TargaImage::Byte_Count(image->width, image->height); ++i)
            ASSERT_EQ(image->pixels[i], c.expected) << c.what << " byte " << i;
    }
    // For any factor and level, a uniform image may lose at most one level and never gains one.
    for (float factor : {0.37f, 1.0f, 1.5f, 2.0f, 2.71f})
        for (int level : {1, 75, 128, 200, 255}) {
            const unsigned char l = static_cast<unsigned char>(level);
            std::unique_ptr<TargaImage> image(Make_Uniform(11, 7, l, l, l, l));
            ASSERT_TRUE(image->Resize(factor));
            for (size_t i = 0; i < TargaImage::Byte_Count(image->width, image->height); ++i) {
                ASSERT_LE(image->pixels[i], level) << "scale " << factor << " level " << level;
                ASSERT_GE(image->pixels[i], level - 1) << "scale " << factor << " level " << level;
            }
        }
}

TEST(Resample, SmoothAlphaLikeTheColours) {
    // An opaque pixel beside a transparent one.
    const Bytes pair = {255, 255, 255, 255, 0, 0, 0, 0};
    struct Case {
        const char* what;
        bool (*run)(TargaImage&);
    } cases[] = {
        {"double", [](TargaImage& i) { return i.Double_Size(); }},
        {"scale 2", [](TargaImage& i) { return i.Resize(2.0f); }},
        {"scale 1", [](TargaImage& i) { return i.Resize(1.0f); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TargaImage> image(Make_Image(2, 1, pair));
        ASSERT_TRUE(c.run(*image));
        bool intermediate = false;
        // Only the first row is read. Some pixel there must have alpha strictly between 0 and 255,
        // showing alpha is filtered along with the colours.
        for (int x = 0; x < image->width; ++x) {
            const unsigned char alpha = image->pixels[x * 4 + 3];
            intermediate = intermediate || (alpha > 0 && alpha < 255);
        }
        EXPECT_TRUE(intermediate) << c.what;
    }
}

TEST(Resample, DoubleThenHalfRestoresTheSizeButNotThePixels) {
    const Bytes bytes = reference::Random_Bytes(TargaImage::Byte_Count(7, 5), 7);
    std::unique_ptr<TargaImage> image(Make_Image(7, 5, bytes));
    // 7x5 doubles to 14x10 and halves back to 7x5, but the smoothing changes the bytes.
    ASSERT_TRUE(image->Double_Size());
    ASSERT_TRUE(image->Half_Size());
    EXPECT_EQ(Size_Of(*image), "7x5");
    EXPECT_NE(Pixels_Of(*image), bytes);
}

TEST(Resample, LeaveEmptyImagesEmpty) {
    // Unary + turns each captureless lambda into a plain function pointer, so the braced list has
    // a single element type.
    for (bool (*run)(TargaImage&) : {+[](TargaImage& i) { return i.Half_Size(); },
                                     +[](TargaImage& i) { return i.Double_Size(); },
                                     +[](TargaImage& i) { return i.Resize(3.0f); }}) {
        TargaImage empty;
        const std::string out = Capture_Stdout([&] { EXPECT_TRUE(run(empty)); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(Size_Of(empty), "0x0");
        EXPECT_EQ(empty.pixels, nullptr);
    }
}

TEST(Double_Size, FailsCleanlyWhenTheDoubledSizeCannotExist) {
    // Only the dimensions are looked at before the failure, so a one-pixel buffer stands in.
    std::unique_ptr<TargaImage> image(Make_Uniform(1, 1, 5, 6, 7, 8));
    // INT_MAX / 2 + 1 cannot be doubled within an int, so Double_Size must refuse on the size
    // check alone.
    image->width = std::numeric_limits<int>::max() / 2 + 1;
    const std::string out = Capture_Stdout([&] { EXPECT_FALSE(image->Double_Size()); });
    // Restores width so the image matches its one-pixel buffer again before its bytes are read.
    image->width = 1;
    EXPECT_EQ(out, "Image too large to double: a side would exceed 65535 pixels.\n");
    EXPECT_EQ(Pixels_Of(*image), (Bytes{5, 6, 7, 8}));
}

TEST(ResampleCommands, SaveWhatTheOperationsGiveThroughTheProgram) {
    struct Case {
        const char* command;
        int width, height;
        std::function<bool(TargaImage&)> operation;
        const char* message;
    } cases[] = {
        {"half", 9, 7, [](TargaImage& i) { return i.Half_Size(); }, ""},
        {"half", 2, 2, [](TargaImage& i) { return i.Half_Size(); }, ""},
        {"half", 3, 2, [](TargaImage& i) { return i.Half_Size(); }, ""},
        {"double", 9, 7, [](TargaImage& i) { return i.Double_Size(); }, ""},
        {"double", 1, 1, [](TargaImage& i) { return i.Double_Size(); }, ""},
        {"double", 2, 1, [](TargaImage& i) { return i.Double_Size(); }, ""},
        {"double", 40000, 1, [](TargaImage& i) { return i.Double_Size(); },
         "Image too large to double: a side would exceed 65535 pixels.\n"},
        {"scale 0.7", 10, 10, [](TargaImage& i) { return i.Resize(0.7f); }, ""},
        {"scale 2.5", 9, 7, [](TargaImage& i) { return i.Resize(2.5f); }, ""},
        {"scale 1", 1, 1, [](TargaImage& i) { return i.Resize(1.0f); }, ""},
        {"scale 3", 1, 2, [](TargaImage& i) { return i.Resize(3.0f); }, ""},
        {"scale inf", 4, 4, [](TargaImage& i) { return i.Resize(std::numeric_limits<float>::infinity()); },
         "Invalid scaling factor.\n"},
        {"scale 20000", 4, 4, [](TargaImage& i) { return i.Resize(20000.0f); }, "Invalid scaling factor.\n"},
        {"scale 2", 1, 40000, [](TargaImage& i) { return i.Resize(2.0f); }, "Invalid scaling factor.\n"},
    };
    unsigned seed = 60;
    // Each case passes the command text, a size, random bytes from a new seed (61 upward), the
    // direct operation and the message expected on stdout. The failing cases expect the same
    // messages as direct calls.
    for (const Case& c : cases)
        Check_Command_Through_Program(c.command, c.width, c.height,
                                      reference::Random_Bytes(TargaImage::Byte_Count(c.width, c.height), ++seed),
                                      c.operation, c.message);
}

// "resize" to any size, the two axes by factors of their own, against the plain model.
TEST(Resize_To, MatchesThePlainModelBitForBit) {
    const int targets[][2] = {{1, 1}, {3, 2}, {7, 5}, {2, 9}, {40, 3}, {5, 60}, {33, 33}, {120, 17}};
    const int sources[][2] = {{1, 1}, {2, 7}, {13, 9}, {31, 37}, {67, 45}};
    For_Every_Vector_Path([&](const std::string& path) {
        unsigned seed = 300;
        for (const auto& source : sources)
            for (const auto& target : targets) {
                // Resizing to the current size leaves the bytes untouched, as tested below, so
                // same-size pairs are skipped here.
                if (source[0] == target[0] && source[1] == target[1]) continue;
                const Bytes bytes = reference::Random_Bytes(TargaImage::Byte_Count(source[0], source[1]), ++seed);
                std::unique_ptr<TargaImage> image(Make_Image(source[0], source[1], bytes));
                // Each axis factor is a double quotient narrowed to float, and the model also
                // receives the exact target size.
                const float factor_x = static_cast<float>(static_cast<double>(target[0]) / source[0]);
                const float factor_y = static_cast<float>(static_cast<double>(target[1]) / source[1]);
                const reference::Image expected =
                    reference::Scale_To(reference::Of(*image), factor_x, factor_y, target[0], target[1]);
                ASSERT_TRUE(image->Resize_To(target[0], target[1]));
                const std::string where = Size_Of(*image) + " from " + std::to_string(source[0]) + "x" +
                                          std::to_string(source[1]) + path;
                EXPECT_EQ(Size_Of(*image), std::to_string(target[0]) + "x" + std::to_string(target[1])) << where;
                EXPECT_EQ(Pixels_Of(*image), expected.pixels) << where;
            }
    });
}

// Where the size "scale" reaches gives back its factor on both axes, "resize" to that size is
// "scale" byte for byte.
TEST(Resize_To, EqualsScaleWhereTheFactorsAgree) {
    const struct {
        int width, height;
        float factor;
        int new_width, new_height;
    } cases[] = {
        {100, 60, 0.5f, 50, 30}, {64, 48, 0.25f, 16, 12}, {40, 20, 1.5f, 60, 30},
        {13, 9, 3.0f, 39, 27},   {20, 130, 0.1f, 2, 13},  {300, 451, 2.0f, 600, 902},
    };
    unsigned seed = 400;
    for (const auto& c : cases) {
        const Bytes bytes = reference::Random_Bytes(TargaImage::Byte_Count(c.width, c.height), ++seed);
        std::unique_ptr<TargaImage> scaled(Make_Image(c.width, c.height, bytes));
        std::unique_ptr<TargaImage> resized(Make_Image(c.width, c.height, bytes));
        ASSERT_TRUE(scaled->Resize(c.factor));
        ASSERT_TRUE(resized->Resize_To(c.new_width, c.new_height));
        const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) + " by " + std::to_string(c.factor);
        EXPECT_EQ(Size_Of(*scaled), std::to_string(c.new_width) + "x" + std::to_string(c.new_height)) << where;
        EXPECT_EQ(Size_Of(*resized), Size_Of(*scaled)) << where;
        EXPECT_EQ(Pixels_Of(*resized), Pixels_Of(*scaled)) << where;
    }
}

// "scale 1" smooths; "resize" to the size the picture has leaves every byte.
TEST(Resize_To, TheCurrentSizeLeavesThePicture) {
    const Bytes bytes = reference::Random_Bytes(TargaImage::Byte_Count(31, 17), 9);
    std::unique_ptr<TargaImage> image(Make_Image(31, 17, bytes));
    // Resizing to the current size succeeds silently and keeps every byte, while Resize(1.0f)
    // afterwards changes them.
    EXPECT_EQ(Capture_Stdout([&] { EXPECT_TRUE(image->Resize_To(31, 17)); }), "");
    EXPECT_EQ(Pixels_Of(*image), bytes);
    ASSERT_TRUE(image->Resize(1.0f));
    EXPECT_NE(Pixels_Of(*image), bytes);
}

TEST(Resize_To, RefusesSidesOutsideOneTo65535) {
    // Zero sides, a negative side, 65536 on either axis, and the int extremes.
    const int sizes[][2] = {{0, 5}, {5, 0}, {-1, 5}, {65536, 1}, {1, 65536}, {INT_MIN, INT_MAX}};
    for (const auto& size : sizes) {
        std::unique_ptr<TargaImage> image(Make_Uniform(3, 2, 1, 2, 3, 4));
        bool result = true;
        // result starts true, so only a call that returns false passes.
        const std::string out = Capture_Stdout([&] { result = image->Resize_To(size[0], size[1]); });
        EXPECT_FALSE(result) << size[0] << "x" << size[1];
        EXPECT_EQ(out, "Invalid size: each side from 1 to 65535 pixels.\n");
        EXPECT_EQ(Size_Of(*image), "3x2");
    }
    // 65535 is the largest side accepted.
    std::unique_ptr<TargaImage> wide(Make_Uniform(1, 1, 1, 2, 3, 4));
    EXPECT_TRUE(wide->Resize_To(65535, 1));
    EXPECT_EQ(Size_Of(*wide), "65535x1");
}
