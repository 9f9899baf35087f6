// The convolution engine and the five filters: kernels, exactness against the plain model,
// uniform levels, border reads, alpha handling, tiny and empty images, and the commands.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "support/CommandCheck.h"
#include "ops/Convolution.h"
#include "support/FilterReference.h"
#include "ops/FloatRows.h"
#include "support/TestSupport.h"

namespace {

typedef bool (TargaImage::*Operation)();

struct FilterCase {
    const char* keyword;
    Operation operation;
    reference::Kernel kernel;
    bool filter_alpha;
};

std::vector<FilterCase> Filter_Cases() {
    return {
        {"filter-box", &TargaImage::Filter_Box, reference::Box(), true},
        {"filter-bartlett", &TargaImage::Filter_Bartlett, reference::Bartlett(), true},
        {"filter-gauss", &TargaImage::Filter_Gaussian, reference::Gauss(), true},
        {"filter-edge", &TargaImage::Filter_Edge, reference::Edge(1), false},
        {"filter-enhance", &TargaImage::Filter_Enhance, reference::Edge(2), false},
    };
}

// Odd sizes, the tiny ones that need the mirror rule more than once, and one large enough to
// be split between threads (on a machine of more than one core).
const int c_sizes[][2] = {{1, 1}, {2, 1}, {1, 2},  {2, 2},   {3, 3},   {1, 9},  {9, 1},
                          {2, 7}, {5, 4}, {13, 9}, {31, 37}, {67, 45}, {20, 130}, {300, 451}};


// The byte a channel value comes back as when nothing changes it: floor(float(b / 255) * 255).
unsigned char Round_Trip(unsigned char b) { return reference::Write_Value(static_cast<float>(b / 255.0)); }

}  // namespace

TEST(Binomial, GivesTheRowsOfPascalsTriangle) {
    const int expected[][5] = {{1, 4, 6, 4, 1}, {1, 3, 3, 1, 0}};
    for (int k = 0; k <= 4; ++k) EXPECT_EQ(Binomial(4, k), expected[0][k]) << k;
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(Binomial(3, k), expected[1][k]) << k;
    EXPECT_EQ(Binomial(4, -1), 1);
    EXPECT_EQ(Binomial(10, 5), 252);
}

TEST(Kernels, AreTheirRawTablesOverTheirSums) {
    Kernel5 bartlett, gauss;
    Build_Bartlett_Kernel(bartlett);
    Build_Gaussian_Kernel(gauss);
    const reference::Kernel expected_bartlett = reference::Bartlett(), expected_gauss = reference::Gauss();
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(bartlett[j][k], expected_bartlett[j][k]) << j << "," << k;
            EXPECT_EQ(gauss[j][k], expected_gauss[j][k]) << j << "," << k;
        }
    EXPECT_EQ(bartlett[2][2], static_cast<float>(25 / 169.0));
    EXPECT_EQ(gauss[2][2], 36 / 256.0f);
}

TEST(Filters, MatchThePlainModelBitForBit) {
    For_Every_Vector_Path([](const std::string& path) {
        unsigned seed = 1;
        for (const auto& size : c_sizes)
            for (const FilterCase& c : Filter_Cases()) {
                const Bytes bytes = reference::Random_Bytes(TargaImage::Byte_Count(size[0], size[1]), ++seed);
                std::unique_ptr<TargaImage> image(Make_Image(size[0], size[1], bytes));
                const reference::Image expected =
                    reference::Filter(reference::Of(*image), c.kernel, c.filter_alpha);
                ASSERT_TRUE((image.get()->*c.operation)());
                EXPECT_EQ(image->width, size[0]);
                EXPECT_EQ(image->height, size[1]);
                EXPECT_EQ(Pixels_Of(*image), expected.pixels)
                    << c.keyword << " on " << size[0] << "x" << size[1] << path;
            }
    });
}

