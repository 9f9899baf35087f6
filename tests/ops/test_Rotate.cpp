// "rotate": exactness against the plain model, the weights against the library's exp, the
// angle in radians, the direction of turn, transparent corners, the per-channel cap, invalid
// angles, tiny and empty images.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/CommandCheck.h"
#include "support/FilterReference.h"
#include "ops/Rotate.h"
#include "support/TestSupport.h"

namespace {

// Tiny and odd sizes, and one large enough to be split between threads.
const int c_sizes[][2] = {{1, 1}, {2, 1}, {1, 2},   {2, 2},   {3, 3},   {4, 4},
                          {5, 5}, {1, 9}, {9, 1}, {13, 8}, {31, 37}, {300, 451}};

// The red channel of a square image whose left column is bright and the rest dark, turned.
std::unique_ptr<TargaImage> Turned_Left_Column(int n, float degrees) {
    Bytes bytes;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) bytes.insert(bytes.end(), {Bytes::value_type(x == 0 ? 255 : 0), 0, 0, 255});
    std::unique_ptr<TargaImage> image(Make_Image(n, n, bytes));
    EXPECT_TRUE(image->Rotate(degrees));
    return image;
}

int Red_Sum_Of_Row(const TargaImage& image, int y) {
    int sum = 0;
    for (int x = 1; x < image.width; ++x) sum += image.pixels[(y * image.width + x) * 4];
    return sum;
}

// Runs a check on every vector path and the plain one, and with every weight computed
// by the library's exp.
template <class Check>
void For_Every_Weighing(const Check& check) {
    For_Every_Vector_Path([&](const std::string& path) { check(path.c_str() + 1); });
    Exact_Weights_Forced() = true;
    check("library exp only");
    Exact_Weights_Forced() = false;
}

// The weight written out literally: both exponentials and the division in double, rounded to
// single precision once.  Also the unrounded double, to see how near it lies to a rounding
// boundary of single precision.
double Literal_Weight_Double(float column, float row) {
    const double fx = column, fy = row;
    return std::exp(-fx * fx / 0.5) * std::exp(-fy * fy / 0.5) / (0.25 * static_cast<double>(6.28318f));
}
float Literal_Weight(float column, float row) { return static_cast<float>(Literal_Weight_Double(column, row)); }

// How far w lies from the nearest midpoint between two neighbouring floats, relative to w.
double Distance_To_Midpoint(double w) {
    const float f = static_cast<float>(w);
    const double up = (static_cast<double>(f) + std::nextafter(f, FLT_MAX)) / 2;
    const double down = (static_cast<double>(f) + std::nextafter(f, 0.0f)) / 2;
    return std::fmin(std::fabs(w - up), std::fabs(w - down)) / w;
}

uint32_t Bits_Of(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Checks the 15 weights of one neighbourhood against the literal ones; returns how many took
// the exact way.
int Check_Neighbourhood(const float column[5], const float row[3], const char* how) {
    float weights[15];
    const int exact = Gauss_Weights(column, row, weights);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(Bits_Of(weights[3 * i + j]), Bits_Of(Literal_Weight(column[i], row[j])))
                << how << ": column offset " << column[i] << ", row offset " << row[j];
    return exact;
}

// Pseudo-random numbers for the weight tests, the same on every run.
struct Sequence {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 32);
    }
    float Uniform(float low, float high) { return low + (high - low) * static_cast<float>(Next() >> 8) * 0x1p-24f; }
};

}  // namespace

TEST(Rotate, MatchesThePlainModelBitForBit) {
    const float angles[] = {90.0f, -90.0f, 180.0f, 30.0f, 45.0f, 360.0f, 0.001f, -725.5f, 12.34f};
    For_Every_Weighing([&](const char* how) {
        unsigned seed = 300;
        for (const auto& size : c_sizes)
            for (float angle : angles) {
                if (size[0] * size[1] > 10000 && angle != 30.0f && angle != -90.0f) continue;
                const Bytes bytes = reference::Random_Bytes(TargaImage::Byte_Count(size[0], size[1]), ++seed);
                std::unique_ptr<TargaImage> image(Make_Image(size[0], size[1], bytes));
                const reference::Image expected = reference::Rotate(reference::Of(*image), angle);
                ASSERT_TRUE(image->Rotate(angle));
                EXPECT_EQ(image->width, size[0]);
                EXPECT_EQ(image->height, size[1]);
                EXPECT_EQ(Pixels_Of(*image), expected.pixels)
                    << size[0] << "x" << size[1] << " by " << angle << ", " << how;
            }
    });
}

