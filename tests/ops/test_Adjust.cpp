// The colour adjustments against a plain model of their arithmetic: straight colour as
// RGBA_To_RGB reads it, the formula in double, the nearest byte (a half up) clamped, stored back
// premultiplied; alpha kept, clear pixels untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "image/TargaImage.h"
#include "ops/Adjust.h"
#include "support/SlotFixture.h"
#include "support/TestSupport.h"

namespace {

// Pixels stored premultiplied: opaque, translucent (alpha 7 makes the straight conversion round
// down), a clear pixel whose colour bytes are not 0 (it must keep them), and the extremes.
const Bytes c_pixels = {
    0,   0,   0,   255,  //
    255, 255, 255, 255,  //
    10,  128, 250, 255,  //
    200, 100, 50,  255,  //
    127, 128, 129, 255,  //
    30,  60,  90,  128,  //
    7,   3,   0,   7,    //
    100, 0,   200, 200,  //
    5,   6,   7,   0,    //
    1,   1,   1,   1,    //
};
const int c_count = static_cast<int>(c_pixels.size() / 4);

// The nearest whole number, a half up, clamped to 0..255: worked out in long double, apart from
// the code's way of doing it.
int Model_Round(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 255) return 255;
    const long double whole = std::floor(static_cast<long double>(v));
    return static_cast<int>(whole) + (static_cast<long double>(v) - whole >= 0.5L ? 1 : 0);
}

// The expected pixel: f gets the straight colour (r, g, b) and returns the new channel c.
typedef std::function<double(int c, const int straight[3])> Channel_Model;

Bytes Model(const Bytes& pixels, const Channel_Model& f) {
    Bytes out = pixels;
    TargaImage converter;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const int alpha = pixels[i + 3];
        if (alpha == 0) continue;
        unsigned char rgba[4] = {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}, rgb[3];
        converter.RGBA_To_RGB(rgba, rgb);
        const int straight[3] = {rgb[0], rgb[1], rgb[2]};
        for (int c = 0; c < 3; ++c) out[i + c] = static_cast<unsigned char>(Model_Round(f(c, straight)) * alpha / 255);
    }
    return out;
}

struct Adjust_Case {
    std::string line;
    Channel_Model model;
};

class AdjustCommands : public Slot_Test {};

TEST_F(AdjustCommands, EachCommandMatchesItsArithmetic) {
    const auto levels = [](int black, int white, double gamma) {
        return [=](int c, const int s[3]) {
            const int clamped = std::min(std::max(s[c], black), white);
            return 255.0 * std::pow(static_cast<double>(clamped - black) / (white - black), 1.0 / gamma);
        };
    };
    const auto saturation = [](double factor) {
        return [=](int c, const int s[3]) {
            const double luma = 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2];
            return luma + factor * (s[c] - luma);
        };
    };
    const Adjust_Case cases[] = {
        {"brightness 20", [](int c, const int s[3]) { return s[c] + 20.0; }},
        {"brightness -255", [](int c, const int s[3]) { return s[c] - 255.0; }},
        {"brightness 255", [](int c, const int s[3]) { return s[c] + 255.0; }},
        {"brightness +7", [](int c, const int s[3]) { return s[c] + 7.0; }},
        {"contrast 1.5", [](int c, const int s[3]) { return (s[c] - 127.5) * 1.5 + 127.5; }},
        {"contrast 0", [](int, const int*) { return 127.5; }},  // all 128: a half rounds up
        {"contrast 1", [](int c, const int s[3]) { return static_cast<double>(s[c]); }},
        {"contrast 1000", [](int c, const int s[3]) { return (s[c] - 127.5) * 1000 + 127.5; }},
        {"gamma 2.2", [](int c, const int s[3]) { return 255.0 * std::pow(s[c] / 255.0, 1 / 2.2); }},
        {"gamma 0.45", [](int c, const int s[3]) { return 255.0 * std::pow(s[c] / 255.0, 1 / 0.45); }},
        {"levels 50 200", levels(50, 200, 1.0)},
        {"levels 0 255 1", levels(0, 255, 1.0)},
        {"levels 100 101 0.5", levels(100, 101, 0.5)},
        {"levels 10 240 1.8", levels(10, 240, 1.8)},
        {"saturation 0", saturation(0.0)},
        {"saturation 1", saturation(1.0)},
        {"saturation 2.5", saturation(2.5)},
        {"invert", [](int c, const int s[3]) { return 255.0 - s[c]; }},
    };
    for (const Adjust_Case& c : cases) {
        slot_ = Make_Image(c_count, 1, c_pixels);
        const Outcome outcome = Run_Command(c.line, slot_);
        EXPECT_TRUE(outcome.result) << c.line;
        EXPECT_EQ(outcome.out, "") << c.line;
        EXPECT_EQ(Pixels_Of(*slot_), Model(c_pixels, c.model)) << c.line;
        delete slot_;
        slot_ = nullptr;
    }
}

