// Cancelling a command under a Progress, for every family of commands: cancelled at the
// first step, half-way or near the end, the command says "Cancelled.", fails, and leaves the
// image byte for byte as it was (a load keeps the current picture, a save the old file with
// no temporary file beside it, a run stops its script); not cancelled, it gives the same bytes
// as without a Progress, with a count that only grows and reaches the end.
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "image/TargaImage.h"
#include "support/SlotFixture.h"
#include "system/Progress.h"

namespace {

const int c_width = 1536;
const int c_height = 1024;

// Premultiplied noise with some transparent and some pure-blue pixels, so that every
// command has work on every row.
TargaImage* Make_Noise(unsigned seed) {
    Bytes pixels(static_cast<size_t>(c_width) * c_height * 4);
    uint32_t state = seed;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        const unsigned alpha = (state >> 24) < 16 ? 0 : 96 + (state >> 25);
        for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<unsigned char>(((state >> (8 * c)) & 255) * alpha / 255);
        pixels[i + 3] = static_cast<unsigned char>(alpha);
        if ((state & 63) == 0) {
            pixels[i] = pixels[i + 1] = 0;
            pixels[i + 2] = pixels[i + 3] = 255;
        }
    }
    return Make_Image(c_width, c_height, pixels);
}

// Every name in a directory, the hidden ones (temporary files) too.
std::vector<std::string> All_Names_In(const std::string& dir) {
    std::vector<std::string> names;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return names;
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

class CancelTest : public Slot_Test {
protected:
    void SetUp() override {
        Slot_Test::SetUp();
        std::unique_ptr<TargaImage> other(Make_Noise(7));
        ASSERT_TRUE(other->Save_Image(&(other_tga_ = Path("other.tga"))[0]));
        ASSERT_TRUE(other->Save_Image(&(other_png_ = Path("other.png"))[0]));
        ASSERT_TRUE(other->Save_Image(&(other_jpg_ = Path("other.jpg"))[0]));
        Write_File(Path("script.pix"), "gray\nfilter-box\nsave " + Path("from-script.tga") + "\n");
    }

    // Runs the line under a Progress that cancels once the fraction reaches `cancel_at`
    // (never when above 1); records every step.
    Outcome Run_Watched(const std::string& line, double cancel_at, std::vector<double>* steps = nullptr) {
        Progress progress;
        progress.Set_Listener([&](double fraction) {
            if (steps != nullptr) steps->push_back(fraction);
            if (fraction >= cancel_at) progress.Cancel();
        });
        const Progress_Scope scope(&progress);
        return Run_Command(line, slot_);
    }

    std::vector<std::string> Lines() const {
        return {"gray",          "quant-unif",     "quant-pop",           "quant-med",
                "dither-thresh", "dither-rand",    "dither-order",        "dither-fs",
                "dither-bright", "dither-cluster", "filter-box",          "filter-bartlett",
                "filter-gauss",  "filter-edge",    "filter-enhance",      "half",
                "double",        "scale 1.7",      "scale 0.6",           "rotate 30",
                "blue-screen",   "comp-over " + other_tga_, "comp-in " + other_png_,
                "comp-out " + other_tga_, "comp-atop " + other_tga_, "comp-xor " + other_tga_,
                "diff " + other_jpg_, "load " + other_tga_, "load " + other_png_,
                "load " + other_jpg_, "run " + Path("script.pix"), "resize 900 1300",
                "crop 10 20 1000 700", "turn 90",  "turn 180", "turn 270", "flip", "mirror",
                "place " + other_tga_ + " 100 -50"};
    }

    std::string other_tga_, other_png_, other_jpg_;
};

TEST_F(CancelTest, ACancelledCommandLeavesTheImageAsItWas) {
    for (const std::string& line : Lines()) {
        for (double cancel_at : {1e-9, 0.5, 0.95}) {
            delete slot_;
            slot_ = Make_Noise(1);
            const TargaImage* const before = slot_;
            const Bytes pixels = Pixels_Of(*slot_);
            const Outcome outcome = Run_Watched(line, cancel_at);
            EXPECT_FALSE(outcome.result) << line << " at " << cancel_at;
            EXPECT_EQ(outcome.out, "Cancelled.\n") << line << " at " << cancel_at;
            ASSERT_EQ(slot_, before) << line << " at " << cancel_at;
            ASSERT_EQ(slot_->width, c_width) << line;
            ASSERT_EQ(slot_->height, c_height) << line;
            EXPECT_TRUE(Pixels_Of(*slot_) == pixels) << line << " at " << cancel_at << ": the image changed";
        }
    }
}

// Cancelled after its first line, a script runs no more lines: its save never happens.
TEST_F(CancelTest, ACancelledRunStopsItsScript) {
    slot_ = Make_Noise(1);
    const Bytes pixels = Pixels_Of(*slot_);
    const Outcome outcome = Run_Watched("run " + Path("script.pix"), 1e-9);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "Cancelled.\n");
    EXPECT_TRUE(Pixels_Of(*slot_) == pixels);
    EXPECT_EQ(All_Names_In(dir_), (std::vector<std::string>{"other.jpg", "other.png", "other.tga", "script.pix"}));
}

