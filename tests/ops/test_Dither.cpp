// Tests of the six dithers: worked images, the three possible outcomes of a pixel, and
// agreement with plain transcriptions of the rules (whole-image error buffer, sorted value
// array, one draw per pixel, thresholds compared as doubles).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ops/ColourReduction.h"
#include "ops/Extended.h"
#include "support/TestSupport.h"
#include "support/VectorPaths.h"

namespace {

// Pointer to a TargaImage member that takes no argument and returns bool, so one table of dithers
// can drive every test below.
typedef bool (TargaImage::*Operation)();

// The only three outcomes a dithered pixel may have: opaque white, opaque black, and transparent
// with all colour bytes zero.
const Bytes W = {255, 255, 255, 255}, B = {0, 0, 0, 255}, T = {0, 0, 0, 0};

// Builds a fresh image from the bytes, runs the dither, expects it to report success and returns
// the resulting bytes; the image is released on return, so every call starts from the given
// pixels.
Bytes Apply(Operation operation, int width, int height, const Bytes& pixels) {
    std::unique_ptr<TargaImage> image(Make_Image(width, height, pixels));
    EXPECT_TRUE(((*image).*operation)());
    return Pixels_Of(*image);
}

// Count copies of one pixel; Repeat(Gray(128), 4) gives 16 bytes.
Bytes Repeat(const Bytes& pixel, int count) {
    Bytes pixels;
    for (int i = 0; i < count; ++i) pixels.insert(pixels.end(), pixel.begin(), pixel.end());
    return pixels;
}

// Concatenates pixel byte lists in the order given.
Bytes Join(std::initializer_list<Bytes> pixels) {
    Bytes joined;
    for (const Bytes& p : pixels) joined.insert(joined.end(), p.begin(), p.end());
    return joined;
}

// Three equal colour bytes and an alpha that defaults to opaque.
Bytes Gray(int g, int alpha = 255) {
    return {Bytes::value_type(g), Bytes::value_type(g), Bytes::value_type(g), Bytes::value_type(alpha)};
}

// Random premultiplied pixels (colour at most alpha, now and then above it), alphas mostly
// opaque with the edges 0, 127 and 128 among them.
Bytes Random_Pixels(std::mt19937& random, int count) {
    // Four of the ten entries are 255, so roughly four pixels in ten are opaque; 127 and 128 sit
    // on either side of the alpha cut (127/255 < 0.5 <= 128/255).
    const unsigned char alphas[] = {0, 90, 127, 128, 129, 200, 255, 255, 255, 255};
    Bytes pixels;
    for (int i = 0; i < count; ++i) {
        const unsigned alpha = alphas[random() % sizeof alphas];
        // One draw in sixteen lets the colour bytes reach 255, above the alpha; otherwise each is
        // drawn from 0 up to alpha inclusive.
        const unsigned top = random() % 16 == 0 ? 255 : alpha;
        for (int c = 0; c < 3; ++c) pixels.push_back(static_cast<unsigned char>(random() % (top + 1)));
        pixels.push_back(static_cast<unsigned char>(alpha));
    }
    return pixels;
}

// ---- Plain transcriptions --------------------------------------------------------------

Bytes Literal_FS(int width, int height, const Bytes& pixels) {
    // Grayscale first, so each pixel's three colour bytes hold its gray and p[0] alone is read.
    std::unique_ptr<TargaImage> image(Make_Image(width, height, pixels));
    image->To_Grayscale();
    // Error buffer for the whole image, one float per pixel, indexed by row and then column.
    std::vector<std::vector<float>> entry(height, std::vector<float>(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = image->pixels + (y * width + x) * 4;
            // Alpha cut at 0.5: a kept pixel becomes opaque and starts from its straight intensity
            // gray/alpha, which exceeds 1 when colour is above alpha; a dropped pixel becomes
            // transparent with entry 0 but still takes in and passes on error.
            if (p[3] / 255.0 >= 0.5) {
                entry[y][x] = static_cast<float>(static_cast<double>(p[0]) / p[3]);
                p[3] = 255;
            } else {
                entry[y][x] = 0;
                p[3] = 0;
            }
        }
    // The error times k/16 is computed in double and the sum rounded back to float; an error of
    // 0.5 with k 7 adds 0.21875.
    auto add = [](float& target, float error, int k) { target = static_cast<float>(static_cast<double>(target) + static_cast<double>(error) * k / 16); };
    for (int y = 0; y < height; ++y) {
        // Serpentine order: even rows run left to right, odd rows right to left, and step is the
        // direction of travel.
        const int step = y % 2 == 0 ? 1 : -1;
        for (int i = 0; i < width; ++i) {
            const int x = step > 0 ? i : width - 1 - i;
            const float v = entry[y][x];
            float error;
            // A value at or above 0.5 becomes 1 and carries a negative error; gray 128 opaque is
            // about 0.502, becomes 1 and passes on about -0.498.
            if (v >= 0.5) {
                error = v - 1;
                entry[y][x] = 1;
            } else {
                error = v;
                entry[y][x] = 0;
            }
            // Ahead and behind follow the direction of travel; a neighbour off the row edge is
            // skipped and its share of the error is dropped, not moved elsewhere.
            const bool ahead = x + step >= 0 && x + step < width, behind = x - step >= 0 && x - step < width;
            if (ahead) add(entry[y][x + step], error, 7);
            // On the last row only the pixel ahead receives error, since the 1, 5 and 3 shares
            // have no row below.
            if (y == height - 1) continue;
            if (ahead) add(entry[y + 1][x + step], error, 1);
            add(entry[y + 1][x], error, 5);
            if (behind) add(entry[y + 1][x - step], error, 3);
        }
    }
    // After the pass every entry is 0 or 1, and the colour becomes the alpha set above, so a set
    // pixel is opaque white or transparent zero.
    for (int i = 0; i < width * height; ++i) {
        unsigned char* p = image->pixels + i * 4;
        p[0] = p[1] = p[2] = entry[i / width][i % width] > 0 ? p[3] : 0;
    }
    return Pixels_Of(*image);
}

// The brightness dither's two steps in extended precision: in long double where that is the
// 80-bit format (x86), apart from the code's own arithmetic; elsewhere long double is another
// format, and Extended, which test_Extended holds to the x86 one, stands in.
#if LDBL_MANT_DIG == 64
float Literal_Value(int gray, int alpha) {
    // Divides by 255, multiplies by alpha and divides by 255 again, each step rounded in long
    // double, then narrows to float; gray 255 at alpha 255 gives 1.
    long double value = static_cast<long double>(gray) / 255;
    value = value * alpha;
    value = value / 255;
    return static_cast<float>(value);
}
// The cast truncates toward zero, so a product that lands just below a whole number gives the
// number below it.
long Literal_Position(double sum, int n) { return static_cast<long>((1 - static_cast<long double>(sum) / n) * n); }
#else
float Literal_Value(int gray, int alpha) {
    // The same three steps in Extended, ending in one narrowing to float.
    const Extended full = Extended::Of_Whole(255);
    return (Extended::Of_Whole(gray) / full * Extended::Of_Whole(alpha) / full).To_Float();
}
long Literal_Position(double sum, int n) {
    const Extended count = Extended::Of_Whole(n);
    const Extended position = (Extended::Of_Whole(1) - Extended::Of_Double(sum) / count) * count;
    // A position that is not positive gives 0; otherwise only the whole part is kept.
    return position.Positive() ? static_cast<long>(position.Whole_Part()) : 0;
}
#endif

Bytes Literal_Bright(int width, int height, const Bytes& pixels) {
    std::unique_ptr<TargaImage> image(Make_Image(width, height, pixels));
    image->To_Grayscale();
    // The float values are summed in double in buffer order, and that sum decides k.
    const int n = width * height;
    std::vector<float> values(n);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char* p = image->pixels + i * 4;
        values[i] = Literal_Value(p[0], p[3]);
        sum += values[i];
    }
    // Ascending copy; the value at index k is the threshold.
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const long k = Literal_Position(sum, n);
    for (int i = 0; i < n; ++i) {
        unsigned char* p = image->pixels + i * 4;
        // Every pixel whose value equals the threshold turns white, ties included; when k is n, as
        // when all values are 0, none does. The alpha cut is applied on its own, so the colour may
        // be white under alpha 0.
        const bool white = k < n && values[i] >= sorted[k];
        p[0] = p[1] = p[2] = white ? 255 : 0;
        p[3] = p[3] >= 128 ? 255 : 0;
    }
    return Pixels_Of(*image);
}

// The point dithers as written: intensity g / alpha in double against the threshold.
Bytes Literal_Point(int width, int height, const Bytes& pixels, double (*threshold)(int x, int y)) {
    // Pixels below the alpha cut become all zero; the rest compare intensity against the threshold
    // for their position, and at or above it gives white.
    std::unique_ptr<TargaImage> image(Make_Image(width, height, pixels));
    image->To_Grayscale();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = image->pixels + (y * width + x) * 4;
            if (p[3] / 255.0 < 0.5) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            // Not clamped: colour stored above alpha gives an intensity above 1.
            const double intensity = static_cast<double>(p[0]) / p[3];
            p[0] = p[1] = p[2] = intensity >= threshold(x, y) ? 255 : 0;
            p[3] = 255;
        }
    return Pixels_Of(*image);
}

