// Compositing on in-memory images: the five Porter-Duff operators, the difference and the
// blue-screen key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/FilterReference.h"
#include "support/TestSupport.h"

namespace {

typedef bool (TargaImage::*Operation)(TargaImage*);

struct Named_Operation {
    const char* name;
    Operation operation;
};

const Named_Operation c_porterDuff[] = {
    {"Comp_Over", &TargaImage::Comp_Over}, {"Comp_In", &TargaImage::Comp_In},
    {"Comp_Out", &TargaImage::Comp_Out},   {"Comp_Atop", &TargaImage::Comp_Atop},
    {"Comp_Xor", &TargaImage::Comp_Xor},
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The bytes of count pixels equal to pixel.
Bytes Uniform_Bytes(int count, const Bytes& pixel) {
    Bytes all;
    for (int i = 0; i < count; ++i) all.insert(all.end(), pixel.begin(), pixel.end());
    return all;
}

}  // namespace

TEST(Comp_Over, WorkedExample) {
    std::unique_ptr<TargaImage> a(Make_Image(1, 1, {100, 0, 0, 128}));
    std::unique_ptr<TargaImage> b(Make_Image(1, 1, {0, 0, 200, 255}));
    EXPECT_TRUE(a->Comp_Over(b.get()));
    // blue 200 * 127/255 = 99.6; alpha 128 + 255 * 127/255 = 255
    EXPECT_EQ(Pixels_Of(*a), (Bytes{100, 0, 99, 255}));
}

// Seven pixel pairs side by side in one row, through every operator.  Expected values worked
// out from floor(A * FA + B * FB) with FA, FB from the table; the last two pairs sit where the
// double evaluation lands just below the exact rational result.
TEST(PorterDuff, TableOfPixelPairsThroughAllFiveOperators) {
    const Bytes current = Concat({
        {100, 0, 0, 128},   // the worked example
        {0, 0, 0, 0},       // nothing here: over, atop and xor copy the argument
        {60, 90, 120, 150}, // both translucent
        {1, 2, 3, 255},     // both opaque
        {0, 0, 255, 0},     // a keyed pixel keeps its colour bytes
        {40, 0, 0, 43},     // 43 + 255 * (1 - 43/255.0) is 254.99999999999997
        {51, 85, 102, 160}, // 51 * (155/255.0) is 30.999999999999996
    });
    const Bytes argument = Concat({
        {0, 0, 200, 255},
        {10, 20, 30, 40},
        {20, 40, 60, 100},
        {250, 251, 252, 255},
        {200, 100, 50, 255},
        {0, 0, 0, 255},
        {5, 10, 15, 155},
    });
    const Bytes expected[] = {
        // over: FA 1, FB 1 - aA/255
        Concat({{100, 0, 99, 255}, {10, 20, 30, 40}, {68, 106, 144, 191}, {1, 2, 3, 255},
                {200, 100, 255, 255}, {40, 0, 0, 254}, {52, 88, 107, 217}}),
        // in: FA aB/255, FB 0
        Concat({{100, 0, 0, 128}, {0, 0, 0, 0}, {23, 35, 47, 58}, {1, 2, 3, 255},
                {0, 0, 255, 0}, {40, 0, 0, 43}, {30, 51, 61, 97}}),
        // out: FA 1 - aB/255, FB 0
        Concat({{0, 0, 0, 0}, {0, 0, 0, 0}, {36, 54, 72, 91}, {0, 0, 0, 0},
                {0, 0, 0, 0}, {0, 0, 0, 0}, {20, 33, 40, 62}}),
        // atop: FA aB/255, FB 1 - aA/255
        Concat({{100, 0, 99, 255}, {10, 20, 30, 40}, {31, 51, 71, 100}, {1, 2, 3, 255},
                {200, 100, 255, 255}, {40, 0, 0, 254}, {32, 55, 67, 155}}),
        // xor: FA 1 - aB/255, FB 1 - aA/255
        Concat({{0, 0, 99, 127}, {10, 20, 30, 40}, {44, 71, 97, 132}, {0, 0, 0, 0},
                {200, 100, 50, 255}, {0, 0, 0, 211}, {21, 37, 45, 120}}),
    };
    for (int op = 0; op < 5; ++op) {
        std::unique_ptr<TargaImage> a(Make_Image(7, 1, current));
        std::unique_ptr<TargaImage> b(Make_Image(7, 1, argument));
        bool done = false;
        const std::string out = Capture_Stdout([&] { done = ((*a).*c_porterDuff[op].operation)(b.get()); });
        EXPECT_TRUE(done) << c_porterDuff[op].name;
        EXPECT_EQ(out, "");
        EXPECT_EQ(Pixels_Of(*a), expected[op]) << c_porterDuff[op].name;
        EXPECT_EQ(Pixels_Of(*b), argument) << c_porterDuff[op].name << " changed its argument";
    }
}

// Every pair of alphas twice, with different colours, on an image large enough to be split
// across threads; each pixel must equal the formula evaluated on its own.
TEST(PorterDuff, EveryAlphaPairMatchesTheFormulaOnALargeImage) {
    const int width = 512, height = 256;
    Bytes current, argument;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char u = static_cast<unsigned char>(x), v = static_cast<unsigned char>(y);
            const unsigned char half = static_cast<unsigned char>(x >> 8);
            current.insert(current.end(), {static_cast<unsigned char>(u ^ v), static_cast<unsigned char>(255 - u),
                                           static_cast<unsigned char>(v + 100 * half), v});
            argument.insert(argument.end(), {u, static_cast<unsigned char>(u * 7 + v),
                                             static_cast<unsigned char>(255 - v - 50 * half), u});
        }
    // FA, FB by operator, as functions of (alpha of current, alpha of argument).
    typedef double (*Fraction)(int, int);
    const Fraction one = [](int, int) { return 1.0; };
    const Fraction zero = [](int, int) { return 0.0; };
    const Fraction alpha_b = [](int, int ab) { return ab / 255.0; };
    const Fraction rest_b = [](int, int ab) { return 1.0 - ab / 255.0; };
    const Fraction rest_a = [](int aa, int) { return 1.0 - aa / 255.0; };
    const Fraction fractions[5][2] = {{one, rest_a}, {alpha_b, zero}, {rest_b, zero},
                                      {alpha_b, rest_a}, {rest_b, rest_a}};
    for (int op = 0; op < 5; ++op) {
        std::unique_ptr<TargaImage> a(Make_Image(width, height, current));
        std::unique_ptr<TargaImage> b(Make_Image(width, height, argument));
        ASSERT_TRUE(((*a).*c_porterDuff[op].operation)(b.get()));
        for (size_t p = 0; p < current.size(); p += 4) {
            const int aa = current[p + 3], ab = argument[p + 3];
            const double fa = fractions[op][0](aa, ab), fb = fractions[op][1](aa, ab);
            for (int c = 0; c < 4; ++c) {
                const double v = std::floor(current[p + c] * fa + argument[p + c] * fb);
                const int want = v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
                ASSERT_EQ(a->pixels[p + c], want) << c_porterDuff[op].name << " byte " << p + c;
            }
        }
    }
}