TEST(GaussWeights, FastExponentialStaysWithinItsBound) {
    std::vector<double> xs = {0.0, -0.0, -0x1p-1074, 1e-300, -1e-17, 0x1p-53, -1e-9, -0.5, 1.0, -18.0, -299.9, -300.0, 300.0};
    // Either side of every point where the reduction moves to the next power of two.
    for (int k = -433; k <= 433; ++k) {
        const double edge = (k + 0.5) * 0.6931471805599453;
        if (std::fabs(edge) > 300.0) continue;
        for (double step : {-1e-12, 0.0, 1e-12}) xs.push_back(edge + step);
    }
    Sequence random{7};
    for (int i = 0; i < 300000; ++i) xs.push_back(300.0 * (random.Next() * 0x1p-31 - 1.0));
    for (int i = 0; i < 100000; ++i) xs.push_back(-18.0 * (random.Next() * 0x1p-32));
    For_Every_Vector_Path([&](const std::string& path) {
        long double worst = 0;
        for (double x : xs) {
            const long double exact = std::exp(static_cast<long double>(x));
            const long double error = std::fabs((Fast_Gauss_Exp(x) - exact) / exact);
            if (!(error <= worst)) worst = error;
        }
        EXPECT_LE(worst, 0x1p-40L) << path;
        // Outside its range it says it does not know, so the weight takes the exact way.
        const double outside[] = {-300.0000001, -1e6, -HUGE_VAL, 300.0000001, 1e300, HUGE_VAL, std::nan("")};
        for (double x : outside)
            EXPECT_TRUE(std::isnan(Fast_Gauss_Exp(x))) << x << path;
    });
}

TEST(GaussWeights, MatchTheLibraryOnMillionsOfOffsets) {
    // Offsets as a turn produces them (a float source position less five neighbouring columns
    // and three rows), offsets spread over the whole range, and edge values.
    const float edges[] = {0.0f, -0.0f, FLT_TRUE_MIN, -FLT_MIN, 1e-20f, 0.5f, -1.0f, 1.5f, 2.0f, -2.5f,
                           2.9999998f, 3.0f, -3.0000002f, 12.2f, -12.25f, 100.0f, 1e19f, FLT_MAX, -INFINITY};
    For_Every_Weighing([&](const char* how) {
        Sequence random{11};
        long exact = 0, weights = 0;
        for (int n = 0; n < 400000; ++n) {
            float column[5], row[3];
            if (n % 2 == 0) {
                const float sx = random.Uniform(-2.0f, 600.0f), sy = random.Uniform(-1.0f, 400.0f);
                const int bx = static_cast<int>(sx), by = static_cast<int>(sy);
                for (int i = 0; i < 5; ++i) column[i] = sx - (bx + i - 2);
                for (int j = 0; j < 3; ++j) row[j] = sy - (by + j - 1);
            } else {
                for (float& f : column) f = random.Uniform(-3.5f, 3.5f);
                for (float& f : row) f = random.Uniform(-2.5f, 2.5f);
            }
            if (n % 1000 == 1) column[random.Next() % 5] = edges[random.Next() % (sizeof edges / sizeof edges[0])];
            if (n % 1000 == 2) row[random.Next() % 3] = edges[random.Next() % (sizeof edges / sizeof edges[0])];
            exact += Check_Neighbourhood(column, row, how);
            weights += 15;
            if (HasFailure()) return;
        }
        if (Exact_Weights_Forced())
            EXPECT_EQ(exact, weights);
        else
            EXPECT_LT(exact, weights / 1000) << how;
    });
}