// Each tile holds 1 to 16 once and is indexed [y % 4][x % 4]; dividing by 16 puts thresholds from
// 1/16 to 1, so the entry 16 whitens only intensities of at least 1.
const double c_ordered[4][4] = {{2, 16, 3, 13}, {10, 6, 11, 7}, {4, 14, 1, 15}, {12, 8, 9, 5}};
const double c_cluster[4][4] = {{12, 6, 10, 4}, {1, 16, 14, 7}, {8, 13, 15, 2}, {3, 9, 5, 11}};
// Constant threshold for Dither_Threshold at every position.
double Half(int, int) { return 0.5; }
double Ordered(int x, int y) { return c_ordered[y % 4][x % 4] / 16; }
double Cluster(int x, int y) { return c_cluster[y % 4][x % 4] / 16; }

// Makes one std::rand draw per pixel that survives the alpha cut, in buffer order, and none for
// dropped pixels; the draw becomes an offset of draw/2147483647 * 0.4 - 0.2 added to the intensity
// before comparing with 0.5.
Bytes Literal_Random(int width, int height, const Bytes& pixels) {
    std::unique_ptr<TargaImage> image(Make_Image(width, height, pixels));
    image->To_Grayscale();
    for (int i = 0; i < width * height; ++i) {
        unsigned char* p = image->pixels + i * 4;
        if (p[3] / 255.0 < 0.5) {
            p[0] = p[1] = p[2] = p[3] = 0;
            continue;
        }
        const double intensity = static_cast<double>(p[0]) / p[3];
        p[0] = p[1] = p[2] = std::rand() / 2147483647.0 * 0.4 + intensity - 0.2 >= 0.5 ? 255 : 0;
        p[3] = 255;
    }
    return Pixels_Of(*image);
}