TEST(Compositing, DifferentSizesWriteTheMessageAndChangeNothing) {
    const Named_Operation operations[] = {
        c_porterDuff[0], c_porterDuff[1], c_porterDuff[2], c_porterDuff[3], c_porterDuff[4],
        {"Difference", &TargaImage::Difference},
    };
    const Bytes current = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Named_Operation& op : operations) {
        for (auto size : {std::make_pair(1, 1), std::make_pair(2, 2)}) {  // width, height differ
            std::unique_ptr<TargaImage> a(Make_Image(2, 1, current));
            std::unique_ptr<TargaImage> b(Make_Uniform(size.first, size.second, 9, 9, 9, 9));
            bool result = true;
            std::string out = Capture_Stdout([&] { result = ((*a).*op.operation)(b.get()); });
            EXPECT_FALSE(result) << op.name;
            EXPECT_EQ(out, std::string(op.name) + ": Images not the same size\n");
            EXPECT_EQ(Pixels_Of(*a), current) << op.name;
            EXPECT_EQ(a->width, 2);
            EXPECT_EQ(a->height, 1);
        }
    }
}

TEST(Compositing, NullArgumentFailsSilently) {
    const Named_Operation operations[] = {
        c_porterDuff[0], c_porterDuff[1], c_porterDuff[2], c_porterDuff[3], c_porterDuff[4],
        {"Difference", &TargaImage::Difference},
    };
    for (const Named_Operation& op : operations) {
        std::unique_ptr<TargaImage> a(Make_Uniform(2, 2, 1, 2, 3, 4));
        bool result = true;
        EXPECT_EQ(Capture_Stdout([&] { result = ((*a).*op.operation)(nullptr); }), "");
        EXPECT_FALSE(result) << op.name;
        EXPECT_EQ(Pixels_Of(*a), Uniform_Bytes(4, {1, 2, 3, 4}));
    }
}

