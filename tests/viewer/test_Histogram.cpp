// The histogram's counts: luminance's rounding on chosen colours, straight colour for
// transparent pixels, and a model count on a varied picture for every split into workers.
#include <gtest/gtest.h>

#include <memory>

#include "support/TestSupport.h"
#include "viewer/Histogram.h"

namespace {

struct Luma_Case {
    int r, g, b, luminance;
};

TEST(Histogram, LuminanceRoundsToTheNearestAHalfUp) {
    const Luma_Case cases[] = {
        {0, 0, 0, 0},       {255, 255, 255, 255}, {1, 0, 0, 0},   {2, 0, 0, 1},  // 0.598
        {0, 0, 250, 29},    // exactly 28.5: up
        {0, 0, 249, 28},    // 28.386
        {255, 0, 0, 76},    // 76.245
        {0, 255, 0, 150},   // 149.685
        {0, 0, 255, 29},    // 29.07
        {200, 100, 50, 124},  // 124.2
    };
    for (const Luma_Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b));
        const long thousandths = 299L * c.r + 587L * c.g + 114L * c.b;
        EXPECT_EQ(Luminance_Of(c.r, c.g, c.b), (thousandths + 500) / 1000);
        EXPECT_EQ(Luminance_Of(c.r, c.g, c.b), c.luminance);
    }
}

// One opaque pixel, one half transparent (shown as 199, 99, 49), one fully transparent
// (shown black), one more opaque of the first colour.
TEST(Histogram, CountsTheStraightColourOfEveryPixel) {
    const Bytes pixels = {10, 20, 250, 255, 100, 50, 25, 128, 255, 255, 255, 0, 10, 20, 250, 255};
    const std::unique_ptr<TargaImage> image(Make_Image(2, 2, pixels));
    const Histogram histogram = Count_Histogram(*image);
    EXPECT_EQ(histogram.pixels, 4u);
    EXPECT_EQ(histogram.red[10], 2u);
    EXPECT_EQ(histogram.red[199], 1u);
    EXPECT_EQ(histogram.red[0], 1u);
    EXPECT_EQ(histogram.green[20], 2u);
    EXPECT_EQ(histogram.green[99], 1u);
    EXPECT_EQ(histogram.blue[250], 2u);
    EXPECT_EQ(histogram.blue[49], 1u);
    EXPECT_EQ(histogram.luminance[Luminance_Of(10, 20, 250)], 2u);  // 43.23
    EXPECT_EQ(histogram.luminance[43], 2u);
    EXPECT_EQ(histogram.luminance[Luminance_Of(199, 99, 49)], 1u);
    EXPECT_EQ(histogram.luminance[0], 1u);
    uint64_t total = 0;
    for (uint64_t count : histogram.luminance) total += count;
    EXPECT_EQ(total, 4u);
}

TEST(Histogram, AnImageWithoutPixelsCountsNothing) {
    TargaImage empty;
    const Histogram histogram = Count_Histogram(empty);
    EXPECT_EQ(histogram.pixels, 0u);
    for (int bin = 0; bin < c_histogramBins; ++bin) EXPECT_EQ(histogram.red[bin], 0u);
}

// Every byte value at every alpha, counted one pixel at a time by the plain model, against the
// counting engine split among one to five workers; an odd width leaves pixels over after the
// engine's groups.
TEST(Histogram, EveryWorkerCountGivesTheModelsCounts) {
    for (const int width : {300, 301}) {
        const int height = 257;
        Bytes pixels(static_cast<size_t>(width) * height * 4);
        uint32_t state = 12345;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            state = state * 1664525u + 1013904223u;
            const unsigned alpha = (state >> 24) & 1 ? 255 : (state >> 16) & 0xFF;
            pixels[i + 3] = static_cast<unsigned char>(alpha);
            for (int c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                pixels[i + c] = static_cast<unsigned char>(((state >> 16) & 0xFF) * alpha / 255);
            }
        }
        const std::unique_ptr<TargaImage> image(Make_Image(width, height, pixels));
        Histogram model;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            unsigned char rgb[3];
            Straighten_Pixels(&pixels[i], 1, rgb);
            ++model.red[rgb[0]];
            ++model.green[rgb[1]];
            ++model.blue[rgb[2]];
            ++model.luminance[Luminance_Of(rgb[0], rgb[1], rgb[2])];
        }
        for (int workers = 1; workers <= 5; ++workers) {
            SCOPED_TRACE(std::to_string(width) + " wide, workers " + std::to_string(workers));
            Forced_Worker_Count() = workers;
            const Histogram counted = Count_Histogram(*image);
            Forced_Worker_Count() = 0;
            EXPECT_EQ(counted.pixels, static_cast<uint64_t>(width) * height);
            EXPECT_EQ(counted.red, model.red);
            EXPECT_EQ(counted.green, model.green);
            EXPECT_EQ(counted.blue, model.blue);
            EXPECT_EQ(counted.luminance, model.luminance);
        }
    }
}

// Every colour once, opaque: each channel's value 65536 times, and each luminance as often as
// the formula gives it.
TEST(Histogram, EveryOpaqueColourCountsOnce) {
    const int side = 4096;
    const std::unique_ptr<TargaImage> image(Make_Image(side, side));
    Histogram::Counts luminance{};
    for (uint32_t colour = 0; colour < (1u << 24); ++colour) {
        unsigned char* p = image->pixels + size_t(colour) * 4;
        p[0] = static_cast<unsigned char>(colour >> 16);
        p[1] = static_cast<unsigned char>(colour >> 8);
        p[2] = static_cast<unsigned char>(colour);
        p[3] = 255;
        ++luminance[Luminance_Of(p[0], p[1], p[2])];
    }
    const Histogram counted = Count_Histogram(*image);
    for (int bin = 0; bin < c_histogramBins; ++bin) {
        EXPECT_EQ(counted.red[bin], 65536u) << bin;
        EXPECT_EQ(counted.green[bin], 65536u) << bin;
        EXPECT_EQ(counted.blue[bin], 65536u) << bin;
    }
    EXPECT_EQ(counted.luminance, luminance);
}

}  // namespace
