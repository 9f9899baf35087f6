// Tests of grayscale and the three quantizers: worked pixels, invariants, and agreement with
// plain transcriptions of the per-pixel rules (extended-precision sum, qsort median cut,
// exhaustive nearest-colour scans).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ops/ColourReduction.h"
#include "support/MedianCutReference.h"
#include "support/TestSupport.h"
#include "support/VectorPaths.h"

namespace {

// Pointer to a TargaImage member that takes no arguments and returns success, so one loop or
// helper can run any of the colour operations in turn.
typedef bool (TargaImage::*Operation)();

// Builds a fresh image from a copy of the given bytes, runs the operation, expects it to succeed
// and returns the resulting bytes. The caller's vector is left unchanged, so one set of pixels can
// be fed to several operations.
Bytes Apply(Operation operation, int width, int height, const Bytes& pixels) {
    std::unique_ptr<TargaImage> image(Make_Image(width, height, pixels));
    EXPECT_TRUE(((*image).*operation)());
    return Pixels_Of(*image);
}

// Random pixels; colour channels from 0..span-1 scaled by step, so that colours repeat and
// distances tie, and alphas drawn from a small set that includes 0, 127, 128 and 255.
Bytes Random_Pixels(std::mt19937& random, int count, int span, int step) {
    // Three of the nine entries are 255, so on average one pixel in three is opaque. 0 and 255 are
    // the extremes, and 127 and 128 sit on either side of the midpoint.
    const unsigned char alphas[] = {0, 1, 7, 127, 128, 200, 255, 255, 255};
    Bytes pixels;
    for (int i = 0; i < count; ++i) {
        // Each channel is a draw from 0..span-1 times step, clamped to 255. For example, span 33
        // and step 8 gives 0, 8, ..., 248, and 32 * 8 = 256 becomes 255, so few distinct values
        // appear and many distances tie.
        for (int c = 0; c < 3; ++c) pixels.push_back(static_cast<unsigned char>(std::min(255, static_cast<int>(random() % span) * step)));
        // The elements are single bytes, so sizeof alphas is the element count.
        pixels.push_back(alphas[random() % sizeof alphas]);
    }
    return pixels;
}

// ---- Plain transcriptions --------------------------------------------------------------

unsigned char Literal_Gray(int r, int g, int b) {
    // Each product and the running sum are kept in long double, and the total is floored only once
    // at the end. (255, 0, 0) gives 76.245, so 76; (200, 100, 50) gives 59.8 + 58.7 + 5.7 = 124.2,
    // so 124.
    long double sum = static_cast<long double>(r) * static_cast<long double>(0.299);
    sum = sum + static_cast<long double>(g) * static_cast<long double>(0.587);
    sum = sum + static_cast<long double>(b) * static_cast<long double>(0.114);
    return static_cast<unsigned char>(std::floor(static_cast<double>(sum)));
}

// Exhaustive nearest-entry search by squared distance. Because the comparison is a strict <, the
// first of equally near entries is kept: colour (4, 0, 0) against entries (0, 0, 0) and (8, 0, 0)
// picks the first.
int Literal_Nearest(const unsigned char* colour, const unsigned char* palette, int count) {
    int best = 0, best_distance = 1 << 30;
    for (int k = 0; k < count; ++k) {
        int distance = 0;
        for (int c = 0; c < 3; ++c) distance += (colour[c] - palette[k * 3 + c]) * (colour[c] - palette[k * 3 + c]);
        if (distance < best_distance) {
            best_distance = distance;
            best = k;
        }
    }
    return best;
}

// Maps each pixel through its straight colour. RGBA_To_RGB gives the colour the pixel stands for,
// the nearest entry is found for that colour, and RGB_To_RGBA writes the entry back under the
// pixel's own alpha, so alpha bytes never change.
void Literal_Map(TargaImage& image, const unsigned char* palette, int count) {
    for (int i = 0; i < image.width * image.height; ++i) {
        unsigned char* p = image.pixels + i * 4;
        unsigned char rgb[3];
        image.RGBA_To_RGB(p, rgb);
        const int k = Literal_Nearest(rgb, palette, count);
        unsigned char chosen[3] = {palette[k * 3], palette[k * 3 + 1], palette[k * 3 + 2]};
        RGB_To_RGBA(chosen, p[3], p);
    }
}

// Reference populosity. It counts straight colours into 32768 buckets of five bits per channel,
// lists up to 256 buckets with Find_Most_Common, uses each bucket's lowest corner as its palette
// colour, and maps every pixel with a full scan.
Bytes Literal_Populosity(int width, int height, const Bytes& pixels) {
    std::unique_ptr<TargaImage> image(Make_Image(width, height, pixels));
    std::vector<int> histogram(32768, 0);
    for (int i = 0; i < width * height; ++i) {
        unsigned char rgb[3];
        image->RGBA_To_RGB(image->pixels + i * 4, rgb);
        // Bucket index: (200, 100, 50) shifts to 25, 12 and 6, giving 25 * 1024 + 12 * 32 + 6 =
        // 25990.
        ++histogram[(rgb[0] >> 3) * 1024 + (rgb[1] >> 3) * 32 + (rgb[2] >> 3)];
    }
    int top[256];
    // Goes in as the number of entries wanted and comes back as the number actually listed, which
    // the FindMostCommon cases show can shrink.
    int num_top = 256;
    Find_Most_Common(histogram.data(), 32768, top, num_top);
    unsigned char palette[256 * 3];
    for (int k = 0; k < num_top; ++k) {
        // Decodes a bucket back to its corner: 25990 gives red 25 * 8 = 200, green 12 * 8 = 96 and
        // blue 6 * 8 = 48.
        palette[k * 3] = static_cast<unsigned char>((top[k] >> 10) * 8);
        palette[k * 3 + 1] = static_cast<unsigned char>(((top[k] >> 5) & 31) * 8);
        palette[k * 3 + 2] = static_cast<unsigned char>((top[k] & 31) * 8);
    }
    Literal_Map(*image, palette, num_top);
    return Pixels_Of(*image);
}

// Reference median cut built on qsort. Each level splits a box on its widest channel near the
// median; a box at depth 0, or one that cannot be split, becomes one palette entry through
// KD_Set_Pixels. Colours are read through the global median_rgb, which must be set before the
// call.
void Literal_KD_Split(int* box, int size, int depth, unsigned char* palette, int& num_colors) {
    if (depth == 0) {
        KD_Set_Pixels(box, size, palette, num_colors);
        return;
    }
    // The strict > keeps the earliest channel among equal widest ranges, so ties go to red, then
    // to green.
    int channel = 0, widest = Range(0, box, size);
    for (int c = 1; c < 3; ++c)
        if (Range(c, box, size) > widest) {
            widest = Range(c, box, size);
            channel = c;
        }
    // A box in which every channel holds one value becomes a single entry even while depth
    // remains, so a split can yield fewer than 2^depth entries.
    if (widest == 0) {
        KD_Set_Pixels(box, size, palette, num_colors);
        return;
    }
    int (*const comparators[3])(const void*, const void*) = {Comp_Red_Func, Comp_Green_Func, Comp_Blue_Func};
    // Sorts the indices in place, so the caller's box array keeps this order afterwards.
    std::qsort(box, size, sizeof(int), comparators[channel]);
    auto value = [&](int position) { return median_rgb[box[position] * 3 + channel]; };
    const int mid = size / 2, m = value(mid);
    int split = -1;
    // Searches outward from the median for the nearest place where the value changes, looking
    // below before above at each distance, so no run of equal values is cut in two. For values 1,
    // 2, 2, 2, 3: mid is 2 and m is 2; at d = 0 both neighbours equal m; at d = 1, value(0) is 1,
    // so split is 1 and the boxes are {1} and {2, 2, 2, 3}. The loop ends because widest > 0 means
    // some change exists.
    for (int d = 0; split < 0; ++d) {
        if (mid - d > 0 && value(mid - d - 1) != m)
            split = mid - d;
        else if (mid + d + 1 < size && value(mid + d + 1) != m)
            split = mid + d + 1;
    }
    // The lower part is done first, so entries are appended depth first, from low to high values
    // of each split channel.
    Literal_KD_Split(box, split, depth - 1, palette, num_colors);
    Literal_KD_Split(box + split, size - split, depth - 1, palette, num_colors);
}

// Reference median cut over the whole image. Every pixel index starts in one box, and depth 8
// allows at most 256 entries before the full-scan mapping.
Bytes Literal_Median(int width, int height, const Bytes& pixels) {
    std::unique_ptr<TargaImage> image(Make_Image(width, height, pixels));
    const int n = width * height;
    std::vector<int> box(n);
    for (int i = 0; i < n; ++i) box[i] = i;
    // Must be set before the split, because value(), Range and the comparators all read the
    // colours through this global.
    median_rgb = image->To_RGB();
    unsigned char palette[256 * 3];
    int count = 0;
    Literal_KD_Split(box.data(), n, 8, palette, count);
    // Freed with delete[] and reset to null, so no later test sees a dangling pointer.
    delete[] median_rgb;
    median_rgb = nullptr;
    Literal_Map(*image, palette, count);
    return Pixels_Of(*image);
}

// Sets median_rgb to the given colours for one test and clears it afterwards.
struct Median_Colours {
    // median_rgb points into this object's own copy. The copy must not be resized while the object
    // lives, and the destructor clears the pointer when the test's scope ends.
    explicit Median_Colours(const Bytes& rgb) : colours(rgb) { median_rgb = colours.data(); }
    ~Median_Colours() { median_rgb = nullptr; }
    Bytes colours;
};

// ---- Grayscale and uniform ----------------------------------------------------------------

TEST(Grayscale, FastSumEqualsTheExtendedPrecisionSumForEveryColour) {
    // Walks all 16,777,216 colours; only the first four mismatches are reported, while the count
    // covers all of them.
    int mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b)
                if (Gray_Level(r, g, b) != Literal_Gray(r, g, b) && ++mismatches < 5)
                    ADD_FAILURE() << r << "," << g << "," << b << ": " << int(Gray_Level(r, g, b)) << " vs " << int(Literal_Gray(r, g, b));
    EXPECT_EQ(0, mismatches);
}