TEST(Compositing, EmptyImagesAreLeftEmpty) {
    TargaImage a, b;
    EXPECT_TRUE(a.Comp_Over(&b));
    EXPECT_TRUE(a.Difference(&b));
    EXPECT_TRUE(a.Blue_Screen());
    EXPECT_EQ(a.pixels, nullptr);
}

TEST(Difference, OfAnImageWithItselfIsOpaqueBlack) {
    const Bytes pixels = {10, 20, 30, 255, 7, 7, 7, 7, 200, 0, 100, 100, 9, 8, 7, 0};
    std::unique_ptr<TargaImage> a(Make_Image(2, 2, pixels));
    std::unique_ptr<TargaImage> copy(Make_Image(2, 2, pixels));
    EXPECT_TRUE(a->Difference(copy.get()));
    EXPECT_EQ(Pixels_Of(*a), Uniform_Bytes(4, {0, 0, 0, 255}));
    std::unique_ptr<TargaImage> same(Make_Image(2, 2, pixels));
    EXPECT_TRUE(same->Difference(same.get()));  // the very same buffer on both sides
    EXPECT_EQ(Pixels_Of(*same), Uniform_Bytes(4, {0, 0, 0, 255}));
}

TEST(Difference, ComparesStraightColoursAndIsOpaque) {
    std::unique_ptr<TargaImage> a(Make_Image(4, 1, {9, 9, 9, 0,         // alpha 0: black
                                                    64, 32, 0, 128,     // straight 127, 63, 0
                                                    10, 200, 30, 255,   // opaque as stored
                                                    200, 0, 100, 100}));// straight 255, 0, 254
    std::unique_ptr<TargaImage> b(Make_Image(4, 1, {64, 32, 0, 128,
                                                    200, 100, 50, 0,    // alpha 0: black
                                                    7, 7, 7, 7,         // straight 254 each
                                                    0, 0, 0, 255}));
    const Bytes argument = Pixels_Of(*b);
    EXPECT_TRUE(a->Difference(b.get()));
    EXPECT_EQ(Pixels_Of(*a), (Bytes{127, 63, 0, 255, 127, 63, 0, 255, 244, 54, 224, 255, 255, 0, 254, 255}));
    EXPECT_EQ(Pixels_Of(*b), argument);
}

