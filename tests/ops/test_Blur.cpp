// The Gaussian blur and the unsharp mask: bit for bit against a plain model of their stated
// arithmetic, within one step of a straightforward double-precision convolution, the same on
// every vector path and worker count, and their usage refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "image/TargaImage.h"
#include "ops/Blur.h"
#include "support/SlotFixture.h"
#include "support/TestSupport.h"
#include "support/VectorPaths.h"

namespace {

// Reflects step by step, as the 5 x 5 filters describe their edges, until the index is inside.
int Reflect(int s, int n) {
    // Reflects without repeating the edge pixel, so with n = 5 an index of -2 becomes 2, 6 becomes
    // 2*4-6 = 2, and 11 becomes -3 and then 3. A single pixel must return at once, because with n
    // = 1 the loop would turn -1 into 1 and 1 back into -1 forever.
    if (n == 1) return 0;
    while (s < 0 || s >= n) s = s < 0 ? -s : 2 * (n - 1) - s;
    return s;
}

// Nearest whole number with halves going up, clamped to 0..255, done in plain double: 127.5 gives
// 128 and 127.49 gives 127. The clamps come before the floor, so sums that overshoot a byte never
// reach the cast.
int Model_Round(double v) {
    if (v <= 0) return 0;
    if (v >= 255) return 255;
    const double whole = std::floor(v);
    return static_cast<int>(whole) + (v - whole >= 0.5 ? 1 : 0);
}

// The stated sums, unrounded: across (pairs first, k = 1 .. r), then down the same way.
std::vector<double> Model_Sums(const Bytes& pixels, int width, int height, double sigma) {
    // The kernel reaches r = ceil(3 sigma) pixels on each side, so sigma 1.3 gives ceil(3.9) = 4
    // and nine taps in all. Only the r + 1 weights for one side are kept, because the kernel is
    // symmetric.
    const int r = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> w(r + 1);
    for (int k = 0; k <= r; ++k) w[k] = std::exp(-static_cast<double>(k * k) / (2 * sigma * sigma));
    // The total counts the centre once and each side weight twice, so after the division the
    // centre plus both sides adds up to one.
    double total = w[0];
    for (int k = 1; k <= r; ++k) total += 2 * w[k];
    for (double& weight : w) weight /= total;
    auto at = [&](int x, int y, int c) { return static_cast<double>(pixels[(static_cast<size_t>(y) * width + x) * 4 + c]); };
    // The vertical pass reads the unrounded horizontal sums, so the model rounds only once, at the
    // very end.
    std::vector<double> across(pixels.size()), down(pixels.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                // Centre first, then each mirrored pair added together before it is weighted, in
                // increasing k. Doubles are being compared bit for bit, so this order of additions
                // is part of the stated arithmetic.
                double sum = w[0] * at(x, y, c);
                for (int k = 1; k <= r; ++k) sum += w[k] * (at(Reflect(x - k, width), y, c) + at(Reflect(x + k, width), y, c));
                across[(static_cast<size_t>(y) * width + x) * 4 + c] = sum;
            }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                // Reads the horizontal result of the same column and channel at another row, which
                // turns the second pass into the vertical one.
                auto h = [&](int row) { return across[(static_cast<size_t>(row) * width + x) * 4 + c]; };
                double sum = w[0] * h(y);
                for (int k = 1; k <= r; ++k) sum += w[k] * (h(Reflect(y - k, height)) + h(Reflect(y + k, height)));
                down[(static_cast<size_t>(y) * width + x) * 4 + c] = sum;
            }
    return down;
}