TEST(Filters, UniformImagesKeepTheirLevelOrLoseOne) {
    struct Case {
        Operation operation;
        unsigned char level;
        unsigned char colour;  // every colour byte afterwards
        unsigned char alpha;   // every alpha byte afterwards
    } cases[] = {
        {&TargaImage::Filter_Box, 128, 127, 127},
        {&TargaImage::Filter_Box, 255, 255, 255},
        {&TargaImage::Filter_Bartlett, 255, 254, 254},
        {&TargaImage::Filter_Gaussian, 0, 0, 0},
        {&TargaImage::Filter_Gaussian, 255, 255, 255},
        {&TargaImage::Filter_Edge, 200, 0, 200},
        {&TargaImage::Filter_Edge, 255, 0, 255},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TargaImage> image(Make_Uniform(6, 5, c.level, c.level, c.level, c.level));
        ASSERT_TRUE((image.get()->*c.operation)());
        std::unique_ptr<TargaImage> expected(Make_Uniform(6, 5, c.colour, c.colour, c.colour, c.alpha));
        EXPECT_EQ(Pixels_Of(*image), Pixels_Of(*expected)) << "level " << int(c.level);
    }
    for (int level = 0; level < 256; ++level) {
        const unsigned char l = static_cast<unsigned char>(level);
        std::unique_ptr<TargaImage> image(Make_Uniform(4, 4, l, l, l, 255));
        ASSERT_TRUE(image->Filter_Enhance());
        for (size_t i = 0; i < 64; ++i) {
            const int expected_low = (i % 4 == 3) ? 255 : (level > 0 ? level - 1 : 0);
            const int expected_high = (i % 4 == 3) ? 255 : level;
            ASSERT_GE(image->pixels[i], expected_low) << "enhance on level " << level;
            ASSERT_LE(image->pixels[i], expected_high) << "enhance on level " << level;
        }
    }
}

TEST(Filter_Image, ReadsMirroredPixelsAtEveryBorder) {
    // A kernel whose one weight 1 sits at an offset reads the pixel at that offset, mirrored.
    struct Case {
        int offset;
        int size;
        std::vector<int> reads;  // source index read for output index 0, 1, ...
    } cases[] = {
        {-2, 5, {2, 1, 0, 1, 2}}, {-1, 5, {1, 0, 1, 2, 3}}, {1, 5, {1, 2, 3, 4, 3}},
        {2, 5, {2, 3, 4, 3, 2}},  {-2, 3, {2, 1, 0}},       {2, 3, {2, 1, 0}},
        {-2, 2, {0, 1}},          {-1, 2, {1, 0}},          {2, 2, {0, 1}},
        {-2, 1, {0}},             {1, 1, {0}},
    };
    for (const Case& c : cases)
        for (bool along_rows : {true, false}) {
            const int width = along_rows ? c.size : 1, height = along_rows ? 1 : c.size;
            Bytes bytes;
            for (int i = 0; i < c.size; ++i) bytes.insert(bytes.end(), {Bytes::value_type(10 + 40 * i), 7, 3, 255});
            std::unique_ptr<TargaImage> image(Make_Image(width, height, bytes));
            float weights[5][5] = {};
            if (along_rows)
                weights[2][2 + c.offset] = 1.0f;
            else
                weights[2 + c.offset][2] = 1.0f;
            float* kernel[5] = {weights[0], weights[1], weights[2], weights[3], weights[4]};
            ASSERT_TRUE(image->Filter_Image(kernel, 5, 5, false));
            for (int i = 0; i < c.size; ++i)
                EXPECT_EQ(image->pixels[i * 4], Round_Trip(static_cast<unsigned char>(10 + 40 * c.reads[i])))
                    << "offset " << c.offset << " size " << c.size << " index " << i
                    << (along_rows ? " across" : " down");
        }
}

TEST(Filters, EdgeAndEnhanceKeepAlphaWhileSmoothingFiltersBlurIt) {
    // An opaque left half next to a transparent right half.
    Bytes bytes;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const unsigned char a = x < 4 ? 255 : 0;
            bytes.insert(bytes.end(), {a, static_cast<unsigned char>(x * 30), a, a});
        }
    for (const FilterCase& c : Filter_Cases()) {
        std::unique_ptr<TargaImage> image(Make_Image(8, 4, bytes));
        ASSERT_TRUE((image.get()->*c.operation)());
        for (int y = 0; y < 4; ++y) {
            const unsigned char* row = image->pixels + y * 32;
            if (!c.filter_alpha) {
                for (int x = 0; x < 8; ++x) EXPECT_EQ(row[x * 4 + 3], bytes[(y * 8 + x) * 4 + 3]) << c.keyword;
            } else {
                for (int x : {2, 3, 4, 5}) {
                    EXPECT_GT(row[x * 4 + 3], 0) << c.keyword << " column " << x;
                    EXPECT_LT(row[x * 4 + 3], 255) << c.keyword << " column " << x;
                }
            }
        }
    }
}