// Every colour once, red slowest, blue fastest, with alphas that vary.
Bytes Every_Colour() {
    const size_t count = size_t(1) << 24;
    // Four bytes for each of 2^24 pixels: 64 MiB.
    Bytes pixels(count * 4);
    for (size_t i = 0; i < count; ++i) {
        // Red is bits 16 to 23 of i, green bits 8 to 15 and blue bits 0 to 7, each truncated by
        // the cast. Alpha is i * 7 truncated to a byte; since 7 is odd, every run of 256 pixels
        // takes all 256 alpha values.
        const unsigned char pixel[4] = {static_cast<unsigned char>(i >> 16), static_cast<unsigned char>(i >> 8),
                                        static_cast<unsigned char>(i), static_cast<unsigned char>(i * 7)};
        std::copy(pixel, pixel + 4, &pixels[i * 4]);
    }
    return pixels;
}

TEST(Grayscale, SpanEngineEqualsTheExtendedPrecisionSumForEveryColourOnEveryVectorPath) {
    const size_t count = size_t(1) << 24;
    // One byte in front: the pixels, and the gray levels written, start at odd addresses.
    Bytes storage(1);
    // Copying behind the one-byte prefix puts the first pixel at an odd offset in storage.
    const Bytes colours = Every_Colour();
    storage.insert(storage.end(), colours.begin(), colours.end());
    const unsigned char* pixels = storage.data() + 1;
    Bytes expected(count);
    // Expected levels are computed once, outside the loop over vector paths.
    for (size_t i = 0; i < count; ++i) expected[i] = Literal_Gray(pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2]);
    // Output buffers are offset by one as well, so grays[0] is the guard byte and entry i is
    // compared at i + 1.
    auto check = [&](const Bytes& grays, const std::string& what) {
        size_t mismatches = 0;
        for (size_t i = 0; i < count; ++i)
            if (grays[i + 1] != expected[i] && ++mismatches < 5)
                ADD_FAILURE() << what << ": colour " << i << " gives " << int(grays[i + 1]) << ", not " << int(expected[i]);
        EXPECT_EQ(0u, mismatches) << what;
    };
    // The lambda runs once for each vector path, and the path name is appended to every failure
    // message.
    For_Every_Vector_Path([&](const std::string& path) {
        Bytes grays(count + 1);
        Gray_Levels(pixels, count, grays.data() + 1);
        check(grays, "one span" + path);
        // Spans of 1, 2, ... 37 pixels in turn: every remainder after the whole vectors, from
        // starts at every alignment.
        std::fill(grays.begin(), grays.end(), 0);
        // Lengths run 1, 2, ..., 37 and then 37 % 37 + 1 = 1 again; the last span is cut to
        // whatever remains.
        for (size_t at = 0, length = 1; at < count; at += length, length = length % 37 + 1)
            Gray_Levels(pixels + at * 4, std::min(length, count - at), grays.data() + 1 + at);
        check(grays, "short spans" + path);
    });
}