// All four channels are blurred as stored, alpha included, with no unpremultiplying. Averaging
// premultiplied values therefore needs no special case for clear pixels.
Bytes Model_Blur(const Bytes& pixels, int width, int height, double sigma) {
    const std::vector<double> sums = Model_Sums(pixels, width, height, sigma);
    Bytes out(pixels.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(Model_Round(sums[i]));
    return out;
}

// Computes v = p + amount * (p - blurred) for colour only, then caps it at the pixel's alpha so
// the result stays premultiplied. For example p = 100, blurred 90 and amount 1.5 give 115, which
// becomes 110 if alpha is 110. Alpha bytes keep their copied values.
Bytes Model_Sharpen(const Bytes& pixels, int width, int height, double sigma, double amount) {
    const std::vector<double> sums = Model_Sums(pixels, width, height, sigma);
    Bytes out(pixels);
    for (size_t i = 0; i < out.size(); i += 4)
        for (int c = 0; c < 3; ++c) {
            const double v = pixels[i + c] + amount * (pixels[i + c] - sums[i + c]);
            out[i + c] = static_cast<unsigned char>(std::min(Model_Round(v), static_cast<int>(pixels[i + 3])));
        }
    return out;
}

// A straightforward 2-D convolution with the unnormalised Gaussian divided by its 2-D total,
// every tap from -r to r in turn: a different order and a different rounding of the weights.
Bytes Direct_Blur(const Bytes& pixels, int width, int height, double sigma) {
    // Uses unnormalised weights and divides by the square of their total only at the end. The sums
    // also run in a different order from the model, which is why only one step of difference is
    // allowed.
    const int r = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> g(2 * r + 1);
    double total = 0;
    for (int k = -r; k <= r; ++k) total += g[k + r] = std::exp(-(k * k) / (2 * sigma * sigma));
    Bytes out(pixels.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                // Every one of the (2r+1)² taps is visited for each channel, so the cost grows
                // with r squared per pixel. That is why the caller skips large pictures.
                for (int j = -r; j <= r; ++j)
                    for (int k = -r; k <= r; ++k)
                        sum += g[j + r] * g[k + r] *
                               pixels[(static_cast<size_t>(Reflect(y + j, height)) * width + Reflect(x + k, width)) * 4 + c];
                out[(static_cast<size_t>(y) * width + x) * 4 + c] = static_cast<unsigned char>(Model_Round(sum / (total * total)));
            }
    return out;
}

// Premultiplied pixels with hard edges, noise, clear and translucent parts.
Bytes Test_Picture(int width, int height, unsigned seed) {
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A linear congruential step, so the same seed always gives the same picture. The high
            // bits feed alpha and the blue noise.
            seed = seed * 1103515245u + 12345u;
            // Alpha is 0 where (x + y) % 5 == 0, 255 on every third column, and otherwise the top
            // byte of the seed. For example (0,0) is clear and (3,1) is opaque.
            const int alpha = (x + y) % 5 == 0 ? 0 : (x % 3 == 0 ? 255 : static_cast<int>(seed >> 24));
            const int base[3] = {(x * 37) % 256, (y * 91) % 256, ((x ^ y) * 13 + static_cast<int>(seed >> 16)) % 256};
            // Scaling by alpha / 255 with truncation keeps each colour byte at or below its alpha,
            // as premultiplied storage requires.
            for (int c = 0; c < 3; ++c) pixels.push_back(static_cast<unsigned char>(base[c] * alpha / 255));
            pixels.push_back(static_cast<unsigned char>(alpha));
        }
    return pixels;
}

struct Size_Case {
    int width, height;
    double sigma;
};

// Single pixels, single rows and columns, kernels much wider than the picture (mirrored again
// and again), and widths across the 64-pixel strips.
const Size_Case c_sizes[] = {
    {1, 1, 2.0},  {1, 9, 1.0},  {9, 1, 1.0},  {3, 4, 5.0},   {13, 1, 0.4}, {7, 5, 1.3},
    {70, 9, 2.5}, {129, 6, 0.8}, {64, 3, 3.0}, {2, 65, 7.5}, {5, 5, 0.01},
};

// The model is worked out once per size. Every vector path with 1, 2 and 5 workers must then
// reproduce it exactly.
TEST(Blur, EqualsItsStatedArithmeticOnEveryPathAndWorkerCount) {
    for (const Size_Case& size : c_sizes) {
        const Bytes pixels = Test_Picture(size.width, size.height, static_cast<unsigned>(size.width * 31 + size.height));
        const Bytes expected = Model_Blur(pixels, size.width, size.height, size.sigma);
        For_Every_Vector_Path([&](const std::string& path) {
            for (int workers : {1, 2, 5}) {
                const Forced_Workers forced(workers);
                std::unique_ptr<TargaImage> image(Make_Image(size.width, size.height, pixels));
                ASSERT_TRUE(Gaussian_Blur(*image, size.sigma));
                EXPECT_EQ(Pixels_Of(*image), expected)
                    << size.width << "x" << size.height << " sigma " << size.sigma << path << " " << workers;
            }
        });
    }
}

TEST(Blur, WithinOneStepOfADirectConvolution) {
    for (const Size_Case& size : c_sizes) {
        if (size.width * size.height > 700) continue;  // the direct sum is slow
        const Bytes pixels = Test_Picture(size.width, size.height, 7u);
        std::unique_ptr<TargaImage> image(Make_Image(size.width, size.height, pixels));
        ASSERT_TRUE(Gaussian_Blur(*image, size.sigma));
        const Bytes direct = Direct_Blur(pixels, size.width, size.height, size.sigma);
        const Bytes got = Pixels_Of(*image);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_LE(std::abs(got[i] - direct[i]), 1) << size.width << "x" << size.height << " at " << i;
    }
}