// ---- Point dithers ------------------------------------------------------------------------

TEST(PointDithers, WorkedPixels) {
    // One-pixel images with the single outcome each must give.
    const struct {
        Operation operation;
        Bytes in, out;
    } cases[] = {
        {&TargaImage::Dither_Threshold, Gray(127), B},
        {&TargaImage::Dither_Threshold, Gray(128), W},
        {&TargaImage::Dither_Threshold, Gray(100, 200), W},  // intensity exactly 0.5
        {&TargaImage::Dither_Threshold, Gray(99, 200), B},
        {&TargaImage::Dither_Threshold, Gray(255, 127), T},
        {&TargaImage::Dither_Threshold, Gray(64, 128), W},
        {&TargaImage::Dither_Threshold, {200, 0, 0, 130}, B},  // gray 59: 118 < 130
        {&TargaImage::Dither_Threshold, {255, 0, 0, 150}, W},  // gray 76: 152 >= 150
        {&TargaImage::Dither_Random, Gray(255, 127), T},
        {&TargaImage::Dither_Ordered, Gray(9, 127), T},
        {&TargaImage::Dither_Cluster, Gray(9, 127), T},
        {&TargaImage::Dither_Ordered, Gray(255, 128), W},  // intensity above 1 is not clamped
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, Apply(c.operation, 1, 1, c.in));
}