// Every (stored byte, alpha) pair on both sides, on an image large enough to be split across
// threads: each pixel equals RGBA_To_RGB of both pixels, differenced.
TEST(Difference, EveryStoredByteAndAlphaMatchesTheConversion) {
    const int width = 512, height = 256;
    Bytes current, argument;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char u = static_cast<unsigned char>(x), v = static_cast<unsigned char>(y);
            current.insert(current.end(), {u, static_cast<unsigned char>(255 - u), static_cast<unsigned char>(u * 3), v});
            argument.insert(argument.end(), {static_cast<unsigned char>(v ^ u), v, static_cast<unsigned char>(x >> 1), u});
        }
    std::unique_ptr<TargaImage> a(Make_Image(width, height, current));
    std::unique_ptr<TargaImage> b(Make_Image(width, height, argument));
    ASSERT_TRUE(a->Difference(b.get()));
    TargaImage converter;
    for (size_t p = 0; p < current.size(); p += 4) {
        unsigned char straight_a[3], straight_b[3];
        converter.RGBA_To_RGB(&current[p], straight_a);
        converter.RGBA_To_RGB(&argument[p], straight_b);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(a->pixels[p + c], std::abs(straight_a[c] - straight_b[c])) << p;
        ASSERT_EQ(a->pixels[p + 3], 255);
    }
}