// Sigma 12.5 gives r = 38, wider than the picture. Because the edges are mirrored and the weights
// sum to one, each output is the uniform value again once rounded.
TEST(Blur, OneColourStaysAndWeightsAddUpToOne) {
    std::unique_ptr<TargaImage> image(Make_Uniform(40, 30, 40, 80, 120, 160));
    ASSERT_TRUE(Gaussian_Blur(*image, 12.5));
    EXPECT_EQ(Pixels_Of(*image), Pixels_Of(*std::unique_ptr<TargaImage>(Make_Uniform(40, 30, 40, 80, 120, 160))));
    // One-sided weights: sigma 20 gives ceil(60) + 1 = 61 entries, and sigma 100 gives 301.
    const std::vector<double> weights = Gaussian_Weights(20);
    ASSERT_EQ(weights.size(), 61u);  // ceil(3 * 20) + 1
    double total = weights[0];
    for (size_t k = 1; k < weights.size(); ++k) total += 2 * weights[k];
    EXPECT_NEAR(total, 1.0, 1e-15);
    EXPECT_EQ(Gaussian_Weights(100).size(), 301u);
    // A sigma so small that 2 sigma^2 underflows: the picture stays as it is.
    const Bytes pixels = Test_Picture(9, 4, 11u);
    std::unique_ptr<TargaImage> tiny(Make_Image(9, 4, pixels));
    // In the stated arithmetic r is ceil(3e-300) = 1. Once 2 sigma² is 0, the side weight
    // exp(-1/0) is 0 and the centre keeps the whole weight.
    ASSERT_TRUE(Gaussian_Blur(*tiny, 1e-300));
    EXPECT_EQ(Pixels_Of(*tiny), pixels);
}

// Includes a single pixel and an amount of 100, which drives most channels to 0 or to their alpha
// cap.
TEST(Sharpen, EqualsItsStatedArithmeticWithinAlpha) {
    const struct {
        int width, height;
        double sigma, amount;
    } cases[] = {{1, 1, 1.0, 3.0}, {9, 1, 1.0, 1.0}, {7, 5, 1.3, 0.5}, {70, 9, 2.0, 4.0}, {3, 4, 5.0, 100.0}};
    for (const auto& c : cases) {
        const Bytes pixels = Test_Picture(c.width, c.height, 99u);
        const Bytes expected = Model_Sharpen(pixels, c.width, c.height, c.sigma, c.amount);
        For_Every_Vector_Path([&](const std::string& path) {
            std::unique_ptr<TargaImage> image(Make_Image(c.width, c.height, pixels));
            ASSERT_TRUE(Unsharp_Mask(*image, c.sigma, c.amount));
            EXPECT_EQ(Pixels_Of(*image), expected) << c.width << "x" << c.height << path;
        });
    }
    // An amount of 0 changes nothing.
    const Bytes pixels = Test_Picture(10, 10, 5u);
    std::unique_ptr<TargaImage> image(Make_Image(10, 10, pixels));
    // With amount 0, v equals p, and p is already no more than alpha, so neither the rounding nor
    // the cap changes anything.
    ASSERT_TRUE(Unsharp_Mask(*image, 3.0, 0.0));
    EXPECT_EQ(Pixels_Of(*image), pixels);
}

class BlurCommands : public Slot_Test {};

// Checks that the command lines parse into the same arguments as the direct calls: "blur 1.5" is
// sigma 1.5, and "sharpen 2 1.5" is sigma 2 with amount 1.5.
TEST_F(BlurCommands, CommandsRunTheOperationsOrRefuse) {
    const Bytes pixels = Test_Picture(20, 10, 3u);
    slot_ = Make_Image(20, 10, pixels);
    ASSERT_TRUE(Run_Command("blur 1.5", slot_).result);
    EXPECT_EQ(Pixels_Of(*slot_), Model_Blur(pixels, 20, 10, 1.5));
    delete slot_;
    slot_ = Make_Image(20, 10, pixels);
    ASSERT_TRUE(Run_Command("sharpen 2 1.5", slot_).result);
    EXPECT_EQ(Pixels_Of(*slot_), Model_Sharpen(pixels, 20, 10, 2, 1.5));
    delete slot_;
    slot_ = nullptr;

    const std::string blur = "Usage:  blur SIGMA, a number from 0 to 100\n";
    const std::string sharpen = "Usage:  sharpen SIGMA AMOUNT, SIGMA a number from 0 to 100, AMOUNT from 0\n";
    // Each line is given to Expect_Refused together with the usage text it must print and the 20
    // by 10 picture.
    for (const auto& c : {std::make_pair("blur", blur), {"blur 0", blur}, {"blur -2", blur}, {"blur 100.01", blur},
                          {"blur inf", blur}, {"blur nan", blur}, {"blur 2px", blur}, {"blur 2 2", blur},
                          {"sharpen 1", sharpen}, {"sharpen 0 1", sharpen}, {"sharpen 101 1", sharpen},
                          {"sharpen 1 -0.5", sharpen}, {"sharpen 1 inf", sharpen}, {"sharpen", sharpen}})
        Expect_Refused(c.first, c.second, 20, 10, pixels);
    // The largest sigma on a small picture: every index mirrored many times, in bounds.
    slot_ = Make_Image(3, 2, Test_Picture(3, 2, 1u));
    // With sigma 100, r = 300 on a 3 by 2 picture, so Reflect mirrors each far index many times
    // before it lands inside.
    EXPECT_TRUE(Run_Command("blur 100", slot_).result);
    EXPECT_EQ(Pixels_Of(*slot_), Model_Blur(Test_Picture(3, 2, 1u), 3, 2, 100));
}

}  // namespace