TEST(Grayscale, SpansCoverEveryPixelOnceInOrder) {
    std::mt19937 random(5);
    // Counts around c_graySpan: none, one, one short of a span, exactly one span, one over, and
    // several spans plus a remainder.
    for (size_t count : {size_t(0), size_t(1), c_graySpan - 1, c_graySpan, c_graySpan + 1, 3 * c_graySpan + 17}) {
        Bytes pixels = Random_Pixels(random, static_cast<int>(count), 256, 1);
        size_t next = 0;
        // Spans must arrive in order. Each offset equals the end of the previous span, the span
        // pointer is the pixel at that offset, and each length is 1 to c_graySpan. With count 0
        // nothing is called, and next stays 0.
        For_Gray_Spans(pixels.data(), count, [&](unsigned char* span, const unsigned char* grays, size_t n, size_t offset) {
            EXPECT_EQ(next, offset);
            EXPECT_EQ(pixels.data() + offset * 4, span);
            EXPECT_TRUE(n > 0 && n <= c_graySpan);
            for (size_t i = 0; i < n; ++i)
                EXPECT_EQ(Literal_Gray(span[i * 4], span[i * 4 + 1], span[i * 4 + 2]), grays[i]) << offset + i;
            next = offset + n;
        });
        EXPECT_EQ(count, next);
    }
}