// Rows longer than a band and every worker count give the same bytes; the window's borrowed
// picture is left as it was.
TEST_F(AdjustCommands, SameResultForEveryWorkerCountAndLeavesALenderAlone) {
    Bytes pixels;
    for (int i = 0; i < 300 * 7; ++i) {
        const int alpha = (i * 37) % 256;
        for (int c = 0; c < 3; ++c) pixels.push_back(static_cast<unsigned char>(((i * (c + 3) * 11) % 256) * alpha / 255));
        pixels.push_back(static_cast<unsigned char>(alpha));
    }
    for (const char* line : {"saturation 1.7", "gamma 1.3", "auto-level"}) {
        Bytes single;
        for (int workers : {1, 3, 8}) {
            const Forced_Workers forced(workers);
            std::unique_ptr<TargaImage> lender(Make_Image(300, 7, pixels));
            TargaImage* borrower = lender->Borrow();
            ASSERT_TRUE(Run_Command(line, borrower).result) << line;
            EXPECT_EQ(Pixels_Of(*lender), pixels) << line;
            if (workers == 1) single = Pixels_Of(*borrower);
            EXPECT_EQ(Pixels_Of(*borrower), single) << line << " with " << workers << " workers";
            delete borrower;
        }
    }
}

// auto-level is levels with the smallest and largest straight channel of the visible pixels.
TEST_F(AdjustCommands, AutoLevelStretchesTheVisibleRange) {
    // Straight values 40..180 among the visible pixels; the clear pixel's 250 does not count.
    const Bytes pixels = {40, 90, 180, 255, 60, 60, 60, 255, 250, 250, 250, 0, 45, 45, 90, 128};
    int lowest = 0, highest = 0;
    std::unique_ptr<TargaImage> probe(Make_Image(4, 1, pixels));
    ASSERT_TRUE(Colour_Range(*probe, lowest, highest));
    EXPECT_EQ(lowest, 40);
    EXPECT_EQ(highest, 180);
    slot_ = Make_Image(4, 1, pixels);
    TargaImage* levelled = Make_Image(4, 1, pixels);
    ASSERT_TRUE(Run_Command("auto-level", slot_).result);
    ASSERT_TRUE(Run_Command("levels 40 180", levelled).result);
    EXPECT_EQ(Pixels_Of(*slot_), Pixels_Of(*levelled));
    EXPECT_NE(Pixels_Of(*slot_), pixels);
    delete levelled;
    // One value everywhere, or nothing visible: nothing to stretch.
    for (const Bytes& flat : {Bytes{70, 70, 70, 255, 35, 35, 35, 127}, Bytes{0, 0, 0, 0, 9, 9, 9, 0}}) {
        delete slot_;
        slot_ = Make_Image(2, 1, flat);
        ASSERT_TRUE(Run_Command("auto-level", slot_).result);
        EXPECT_EQ(Pixels_Of(*slot_), flat);
    }
}