// Offsets (column, row) whose weight in double lies within a unit in the last place of a
// midpoint between two floats, some exactly on it: found by a search over every float column
// offset from 0.5 to 2 against a few hundred row offsets.
const float c_hardPairs[][2] = {
    {0.662621915f, 0.142299995f}, {1.28555131f, 0.248799995f}, {0.633813918f, 0.355300009f},
    {1.765818f, 0.447600007f},    {1.12791133f, 0.539900005f}, {1.26188815f, 0.575399995f},
    {0.854767621f, 0.674800038f}, {1.43939936f, 0.681900024f}, {1.13680172f, 0.68900001f},
    {0.977626622f, 0.710300028f}, {0.785425365f, 0.75999999f}, {0.674645543f, 0.838100016f},
    {0.913566828f, 1.06529999f},  {1.36579335f, 1.06529999f},  {1.05360055f, 1.1221f},
    {1.89450312f, 1.14339995f},   {1.75122786f, 1.1789f},
};

TEST(GaussWeights, TakeTheExactWayNearTheMiddleBetweenTwoFloats) {
    // Every offset from 1 to 2 with a row offset of 0 (row factor exactly 1), and a sample
    // with a row offset of 0.3: those whose weight lies within 2^-38 of a midpoint between two
    // floats must be computed with the library's exp, since the fast one cannot tell the side;
    // those a little farther may go either way but must come out the same.
    struct Near {
        float column, row;
        double distance;
    };
    std::vector<Near> near;
    for (uint32_t bits = Bits_Of(1.0f); bits < Bits_Of(2.0f); ++bits) {
        float column;
        std::memcpy(&column, &bits, 4);
        const float row = bits % 7 == 0 ? 0.3f : 0.0f;
        const double distance = Distance_To_Midpoint(Literal_Weight_Double(column, row));
        if (distance < 0x1p-34) near.push_back({column, row, distance});
    }
    for (const auto& pair : c_hardPairs) {
        const double distance = Distance_To_Midpoint(Literal_Weight_Double(pair[0], pair[1]));
        EXPECT_LT(distance, 0x1p-50) << pair[0] << ", " << pair[1];
        near.push_back({pair[0], pair[1], distance});
    }
    int certain_near = 0;
    for (const Near& n : near) certain_near += n.distance < 0x1p-38;
    ASSERT_GE(certain_near, 100) << "too few weights near a midpoint to test";
    ASSERT_GE(near.size(), 1000u);
    For_Every_Vector_Path([&](const std::string& path) {
        int exact_total = 0;
        for (const Near& n : near) {
            const float column[5] = {n.column, n.column, n.column, n.column, n.column};
            const float row[3] = {n.row, n.row, n.row};
            const int exact = Check_Neighbourhood(column, row, path.c_str() + 1);
            if (n.distance < 0x1p-38) {
                EXPECT_EQ(exact, 15) << n.column << ", " << n.row;
            }
            exact_total += exact;
        }
        // Far from every midpoint the fast way decides alone.
        EXPECT_LT(exact_total, static_cast<int>(near.size()) * 15);
    });
}

TEST(DegreesToRadians, MultipliesBySinglePrecisionPiOver180) {
    struct Case {
        float degrees, radians;
    } cases[] = {
        {180.0f, 3.14159f},
        {90.0f, 1.570795f},
        {-90.0f, -1.570795f},
        {360.0f, 6.28318f},
        {30.0f, static_cast<float>(30.0 * static_cast<double>(3.14159f) / 180.0)},
    };
    for (const Case& c : cases) EXPECT_EQ(DegreesToRadians(c.degrees), c.radians) << c.degrees;
}

TEST(Rotate, TurnsClockwiseAsDisplayedForPositiveAngles) {
    const int n = 9;
    // 90: the left column lands along the top row.  -90: towards the bottom, where the last
    // row samples source column 1 and sees column 0 only at the edge of its neighbourhood.
    std::unique_ptr<TargaImage> clockwise = Turned_Left_Column(n, 90.0f);
    EXPECT_GT(Red_Sum_Of_Row(*clockwise, 0), 150 * (n - 1));
    EXPECT_EQ(Red_Sum_Of_Row(*clockwise, n - 1), 0);
    std::unique_ptr<TargaImage> counter = Turned_Left_Column(n, -90.0f);
    EXPECT_EQ(Red_Sum_Of_Row(*counter, 0), 0);
    EXPECT_GT(Red_Sum_Of_Row(*counter, n - 1), 20 * (n - 1));
    EXPECT_EQ(Red_Sum_Of_Row(*counter, n - 3), 0);
}