TEST(PointDithers, MatrixPatternsOnUniformGray) {
    // White where the tile's threshold is at most 128 / 255: eight of sixteen entries.
    const Bytes ordered = Join({W, B, W, B, B, W, B, W, W, B, W, B, B, W, B, W});
    const Bytes cluster = Join({B, W, B, W, W, B, B, W, W, B, B, W, W, B, W, B});
    EXPECT_EQ(ordered, Apply(&TargaImage::Dither_Ordered, 4, 4, Repeat(Gray(128), 16)));
    EXPECT_EQ(cluster, Apply(&TargaImage::Dither_Cluster, 4, 4, Repeat(Gray(128), 16)));
    // Gray 0 lies below the smallest threshold 1/16, so every pixel is black; gray 255 has
    // intensity 1 and reaches even the largest threshold 16/16, so every pixel is white.
    for (Operation operation : {&TargaImage::Dither_Ordered, &TargaImage::Dither_Cluster}) {
        EXPECT_EQ(Repeat(B, 30), Apply(operation, 6, 5, Repeat(Gray(0), 30)));
        EXPECT_EQ(Repeat(W, 30), Apply(operation, 6, 5, Repeat(Gray(255), 30)));
    }
}

TEST(PointDithers, ExactComparisonsEqualTheDoubleThresholds) {
    // Every (gray, alpha) pair at every position of the 4 x 4 tile.
    const int width = 256 * 4, height = 256 * 4;
    // Column groups of four give gray x / 4 and row groups of four give alpha y / 4, so each of
    // the 65536 (gray, alpha) pairs meets all sixteen tile positions.
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Bytes pixel = Gray(x / 4, y / 4);
            pixels.insert(pixels.end(), pixel.begin(), pixel.end());
        }
    const struct {
        Operation operation;
        double (*threshold)(int, int);
    } cases[] = {{&TargaImage::Dither_Threshold, Half}, {&TargaImage::Dither_Ordered, Ordered}, {&TargaImage::Dither_Cluster, Cluster}};
    for (const auto& c : cases) EXPECT_EQ(Literal_Point(width, height, pixels, c.threshold), Apply(c.operation, width, height, pixels));
}

TEST(RandomDither, EqualsOneDrawPerOpaquePixelInBufferOrder) {
    // Both dithers and transcription are seeded alike; the draw taken right after each run must
    // match, which shows the operation made exactly as many draws as the transcription.
    std::mt19937 random(4);
    const Bytes pixels = Random_Pixels(random, 61 * 37);
    std::srand(1);
    const Bytes dithered = Apply(&TargaImage::Dither_Random, 61, 37, pixels);
    const int after = std::rand();
    std::srand(1);
    EXPECT_EQ(Literal_Random(61, 37, pixels), dithered);
    EXPECT_EQ(std::rand(), after) << "one draw per pixel of alpha 128 or more, no more";
}

TEST(RandomDither, DarkAndLightGraysIgnoreTheOffset) {
    Bytes pixels;
    for (int i = 0; i < 4000; ++i) pixels.insert(pixels.end(), {Bytes::value_type(i % 256), Bytes::value_type(i % 256), Bytes::value_type(i % 256), 255});
    const Bytes out = Apply(&TargaImage::Dither_Random, 80, 50, pixels);
    int white_mid = 0;
    for (int i = 0; i < 4000; ++i) {
        const int gray = i % 256;
        // Gray 76 has intensity about 0.298, and even the largest offset of 0.2 leaves it below
        // 0.5; gray 179 is about 0.702, and the smallest offset of -0.2 still leaves it at or
        // above 0.5.
        if (gray <= 76) {
            EXPECT_EQ(0, out[i * 4]) << gray;
        }
        if (gray >= 179) {
            EXPECT_EQ(255, out[i * 4]) << gray;
        }
        // Grays 77 to 178 can go either way: 15 full cycles of 102 plus 83 from the last partial
        // cycle make 1613 such pixels, so the bound of 1600 shows they are not all white and the
        // lower bound shows they are not all black.
        if (gray > 76 && gray < 179) white_mid += out[i * 4] == 255;
    }
    EXPECT_GT(white_mid, 0);
    EXPECT_LT(white_mid, 1600);
}

// ---- Floyd-Steinberg ----------------------------------------------------------------------