TEST(Filter_Image, RejectsKernelsItCannotCentreAndLeavesEmptyImagesAlone) {
    float weights[4][4] = {};
    float* kernel[4] = {weights[0], weights[1], weights[2], weights[3]};
    std::unique_ptr<TargaImage> image(Make_Uniform(3, 3, 9, 9, 9, 9));
    std::string out = Capture_Stdout([&] { EXPECT_FALSE(image->Filter_Image(kernel, 4, 3, true)); });
    EXPECT_EQ(out, "Unsupported filter kernel.\n");
    EXPECT_EQ(Pixels_Of(*image), Pixels_Of(*std::unique_ptr<TargaImage>(Make_Uniform(3, 3, 9, 9, 9, 9))));

    for (const FilterCase& c : Filter_Cases()) {
        TargaImage empty;
        out = Capture_Stdout([&] { EXPECT_TRUE((empty.*c.operation)()); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(empty.width, 0);
        EXPECT_EQ(empty.pixels, nullptr);
    }
}

TEST(Mirror, ReflectsWithoutRepeatingTheEdgeUntilInside) {
    struct Case {
        int s, n, expected;
    } cases[] = {
        {-1, 5, 1}, {-2, 5, 2}, {5, 5, 3},  {6, 5, 2},  {0, 5, 0},   {4, 5, 4},
        {-2, 3, 2}, {4, 3, 0},  {-2, 2, 0}, {2, 2, 0},  {3, 2, 1},   {-1, 2, 1},
        {-7, 1, 0}, {9, 1, 0},  {-9, 4, 3}, {12, 4, 0}, {-1000001, 7, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mirror(c.s, c.n), c.expected) << c.s << " in " << c.n;
        EXPECT_EQ(Mirror(c.s, c.n), reference::Mirror(c.s, c.n)) << c.s << " in " << c.n;
    }
}

TEST(Pixel_Values_To_Bytes, FloorsTheExactProductAndClamps) {
    struct Case {
        float values[4];
        Bytes expected;
    } cases[] = {
        {{-0.5f, 0.0f, 1.0f, 1.5f}, {0, 0, 255, 255}},
        {{0.5f, 1e-9f, -1e30f, 1e30f}, {127, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        const uint32_t packed = Pixel_Values_To_Bytes(c.values);
        EXPECT_EQ(Bytes({Bytes::value_type(packed), Bytes::value_type(packed >> 8), Bytes::value_type(packed >> 16),
                         Bytes::value_type(packed >> 24)}),
                  c.expected);
    }
    // Every byte's own value, and values a hair either side of each level.
    for (int b = 0; b < 256; ++b) {
        const float v = static_cast<float>(Byte_Values()[b]);
        const float values[4] = {v, std::nextafter(v, 2.0f), std::nextafter(v, -1.0f), -v};
        const uint32_t packed = Pixel_Values_To_Bytes(values);
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ((packed >> (8 * c)) & 0xff, reference::Write_Value(values[c])) << b << " lane " << c;
    }
}

TEST(FilterCommands, SaveWhatTheOperationsGiveThroughTheProgram) {
    const int sizes[][2] = {{9, 7}, {1, 1}, {2, 1}, {1, 2}};
    unsigned seed = 50;
    for (const auto& size : sizes)
        for (const FilterCase& c : Filter_Cases()) {
            const Operation operation = c.operation;
            Check_Command_Through_Program(c.keyword, size[0], size[1],
                                          reference::Random_Bytes(TargaImage::Byte_Count(size[0], size[1]), ++seed),
                                          [operation](TargaImage& image) { return (image.*operation)(); });
        }
}

namespace {

// The specified accumulation step and the fused one.
float Double_Step(float acc, float x, float w) {
    return static_cast<float>(static_cast<double>(acc) + static_cast<double>(x) * static_cast<double>(w));
}
float Fused_Step(float acc, float x, float w) { return std::fma(x, w, acc); }

std::vector<float> Flat(const reference::Kernel& kernel) {
    std::vector<float> weights;
    for (const auto& row : kernel) weights.insert(weights.end(), row.begin(), row.end());
    return weights;
}

// An accumulator a for which a + x * w, rounded to double, lands on a midpoint between two
// floats while the exact sum does not, found from the first grid h = 2^k whose multiples |x * w|
// comes within h * 2^-29 of without lying on one; 0 when there is none.  The midpoint is taken
// in the binade where the float spacing is 2h; a is a float of that binade or just below it.
float Midpoint_Accumulator(float x, float w) {
    const double product = static_cast<double>(x) * static_cast<double>(w), p = std::fabs(product);
    for (int k = -160; k < 0; ++k) {
        const double h = std::ldexp(1.0, k), reach = std::ldexp(h, -29), rest = std::fmod(p, h);
        if (!((rest > 0 && rest <= reach) || (rest >= h - reach && rest < h))) continue;
        const double multiple = rest <= reach ? p - rest : p - rest + h;  // q * h
        const double q = multiple / h;
        const double binade = std::ldexp(1.0, k + 24);
        if (p >= binade / 2) continue;  // the sum would leave the binade
        // a + q * h must be an odd multiple of h, a a float: of spacing 2h when q is odd,
        // of spacing h (just below the binade) when q is even.
        const double a = std::fmod(q, 2.0) != 0.0 ? 1.5 * binade : binade - h;
        return static_cast<float>(product < 0 ? -a : a);
    }
    return 0.0f;
}

}  // namespace

TEST(FusedSteps, AreProvenExactForEveryKernelInUse) {
    const reference::Kernel kernels[] = {reference::Box(), reference::Bartlett(), reference::Gauss(),
                                         reference::Edge(1), reference::Edge(2)};
    for (const reference::Kernel& kernel : kernels) {
        const std::vector<float> weights = Flat(kernel);
        EXPECT_TRUE(Fused_Steps_Are_Exact(weights.data(), static_cast<int>(weights.size())));
    }
}

// Where the check accepts, the fused step equals the specified one on every byte and weight for
// accumulators of every size the kernels reach, the near-midpoint ones included; where it
// refuses, a near-midpoint accumulator shows a fused step that rounds differently.
TEST(FusedSteps, RoundLikeTheSpecifiedStepExactlyWhereTheCheckAccepts) {
    std::vector<std::vector<float>> weight_sets;
    for (const auto& kernel : {reference::Box(), reference::Bartlett(), reference::Gauss(), reference::Edge(1),
                               reference::Edge(2)})
        weight_sets.push_back(Flat(kernel));
    // Weights w that bring some product x * w within 1 of a multiple of 2^30 (times its last
    // bit): w's significand is the inverse, or minus the inverse, of x's modulo 2^30 when that
    // is below 2^24.  These the check has to refuse.
    for (int byte = 1; byte < 256; ++byte) {
        int exponent = 0;
        const float fraction = std::frexp(static_cast<float>(Byte_Values()[byte]), &exponent);
        uint64_t significand = static_cast<uint64_t>(std::ldexp(fraction, 24));
        while (significand % 2 == 0) significand /= 2;
        const uint64_t modulus = uint64_t(1) << 30;
        uint64_t inverse = significand;  // Newton's iteration for the inverse modulo 2^30
        for (int i = 0; i < 5; ++i) inverse = inverse * (2 - significand * inverse) % modulus;
        for (uint64_t candidate : {inverse, modulus - inverse})
            if (candidate < (uint64_t(1) << 24)) weight_sets.push_back({std::ldexp(static_cast<float>(candidate), -30)});
    }
    uint32_t state = 12345;
    auto next = [&state]() { return state = state * 1664525u + 1013904223u; };
    int refused = 0, shown_different = 0;
    for (const std::vector<float>& weights : weight_sets) {
        const bool accepted = Fused_Steps_Are_Exact(weights.data(), static_cast<int>(weights.size()));
        bool differs = false;
        std::vector<float> accumulators;
        for (int e = -24; e <= 2; ++e)
            for (int i = 0; i < 64; ++i) {
                const float a = std::ldexp(1.0f + static_cast<float>(next() >> 9) / 8388608.0f, e);
                accumulators.push_back(a);
                accumulators.push_back(-a);
            }
        for (float w : weights)
            for (int byte = 0; byte < 256; ++byte) {
                const float x = static_cast<float>(Byte_Values()[byte]);
                accumulators.push_back(Fused_Step(0.0f, x, w));  // every sum after the first step
                const float near = Midpoint_Accumulator(x, w);
                for (float a : {near, -near, accumulators[static_cast<size_t>(byte)]})
                    differs = differs || Fused_Step(a, x, w) != Double_Step(a, x, w);
            }
        for (float w : weights)
            for (int byte = 0; byte < 256; ++byte) {
                const float x = static_cast<float>(Byte_Values()[byte]);
                for (float a : accumulators) differs = differs || Fused_Step(a, x, w) != Double_Step(a, x, w);
            }
        if (accepted) {
            EXPECT_FALSE(differs) << "weights from " << weights[0];
        }
        refused += !accepted;
        shown_different += !accepted && differs;
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(shown_different, refused);
}