TEST(Rotate, LeavesUncoveredCornersBlackAndTransparent) {
    std::unique_ptr<TargaImage> image(Make_Uniform(20, 16, 200, 100, 50, 255));
    ASSERT_TRUE(image->Rotate(45.0f));
    const int corners[][2] = {{0, 0}, {19, 0}, {0, 15}, {19, 15}};
    for (const auto& corner : corners) {
        const unsigned char* pixel = image->pixels + (corner[1] * 20 + corner[0]) * 4;
        EXPECT_EQ(Bytes(pixel, pixel + 4), (Bytes{0, 0, 0, 0})) << corner[0] << "," << corner[1];
    }
    // 180 about (2, 2) on 4 x 4: output row 0 and column 0 fall almost entirely outside.
    std::unique_ptr<TargaImage> small(Make_Uniform(4, 4, 255, 255, 255, 255));
    ASSERT_TRUE(small->Rotate(180.0f));
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(small->pixels[i * 4 + 3], 40) << "row 0, column " << i;
        EXPECT_LT(small->pixels[i * 16 + 3], 40) << "column 0, row " << i;
    }
    EXPECT_GT(small->pixels[(2 * 4 + 2) * 4 + 3], 200);
}

TEST(Rotate, NeverRaisesAChannelAboveItsNeighbourhood) {
    std::unique_ptr<TargaImage> image(Make_Uniform(24, 24, 180, 90, 30, 255));
    ASSERT_TRUE(image->Rotate(17.0f));
    const unsigned char level[4] = {180, 90, 30, 255};
    for (int y = 6; y < 18; ++y)
        for (int x = 6; x < 18; ++x)
            for (int c = 0; c < 4; ++c) {
                const unsigned char v = image->pixels[(y * 24 + x) * 4 + c];
                EXPECT_LE(v, level[c]);
                EXPECT_GE(v, level[c] * 0.89) << x << "," << y << " channel " << c;
            }
}

TEST(Rotate, RejectsAnglesWithoutASineAndLeavesEmptyImagesAlone) {
    for (float angle : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
        std::unique_ptr<TargaImage> image(Make_Uniform(3, 2, 1, 2, 3, 4));
        const Bytes before = Pixels_Of(*image);
        const std::string out = Capture_Stdout([&] { EXPECT_FALSE(image->Rotate(angle)); });
        EXPECT_EQ(out, "Invalid rotation angle.\n");
        EXPECT_EQ(Pixels_Of(*image), before);
    }
    TargaImage empty;
    EXPECT_TRUE(empty.Rotate(30.0f));
    EXPECT_EQ(empty.pixels, nullptr);
}

TEST(rotmap, GivesTheOutputPixelOfTheWholeRotation) {
    const Bytes bytes = reference::Random_Bytes(TargaImage::Byte_Count(11, 7), 5);
    std::unique_ptr<TargaImage> source(Make_Image(11, 7, bytes));
    std::unique_ptr<TargaImage> turned(Make_Image(11, 7, bytes));
    ASSERT_TRUE(turned->Rotate(33.0f));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) {
            unsigned char pixel[4];
            rotmap(x, y, DegreesToRadians(33.0f), *source, pixel);
            const unsigned char* expected = turned->pixels + (y * 11 + x) * 4;
            EXPECT_EQ(Bytes(pixel, pixel + 4), Bytes(expected, expected + 4)) << x << "," << y;
        }
}

TEST(RotateCommand, SavesWhatTheOperationGivesThroughTheProgram) {
    struct Case {
        const char* command;
        float angle;
        int width, height;
    } cases[] = {
        {"rotate 30", 30.0f, 9, 7}, {"rotate -90", -90.0f, 8, 8}, {"rotate 45", 45.0f, 1, 1},
        {"rotate 200", 200.0f, 2, 1}, {"rotate 10", 10.0f, 1, 2},
    };
    unsigned seed = 70;
    for (const Case& c : cases) {
        const float angle = c.angle;
        Check_Command_Through_Program(c.command, c.width, c.height,
                                      reference::Random_Bytes(TargaImage::Byte_Count(c.width, c.height), ++seed),
                                      [angle](TargaImage& image) { return image.Rotate(angle); });
    }
}