TEST_F(CancelTest, WatchedCommandsGiveTheSameBytesAndCountToTheEnd) {
    for (const std::string& line : Lines()) {
        delete slot_;
        slot_ = Make_Noise(1);
        std::srand(5);
        const Outcome plain = Run_Command(line, slot_);
        const Bytes expected = Pixels_Of(*slot_);
        const int expected_width = slot_->width;

        delete slot_;
        slot_ = Make_Noise(1);
        std::srand(5);
        std::vector<double> steps;
        const Outcome watched = Run_Watched(line, 2.0, &steps);
        EXPECT_EQ(watched.result, plain.result) << line;
        EXPECT_EQ(watched.out, plain.out) << line;
        EXPECT_EQ(slot_->width, expected_width) << line;
        EXPECT_TRUE(Pixels_Of(*slot_) == expected) << line << ": other bytes under a Progress";
        ASSERT_GE(steps.size(), 2u) << line << ": no steps";
        for (size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i], steps[i - 1]) << line;
        EXPECT_DOUBLE_EQ(steps.back(), 1.0) << line;
    }
}

// A cancelled load keeps the current picture even where there was none.
TEST_F(CancelTest, ACancelledLoadIntoAnEmptySlotLeavesItEmpty) {
    for (const std::string& file : {other_tga_, other_png_, other_jpg_}) {
        const Outcome outcome = Run_Watched("load " + file, 1e-9);
        EXPECT_FALSE(outcome.result) << file;
        EXPECT_EQ(outcome.out, "Cancelled.\n") << file;
        EXPECT_EQ(slot_, nullptr) << file;
    }
}

TEST_F(CancelTest, ACancelledSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
    for (const char* name : {"out.tga", "out.png", "out.jpg", "new.tga", "new.png", "new.jpg"}) {
        for (double cancel_at : {1e-9, 0.5, 0.99}) {
            delete slot_;
            slot_ = Make_Noise(3);
            const std::string path = Path(name);
            const bool existed = name[0] == 'o';
            if (existed) Write_File(path, "the old file");
            const std::vector<std::string> names_before = All_Names_In(dir_);
            const Outcome outcome = Run_Watched("save " + path, cancel_at);
            EXPECT_FALSE(outcome.result) << name << " at " << cancel_at;
            EXPECT_EQ(outcome.out, "Cancelled.\n") << name << " at " << cancel_at;
            EXPECT_EQ(Read_File(path), existed ? "the old file" : "") << name << " at " << cancel_at;
            EXPECT_EQ(All_Names_In(dir_), names_before) << name << " at " << cancel_at;
        }
    }
}

}  // namespace