TEST(FloydSteinberg, WorkedImages) {
    const struct {
        int width, height;
        Bytes in, out;
    } cases[] = {
        {3, 3, Repeat(Gray(0), 9), Repeat(B, 9)},
        {3, 3, Repeat(Gray(255), 9), Repeat(W, 9)},
        {4, 1, Repeat(Gray(128), 4), Join({W, B, W, B})},
        {4, 4, Repeat(Gray(128), 16), Join({W, B, W, B, B, W, B, W, W, B, W, B, B, W, B, W})},
        // The first pixel's error passes through the transparent one to the third.
        {3, 1, Join({Gray(128), Gray(200, 0), Gray(128)}), Join({W, T, B})},
        {4, 4, Repeat(Gray(64), 16), Join({B, B, B, B, W, B, W, B, B, B, B, B, B, B, W, B})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, Apply(&TargaImage::Dither_FS, c.width, c.height, c.in)) << c.width << "x" << c.height;
}

TEST(FloydSteinberg, EqualsTheWholeImageErrorBuffer) {
    std::mt19937 random(9);
    // A single pixel, a single row, a single column and odd widths exercise both travel
    // directions, the last-row rule and the dropped shares at the row edges.
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {31, 17}, {128, 96}, {257, 3}};
    for (const auto& size : sizes) {
        const Bytes pixels = Random_Pixels(random, size[0] * size[1]);
        EXPECT_EQ(Literal_FS(size[0], size[1], pixels), Apply(&TargaImage::Dither_FS, size[0], size[1], pixels)) << size[0] << "x" << size[1];
    }
}

// ---- Brightness-preserving ----------------------------------------------------------------