TEST(Blue_Screen, KeysNearPureBlueOnTheStoredBytes) {
    struct Case {
        Bytes before;
        Bytes after;
    } cases[] = {
        {{0, 0, 255, 255}, {0, 0, 255, 0}},
        {{5, 5, 250, 255}, {5, 5, 250, 0}},      // every bound inclusive
        {{6, 0, 255, 255}, {6, 0, 255, 255}},
        {{0, 6, 255, 255}, {0, 6, 255, 255}},
        {{0, 0, 249, 255}, {0, 0, 249, 255}},
        {{2, 3, 251, 251}, {2, 3, 251, 0}},      // translucent, but its stored blue is high enough
        {{0, 0, 200, 200}, {0, 0, 200, 200}},    // straight pure blue, stored blue too low
        {{0, 0, 255, 0}, {0, 0, 255, 0}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TargaImage> image(Make_Image(1, 1, c.before));
        EXPECT_TRUE(image->Blue_Screen());
        EXPECT_EQ(Pixels_Of(*image), c.after) << int(c.before[0]) << "," << int(c.before[1]) << ","
                                              << int(c.before[2]) << "," << int(c.before[3]);
    }
}

TEST(Blue_Screen, KeysEveryPixelOfALargeImage) {
    const int width = 521, height = 263;  // split across threads, uneven bands
    Bytes pixels, expected;
    for (int i = 0; i < width * height; ++i) {
        const unsigned char red = static_cast<unsigned char>(i % 8), blue = static_cast<unsigned char>(245 + i % 11);
        pixels.insert(pixels.end(), {red, 0, blue, 255});
        const bool keyed = red <= 5 && blue >= 250;
        expected.insert(expected.end(), {red, 0, blue, static_cast<unsigned char>(keyed ? 0 : 255)});
    }
    std::unique_ptr<TargaImage> image(Make_Image(width, height, pixels));
    EXPECT_TRUE(image->Blue_Screen());
    EXPECT_EQ(Pixels_Of(*image), expected);
}

// A 2 x 2 logo (opaque red, clear, two translucent pixels) placed on a 4 x 3 opaque photo at
// offsets inside, across every edge and wholly outside.  In the grids, P is a photo pixel kept
// and 1 .. 4 the logo's pixel of that number over the photo, floor(L + P * (1 - aL / 255)).
TEST(Place, LogoAtEveryOffsetAndClip) {
    const Bytes photo_pixel = {100, 150, 200, 255};
    const Bytes logo = Concat({{255, 0, 0, 255}, {0, 0, 0, 0}, {64, 32, 0, 128}, {10, 20, 30, 51}});
    const Bytes over_photo[] = {{255, 0, 0, 255}, {100, 150, 200, 255}, {113, 106, 99, 255}, {90, 140, 190, 255}};
    struct Case {
        int x, y;
        const char* grid;
    } cases[] = {
        {0, 0, "12PP"
               "34PP"
               "PPPP"},
        {1, 1, "PPPP"
               "P12P"
               "P34P"},
        {3, 2, "PPPP"
               "PPPP"
               "PPP1"},
        {-1, -1, "4PPP"
                 "PPPP"
                 "PPPP"},
        {1, -1, "P34P"
                "PPPP"
                "PPPP"},
        {-1, 2, "PPPP"
                "PPPP"
                "2PPP"},
        {-2, 0, "PPPP"
                "PPPP"
                "PPPP"},
        {4, 0, "PPPP"
               "PPPP"
               "PPPP"},
        {0, 3, "PPPP"
               "PPPP"
               "PPPP"},
        {-2147483647 - 1, 2147483647, "PPPP"
                                      "PPPP"
                                      "PPPP"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TargaImage> photo(Make_Image(4, 3, Uniform_Bytes(12, photo_pixel)));
        std::unique_ptr<TargaImage> mark(Make_Image(2, 2, logo));
        const std::string out = Capture_Stdout([&] { EXPECT_TRUE(photo->Place(mark.get(), c.x, c.y)); });
        Bytes expected;
        for (const char* cell = c.grid; *cell != '\0'; ++cell) {
            const Bytes& pixel = *cell == 'P' ? photo_pixel : over_photo[*cell - '1'];
            expected.insert(expected.end(), pixel.begin(), pixel.end());
        }
        const std::string where = "at " + std::to_string(c.x) + ", " + std::to_string(c.y);
        EXPECT_EQ(out, "") << where;
        EXPECT_EQ(photo->width, 4) << where;
        EXPECT_EQ(photo->height, 3) << where;
        EXPECT_EQ(Pixels_Of(*photo), expected) << where;
        EXPECT_EQ(Pixels_Of(*mark), logo) << where << ": the logo changed";
    }
}

// Placed at (0, 0) on a picture of its size, a logo gives what "comp-over" gives with the logo
// as the current picture, byte for byte, translucent pixels and splits into bands included.
TEST(Place, AtTheOriginItIsOverWithTheRolesExchanged) {
    const int width = 300, height = 451;
    const Bytes photo = reference::Random_Bytes(TargaImage::Byte_Count(width, height), 5);
    const Bytes logo = reference::Random_Bytes(TargaImage::Byte_Count(width, height), 6);
    std::unique_ptr<TargaImage> expected(Make_Image(width, height, logo));
    std::unique_ptr<TargaImage> under(Make_Image(width, height, photo));
    ASSERT_TRUE(expected->Comp_Over(under.get()));
    for (int workers : {1, 3}) {
        const Forced_Workers forced(workers);
        std::unique_ptr<TargaImage> placed(Make_Image(width, height, photo));
        std::unique_ptr<TargaImage> mark(Make_Image(width, height, logo));
        ASSERT_TRUE(placed->Place(mark.get(), 0, 0));
        EXPECT_EQ(Pixels_Of(*placed), Pixels_Of(*expected)) << workers << " workers";
    }
}

// A logo larger than the picture, hanging over on every side: the picture's size stays and
// each pixel is the over of the logo pixel that lands on it.
TEST(Place, LargerLogoOverhangingEverySide) {
    const Bytes photo = reference::Random_Bytes(TargaImage::Byte_Count(70, 40), 8);
    const Bytes logo = reference::Random_Bytes(TargaImage::Byte_Count(90, 65), 9);
    std::unique_ptr<TargaImage> placed(Make_Image(70, 40, photo));
    std::unique_ptr<TargaImage> mark(Make_Image(90, 65, logo));
    ASSERT_TRUE(placed->Place(mark.get(), -7, -11));
    ASSERT_EQ(placed->width, 70);
    ASSERT_EQ(placed->height, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 70; ++x) {
            const unsigned char* p = &photo[(static_cast<size_t>(y) * 70 + x) * 4];
            const unsigned char* l = &logo[(static_cast<size_t>(y + 11) * 90 + x + 7) * 4];
            for (int c = 0; c < 4; ++c) {
                const double v = std::floor(l[c] * 1.0 + p[c] * (1.0 - l[3] / 255.0));
                ASSERT_EQ(placed->pixels[(static_cast<size_t>(y) * 70 + x) * 4 + c], v > 255 ? 255 : static_cast<int>(v))
                    << x << ", " << y;
            }
        }
}