TEST(Grayscale, EqualsTheExtendedPrecisionSumOnEveryVectorPath) {
    // Rows longer than a span and not a whole number of vectors.
    std::mt19937 random(8);
    // Each row is longer than one span by 21 pixels.
    const int width = static_cast<int>(c_graySpan) + 21, height = 5;
    const Bytes pixels = Random_Pixels(random, width * height, 256, 1);
    Bytes expected = pixels;
    for (size_t i = 0; i < expected.size(); i += 4)
        expected[i] = expected[i + 1] = expected[i + 2] = Literal_Gray(pixels[i], pixels[i + 1], pixels[i + 2]);
    For_Every_Vector_Path([&](const std::string& path) {
        EXPECT_EQ(expected, Apply(&TargaImage::To_Grayscale, width, height, pixels)) << path;
    });
}

// Levels come from the stored bytes: (0, 255, 0) gives 149.685, so 149, and (0, 0, 255) gives
// 29.07, so 29. The half-alpha and transparent cases show gray input keeps its bytes and alpha is
// untouched.
TEST(Grayscale, WorkedPixels) {
    const struct {
        Bytes in, out;
    } cases[] = {
        {{255, 0, 0, 255}, {76, 76, 76, 255}},      {{0, 255, 0, 255}, {149, 149, 149, 255}},
        {{0, 0, 255, 255}, {29, 29, 29, 255}},      {{200, 100, 50, 255}, {124, 124, 124, 255}},
        {{100, 100, 100, 128}, {100, 100, 100, 128}}, {{9, 9, 9, 0}, {9, 9, 9, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, Apply(&TargaImage::To_Grayscale, 1, 1, c.in));
}

// The weights sum to one, so each gray colour should keep its level. A 16x16 image holds each of
// the 256 levels once.
TEST(Grayscale, EveryGrayLevelKeepsItsValue) {
    Bytes levels;
    for (int v = 0; v < 256; ++v) levels.insert(levels.end(), {Bytes::value_type(v), Bytes::value_type(v), Bytes::value_type(v), 255});
    EXPECT_EQ(levels, Apply(&TargaImage::To_Grayscale, 16, 16, levels));
}

// The expected values match keeping the top three bits of red and green and the top two of blue
// from the stored bytes. 255 gives 224, 224, 192; 100 gives 96, 96, 64, with alpha 128 unchanged.
TEST(Uniform, WorkedPixels) {
    const struct {
        Bytes in, out;
    } cases[] = {
        {{255, 255, 255, 255}, {224, 224, 192, 255}},
        {{31, 31, 63, 255}, {0, 0, 0, 255}},
        {{100, 100, 100, 128}, {96, 96, 64, 128}},
        {{32, 64, 64, 3}, {32, 64, 64, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, Apply(&TargaImage::Quant_Uniform, 1, 1, c.in));
}

// Running an operation on its own output must change nothing. The EXPECT_NE first confirms the
// operation changed the pixels at all, so the second check is not empty.
TEST(GrayAndUniform, RunningTwiceEqualsRunningOnce) {
    std::mt19937 random(11);
    const Bytes pixels = Random_Pixels(random, 37 * 23, 256, 1);
    for (Operation operation : {&TargaImage::To_Grayscale, &TargaImage::Quant_Uniform}) {
        const Bytes once = Apply(operation, 37, 23, pixels);
        EXPECT_NE(pixels, once);
        EXPECT_EQ(once, Apply(operation, 37, 23, once));
    }
}

TEST(ColourReduction, AnImageWithoutPixelsIsLeftAloneAndSucceeds) {
    for (Operation operation : {&TargaImage::To_Grayscale, &TargaImage::Quant_Uniform, &TargaImage::Quant_Populosity,
                                &TargaImage::Quant_Median}) {
        // A default image has null pixels and zero size; every operation returns true and leaves
        // it that way.
        TargaImage empty;
        EXPECT_TRUE((empty.*operation)());
        EXPECT_EQ(nullptr, empty.pixels);
        EXPECT_EQ(0, empty.width);
        EXPECT_EQ(0, empty.height);
    }
}

// ---- Populosity ---------------------------------------------------------------------------

TEST(FindMostCommon, ListOrderAndCutOff) {
    const struct {
        std::vector<int> counts;
        int wanted;
        std::vector<int> expected;
    } cases[] = {
        {{5, 9, 9, 1}, 2, {1, 2}},
        {{5, 9, 9, 1}, 4, {1, 2, 0, 3}},
        {{5, 9, 9, 1}, 6, {1, 2, 0, 3}},  // shrinks to the number of counts
        {{3, 1, 2, 2}, 2, {0, 3}},        // equal counts at the cut-off: the later index wins
        {{4, 4, 4}, 1, {2}},
        {{0, 0, 7, 0, 0}, 3, {2, 0, 4}},  // zero counts pad the list; the last slot goes to the last
        {{2, 2, 2, 2}, 4, {0, 1, 2, 3}},  // below the cut-off equal counts keep index order
        {{5, 9, 9, 1}, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> counts = c.counts;
        // Filled with -1 so that any write beyond num_top is caught, and counts is a copy so the
        // input can be checked for changes afterwards.
        std::vector<int> top(8, -1);
        int num_top = c.wanted;
        Find_Most_Common(counts.data(), static_cast<int>(counts.size()), top.data(), num_top);
        ASSERT_EQ(static_cast<int>(c.expected.size()), num_top);
        EXPECT_EQ(c.expected, std::vector<int>(top.begin(), top.begin() + num_top));
        EXPECT_EQ(c.counts, counts);
        for (size_t i = c.expected.size(); i < top.size(); ++i) EXPECT_EQ(-1, top[i]) << "wrote past num_top";
    }
}

TEST(Populosity, WorkedImages) {
    const struct {
        Bytes in, out;
    } cases[] = {
        {{200, 100, 50, 255}, {200, 96, 48, 255}},
        {{255, 255, 255, 255}, {248, 248, 248, 255}},
        {{10, 10, 10, 255}, {8, 8, 8, 255}},
        {{0, 0, 0, 255}, {0, 0, 0, 255}},
        {{100, 100, 100, 128}, {96, 96, 96, 128}},  // straight (199, 199, 199), corner (192, ...)
        {{70, 7, 9, 0}, {0, 0, 0, 0}},
        // Only bucket 0 is occupied; the empty bucket 33, corner (0, 8, 8), pads the palette and
        // is nearer than the occupied bucket's corner.
        {{0, 7, 7, 255}, {0, 8, 8, 255}},
    };
    for (const auto& c : cases) {
        Bytes in, out;
        // The single pixel is repeated over a 3x2 image. (200, 100, 50) falls in the bucket with
        // corner (200, 96, 48), and 255 becomes 248. The transparent pixel counts as black and
        // comes back as zeros.
        for (int i = 0; i < 6; ++i) {
            in.insert(in.end(), c.in.begin(), c.in.end());
            out.insert(out.end(), c.out.begin(), c.out.end());
        }
        EXPECT_EQ(out, Apply(&TargaImage::Quant_Populosity, 3, 2, in));
    }
}

TEST(Populosity, EqualDistancesGoToTheMorePopularThenTheLowerBucket) {
    // (4, 0, 0) lies as near to black as to (8, 0, 0); (12, 0, 0) as near to (8, 0, 0) as to
    // (16, 0, 0).  Transparent pixels count as black.
    const struct {
        Bytes in, out;
    } cases[] = {
        {{4, 0, 0, 255, 8, 0, 0, 255, 8, 0, 0, 255, 8, 0, 0, 255}, {8, 0, 0, 255, 8, 0, 0, 255, 8, 0, 0, 255, 8, 0, 0, 255}},
        {{4, 0, 0, 255, 8, 0, 0, 255, 8, 0, 0, 255, 200, 9, 9, 0, 9, 9, 9, 0},
         {0, 0, 0, 255, 8, 0, 0, 255, 8, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{4, 0, 0, 255, 8, 0, 0, 255}, {0, 0, 0, 255, 8, 0, 0, 255}},
        {{12, 0, 0, 255, 16, 0, 0, 255, 16, 0, 0, 255}, {16, 0, 0, 255, 16, 0, 0, 255, 16, 0, 0, 255}},
        {{12, 0, 0, 255, 12, 0, 0, 255, 16, 0, 0, 255, 16, 0, 0, 255}, {8, 0, 0, 255, 8, 0, 0, 255, 16, 0, 0, 255, 16, 0, 0, 255}},
    };
    // Counts behind the cases. In case one, bucket 0 has one pixel and bucket 1 has three, so 4
    // joins 8. In case two, the two transparent pixels make black's count 3 against 2, so 4 joins
    // black. In case three, the counts are equal, so the lower bucket wins. In case five, 12 is in
    // bucket 1 (corner 8) twice and 16 twice; equal counts send 12 to 8.
    for (const auto& c : cases) {
        const int width = static_cast<int>(c.in.size() / 4);
        EXPECT_EQ(c.out, Apply(&TargaImage::Quant_Populosity, width, 1, c.in)) << width;
    }
}

TEST(Populosity, EqualsExhaustiveScanOfTheMostCommonBuckets) {
    std::mt19937 random(5);
    const struct {
        int width, height, span, step;
    } cases[] = {{1, 1, 256, 1}, {7, 5, 4, 60}, {40, 30, 256, 1}, {64, 48, 33, 8}, {200, 150, 13, 20}, {300, 200, 256, 1}};
    for (const auto& c : cases) {
        // span and step make colours repeat, so distances tie and the ordering rules are
        // exercised.
        const Bytes pixels = Random_Pixels(random, c.width * c.height, c.span, c.step);
        EXPECT_EQ(Literal_Populosity(c.width, c.height, pixels), Apply(&TargaImage::Quant_Populosity, c.width, c.height, pixels))
            << c.width << "x" << c.height;
    }
}

// ---- Median cut ---------------------------------------------------------------------------

TEST(MedianCut, RangeAndComparators) {
    // Colours (10, 20, 30), (10, 25, 5), (200, 20, 30) and (10, 20, 30). The red range is 200 - 10
    // = 190, green 25 - 20 = 5, and blue 30 - 5 = 25.
    const Median_Colours colours({10, 20, 30, 10, 25, 5, 200, 20, 30, 10, 20, 30});
    int box[] = {0, 1, 2, 3};
    EXPECT_EQ(190, Range(RED, box, 4));
    EXPECT_EQ(5, Range(GREEN, box, 4));
    EXPECT_EQ(25, Range(BLUE, box, 4));
    EXPECT_EQ(0, Range(RED, box, 1));
    EXPECT_EQ(-255, Range(RED, box, 0));  // largest starts at 0, smallest at 255
    const struct {
        int (*compare)(const void*, const void*);
        int a, b, expected;
    } cases[] = {
        {Comp_Red_Func, 0, 1, -1},  {Comp_Red_Func, 1, 0, 1},  {Comp_Red_Func, 0, 3, 0},  {Comp_Red_Func, 2, 0, 1},
        {Comp_Green_Func, 1, 2, 1}, {Comp_Green_Func, 0, 2, -1}, {Comp_Blue_Func, 1, 2, -1}, {Comp_Blue_Func, 0, 2, -1},
    };
    // Comparators take pointers to indices into median_rgb. Each case where the compared channel
    // is equal is decided by another channel: red 10 against 10 gives -1 for colours 0 and 1. Only
    // the identical colours 0 and 3 compare 0.
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.compare(&box[c.a], &box[c.b])) << c.a << " " << c.b;
}

TEST(MedianCut, FourColoursSplitOnRedFirstInDepthFirstOrder) {
    // Black, yellow, red and green. Red and green ranges are both 100, so red splits first into
    // {black, green} and {red, yellow}; each half then splits on green, giving the expected order.
    const Median_Colours colours({0, 0, 0, 100, 100, 0, 100, 0, 0, 0, 100, 0});
    int box[] = {0, 1, 2, 3};
    unsigned char palette[256 * 3];
    int count = 0;
    KD_Split(box, 4, 8, palette, count);
    ASSERT_EQ(4, count);
    EXPECT_EQ(Bytes({0, 0, 0, 0, 100, 0, 100, 0, 0, 100, 100, 0}), Bytes(palette, palette + 12));
}

TEST(MedianCut, SetPixelsAppendsTheFlooredMean) {
    // Means: red 5 / 3 floors to 1, green 7 / 3 to 2, and blue 764 / 3 to 254. The entry is
    // written at index count, 1, so entry 0 stays zero.
    const Median_Colours colours({1, 2, 255, 2, 2, 254, 2, 3, 255});
    int box[] = {0, 1, 2};
    unsigned char palette[6] = {};
    int count = 1;
    KD_Set_Pixels(box, 3, palette, count);
    EXPECT_EQ(2, count);
    EXPECT_EQ(Bytes({0, 0, 0, 1, 2, 254}), Bytes(palette, palette + 6));
    KD_Set_Pixels(box, 0, palette, count);  // an empty box has no mean
    // A split of an empty box appends nothing either.
    KD_Split(box, 0, 8, palette, count);
    EXPECT_EQ(2, count);
}

TEST(MedianCut, SplitEqualsTheSortingCutForEveryDepth) {
    std::mt19937 random(3);
    for (int round = 0; round < 40; ++round) {
        const int n = 1 + static_cast<int>(random() % 700);
        const int span = 1 + static_cast<int>(random() % 12);
        Bytes rgb;
        // Channel values are multiples of 255 / span, so a small span gives few levels and many
        // equal values.
        for (int i = 0; i < n * 3; ++i) rgb.push_back(static_cast<unsigned char>((random() % span) * (255 / span)));
        const Median_Colours colours(rgb);
        const int depth = static_cast<int>(random() % 10);
        std::vector<int> fast(n), literal(n);
        // Both copies get the same random indices, with repeats, so any difference comes from the
        // split alone. Depth up to 9 allows 512 entries, which fits in 1024.
        for (int i = 0; i < n; ++i) fast[i] = literal[i] = static_cast<int>(random() % n);
        unsigned char fast_palette[1024 * 3], literal_palette[1024 * 3];
        int fast_count = 0, literal_count = 0;
        KD_Split(fast.data(), n, depth, fast_palette, fast_count);
        Literal_KD_Split(literal.data(), n, depth, literal_palette, literal_count);
        ASSERT_EQ(literal_count, fast_count) << "round " << round;
        EXPECT_EQ(Bytes(literal_palette, literal_palette + literal_count * 3), Bytes(fast_palette, fast_palette + fast_count * 3));
    }
}

TEST(MedianCut, WorkedImages) {
    auto opaque = [](std::initializer_list<std::array<int, 3>> colours) {
        Bytes pixels;
        for (const auto& c : colours) pixels.insert(pixels.end(), {Bytes::value_type(c[0]), Bytes::value_type(c[1]), Bytes::value_type(c[2]), 255});
        return pixels;
    };
    const Bytes one_colour = opaque({{12, 34, 56}, {12, 34, 56}, {12, 34, 56}, {12, 34, 56}});
    EXPECT_EQ(one_colour, Apply(&TargaImage::Quant_Median, 2, 2, one_colour));
    // Four equal ranges select red, and the sorted reds are 0, 0, 0, 255. mid is 2; at d = 0 the
    // value above, 255, differs, so split is 3. The boxes {black x3} and {white} keep their exact
    // means.
    const Bytes three_black = opaque({{0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(three_black, Apply(&TargaImage::Quant_Median, 4, 1, three_black));
    const Bytes three_white = opaque({{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {255, 255, 255}});
    EXPECT_EQ(three_white, Apply(&TargaImage::Quant_Median, 2, 2, three_white));

    Bytes ramp, pairs, expected_pairs;
    for (int r = 0; r < 256; ++r) {
        ramp.insert(ramp.end(), {Bytes::value_type(r), 0, 0, 255});
        for (int g = 0; g < 2; ++g) {
            pairs.insert(pairs.end(), {Bytes::value_type(r), Bytes::value_type(g), 0, 255});
            expected_pairs.insert(expected_pairs.end(), {Bytes::value_type(r), 0, 0, 255});  // mean green 0.5 floors to 0
        }
    }
    // 256 distinct reds give 256 single-colour entries, so the ramp comes back unchanged.
    EXPECT_EQ(ramp, Apply(&TargaImage::Quant_Median, 16, 16, ramp));
    EXPECT_EQ(expected_pairs, Apply(&TargaImage::Quant_Median, 32, 16, pairs));

    const Bytes with_transparent = {90, 90, 90, 0, 255, 0, 0, 255, 0, 0, 255, 255, 7, 7, 7, 0};
    // The opaque red and green keep their colours, and both transparent pixels come out as all
    // zeros.
    EXPECT_EQ(Bytes({0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0}), Apply(&TargaImage::Quant_Median, 2, 2, with_transparent));
}

TEST(MedianCut, EqualsTheSortingCutAndExhaustiveScan) {
    std::mt19937 random(8);
    const struct {
        int width, height, span, step;
    } cases[] = {{1, 1, 256, 1}, {3, 2, 2, 255}, {17, 13, 5, 50}, {64, 64, 256, 1}, {120, 90, 9, 30}, {300, 200, 256, 1}};
    for (const auto& c : cases) {
        const Bytes pixels = Random_Pixels(random, c.width * c.height, c.span, c.step);
        // Quant_Median must give the same bytes as the qsort cut followed by full-scan mapping.
        EXPECT_EQ(Literal_Median(c.width, c.height, pixels), Apply(&TargaImage::Quant_Median, c.width, c.height, pixels))
            << c.width << "x" << c.height;
    }
}

TEST(Quantizers, OutputColoursComeFromAtMost256) {
    std::mt19937 random(21);
    // 65536 pixels of random colours with random alphas from the small set.
    const Bytes pixels = Random_Pixels(random, 256 * 256, 256, 1);
    for (Operation operation : {&TargaImage::Quant_Uniform, &TargaImage::Quant_Populosity, &TargaImage::Quant_Median}) {
        const Bytes out = Apply(operation, 256, 256, pixels);
        std::vector<bool> seen(1 << 24, false);
        int distinct = 0;
        for (size_t i = 0; i < out.size(); i += 4) {
            if (out[i + 3] != 255) continue;  // premultiplied colours of other alphas differ
            const int colour = out[i] << 16 | out[i + 1] << 8 | out[i + 2];
            if (!seen[colour]) ++distinct;
            seen[colour] = true;
            EXPECT_EQ(pixels[i + 3], out[i + 3]);
        }
        EXPECT_LE(distinct, 256);
        // The lower bound guards against an operation that collapses the image to a handful of
        // colours.
        EXPECT_GT(distinct, 100);
    }
}

}  // namespace