TEST(BrightnessDither, WorkedImages) {
    const struct {
        int width, height;
        Bytes in, out;
    } cases[] = {
        {2, 2, Join({Gray(0), Gray(255), Gray(255), Gray(0)}), Join({B, W, W, B})},
        {4, 1, Join({Gray(0), Gray(64), Gray(128), Gray(255)}), Join({B, B, W, W})},  // k = 2
        {3, 2, Repeat(Gray(37), 6), Repeat(W, 6)},
        // Sum 1 of 3: (1 - 1/3) * 3 in extended precision falls just below 2, so k = 1 and the
        // threshold is a black pixel's 0.
        {3, 1, Join({Gray(255), Gray(0), Gray(0)}), Repeat(W, 3)},
        {3, 2, Repeat(Gray(0), 6), Repeat(B, 6)},  // every value 0: k = n, none white
        {2, 1, Join({Gray(255, 0), Gray(9, 0)}), Join({T, T})},
        // Value 100/255 * 100/255 is the threshold: white colour, but alpha below 128 gives 0.
        {2, 1, Join({Gray(100, 100), Gray(0)}), Join({{255, 255, 255, 0}, B})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, Apply(&TargaImage::Dither_Bright, c.width, c.height, c.in)) << c.width << "x" << c.height;
}

TEST(BrightnessDither, EqualsTheSortedValueArray) {
    std::mt19937 random(12);
    const int sizes[][2] = {{1, 1}, {5, 1}, {16, 16}, {100, 70}, {333, 111}};
    for (const auto& size : sizes) {
        const Bytes pixels = Random_Pixels(random, size[0] * size[1]);
        EXPECT_EQ(Literal_Bright(size[0], size[1], pixels), Apply(&TargaImage::Dither_Bright, size[0], size[1], pixels)) << size[0] << "x" << size[1];
    }
    // Few distinct values: many pixels share the threshold, and all of them turn white.
    Bytes steps;
    // Only grays 0, 100 and 200 recur across 500 pixels, so the value at index k is shared by many
    // pixels and the tie rule decides most of the outcome.
    for (int i = 0; i < 500; ++i) steps.insert(steps.end(), {Bytes::value_type(i % 3 * 100), Bytes::value_type(i % 3 * 100), Bytes::value_type(i % 3 * 100), 255});
    EXPECT_EQ(Literal_Bright(25, 20, steps), Apply(&TargaImage::Dither_Bright, 25, 20, steps));
}

// ---- All six ------------------------------------------------------------------------------

TEST(Dithers, EveryPixelEndsWhiteBlackOrTransparent) {
    std::mt19937 random(2);
    const Bytes pixels = Random_Pixels(random, 47 * 29);
    const struct {
        Operation operation;
        bool colour_under_alpha_0;  // the brightness dither colours transparent pixels too
    } cases[] = {{&TargaImage::Dither_Threshold, false}, {&TargaImage::Dither_Random, false}, {&TargaImage::Dither_Ordered, false},
                 {&TargaImage::Dither_Cluster, false},   {&TargaImage::Dither_FS, false},     {&TargaImage::Dither_Bright, true}};
    for (const auto& c : cases) {
        const Bytes out = Apply(c.operation, 47, 29, pixels);
        int white = 0, black = 0;
        for (size_t i = 0; i < out.size(); i += 4) {
            const Bytes pixel(out.begin() + i, out.begin() + i + 4);
            // Whether a pixel survives depends only on its original alpha being at least 128, for
            // all six dithers.
            const bool opaque = pixels[i + 3] >= 128;
            EXPECT_EQ(opaque ? 255 : 0, pixel[3]);
            // All three colour bytes must be equal and either 0 or 255.
            EXPECT_TRUE(pixel[0] == pixel[1] && pixel[1] == pixel[2] && (pixel[0] == 0 || pixel[0] == 255));
            if (!opaque && !c.colour_under_alpha_0) {
                EXPECT_EQ(T, pixel);
            }
            // Only surviving pixels are counted; each dither must produce both white and black
            // among them.
            if (opaque) (pixel[0] == 255 ? white : black)++;
        }
        EXPECT_GT(white, 0);
        EXPECT_GT(black, 0);
    }
}

TEST(Dithers, EqualTheirTranscriptionsOnEveryVectorPath) {
    // Rows longer than a span of gray levels and not a whole number of vectors, and rows of
    // fewer pixels than a vector.
    const int sizes[][2] = {{static_cast<int>(c_graySpan) + 13, 6}, {3, 11}};
    using Transcription = std::function<Bytes(int, int, const Bytes&)>;
    const struct {
        Operation operation;
        Transcription literal;
    } cases[] = {
        {&TargaImage::Dither_Threshold, [](int w, int h, const Bytes& p) { return Literal_Point(w, h, p, Half); }},
        {&TargaImage::Dither_Ordered, [](int w, int h, const Bytes& p) { return Literal_Point(w, h, p, Ordered); }},
        {&TargaImage::Dither_Cluster, [](int w, int h, const Bytes& p) { return Literal_Point(w, h, p, Cluster); }},
        {&TargaImage::Dither_Random, Literal_Random},
        {&TargaImage::Dither_FS, Literal_FS},
        {&TargaImage::Dither_Bright, Literal_Bright},
    };
    std::mt19937 random(6);
    // The current vector path limit is kept so the test can restore it at the end.
    const VectorPath starting = Vector_Path_Limit();
    for (const auto& size : sizes) {
        const Bytes pixels = Random_Pixels(random, size[0] * size[1]);
        for (const auto& c : cases) {
            // The transcriptions gray the image one pixel at a time, on the plain path.
            Set_Vector_Path_Limit(VectorPath::Plain);
            // The same seed before the transcription and before each dither run lets the random
            // dither repeat the same draws on every path.
            std::srand(3);
            const Bytes expected = c.literal(size[0], size[1], pixels);
            // The dither is checked against the same expected bytes once per call the helper
            // makes, and the path name it passes is added to the failure message.
            For_Every_Vector_Path([&](const std::string& path) {
                std::srand(3);
                EXPECT_EQ(expected, Apply(c.operation, size[0], size[1], pixels)) << size[0] << "x" << size[1] << path;
            });
        }
    }
    // Restores the limit saved at the start so that later tests see the original setting.
    Set_Vector_Path_Limit(starting);
}

TEST(Dithers, AnImageWithoutPixelsIsLeftAloneAndSucceeds) {
    for (Operation operation : {&TargaImage::Dither_Threshold, &TargaImage::Dither_Random, &TargaImage::Dither_Ordered,
                                &TargaImage::Dither_Cluster, &TargaImage::Dither_FS, &TargaImage::Dither_Bright}) {
        // A default-built image with no pixels: each dither must succeed and leave the pixel
        // pointer null and the width 0.
        TargaImage empty;
        EXPECT_TRUE((empty.*operation)());
        EXPECT_EQ(nullptr, empty.pixels);
        EXPECT_EQ(0, empty.width);
    }
}

}  // namespace