// Runs of opaque pixels are measured on their bytes, the others through the straightening
// table: the extremes are found wherever they lie, an opaque alpha (255) is never the most, a
// clear pixel never counts.
TEST_F(AdjustCommands, ColourRangeFindsTheExtremesInOpaqueRunsAndAmongOthers) {
    const int count = 53;  // three whole runs of 16 and a rest
    const struct {
        const char* name;
        int at;
        unsigned char colour, alpha;
    } cases[] = {
        {"all opaque", -1, 0, 255},
        {"a low extreme in an opaque run", 20, 3, 255},
        {"a high extreme in the rest", 50, 240, 255},
        {"a clear pixel's bytes do not count", 17, 250, 0},
        {"a translucent extreme in a run", 33, 100, 110},  // straight well above 200
    };
    for (const auto& c : cases) {
        Bytes pixels;
        for (int i = 0; i < count; ++i) pixels.insert(pixels.end(), {static_cast<unsigned char>(60 + i), 70, 80, 255});
        if (c.at >= 0) {
            for (int k = 0; k < 3; ++k) pixels[c.at * 4 + k] = c.colour;
            pixels[c.at * 4 + 3] = c.alpha;
        }
        int least = 256, most = -1;
        const unsigned char* straight = Straight_Colour_Table();
        for (int i = 0; i < count; ++i) {
            const unsigned char alpha = pixels[i * 4 + 3];
            if (alpha == 0) continue;
            for (int k = 0; k < 3; ++k) {
                least = std::min(least, int(straight[alpha * 256 + pixels[i * 4 + k]]));
                most = std::max(most, int(straight[alpha * 256 + pixels[i * 4 + k]]));
            }
        }
        std::unique_ptr<TargaImage> image(Make_Image(count, 1, pixels));
        int lowest = 0, highest = 0;
        ASSERT_TRUE(Colour_Range(*image, lowest, highest)) << c.name;
        EXPECT_EQ(lowest, least) << c.name;
        EXPECT_EQ(highest, most) << c.name;
        EXPECT_LT(highest, 255) << c.name;
    }
}

TEST_F(AdjustCommands, OutOfRangeOrMalformedArgumentsAreRefusedWithTheUsageLine) {
    const std::string brightness = "Usage:  brightness AMOUNT, a whole number from -255 to 255\n";
    const std::string contrast = "Usage:  contrast FACTOR, a number from 0 (1 leaves the picture as it is)\n";
    const std::string gamma = "Usage:  gamma GAMMA, a number above 0 (above 1 brightens)\n";
    const std::string levels =
        "Usage:  levels BLACK WHITE [GAMMA], whole numbers with 0 <= BLACK < WHITE <= 255 and a number above 0\n";
    const std::string saturation = "Usage:  saturation FACTOR, a number from 0 (0 gray, 1 unchanged)\n";
    const struct {
        const char* line;
        const std::string& out;
    } cases[] = {
        {"brightness", brightness},      {"brightness 256", brightness},  {"brightness -256", brightness},
        {"brightness 1.5", brightness},  {"brightness 10 10", brightness}, {"contrast", contrast},
        {"contrast -0.1", contrast},     {"contrast inf", contrast},      {"contrast nan", contrast},
        {"contrast 2x", contrast},       {"gamma 0", gamma},              {"gamma -1", gamma},
        {"gamma", gamma},                {"gamma inf", gamma},            {"levels 10", levels},
        {"levels 10 10", levels},        {"levels 20 10", levels},        {"levels -1 10", levels},
        {"levels 0 256", levels},        {"levels 0 255 0", levels},      {"levels 0 255 -2", levels},
        {"levels 0 255 1 1", levels},    {"levels 0.5 255", levels},      {"saturation -1", saturation},
        {"saturation", saturation},      {"invert 1", "Usage:  invert\n"}, {"auto-level x", "Usage:  auto-level\n"},
    };
    for (const auto& c : cases) Expect_Refused(c.line, c.out, c_count, 1, c_pixels);
}

}  // namespace
