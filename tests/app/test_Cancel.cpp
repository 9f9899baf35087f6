// Cancelling a command under a Progress, for every family of commands: cancelled at the
// first step, half-way or near the end, the command says "Cancelled.", fails, and leaves the
// image byte for byte as it was (a load keeps the current picture, a save the old file with
// no temporary file beside it, a run stops its script); not cancelled, it gives the same bytes
// as without a Progress, with a count that only grows and reaches the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/TargaImage.h"
#include "support/Gate.h"
#include "support/SlotFixture.h"
#include "support/TiffFixture.h"
#include "system/Progress.h"
#include "system/StoppableCall.h"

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

// The names a picture is saved under, one for each writer: out.* over an old file, new.* where
// there was none.  (PBM and PGM take only black-and-white and gray pictures.)
const char* const c_saveNames[] = {"out.tga", "out.png", "out.jpg", "out.webp", "out.tif", "out.gif", "out.bmp",
                                   "out.ppm", "out.pnm", "out.pam", "new.tga", "new.png", "new.jpg", "new.webp",
                                   "new.tif", "new.gif", "new.bmp", "new.ppm", "new.pnm", "new.pam"};

const Tiff_Layout c_tallTiffs[] = {{"rgb", PHOTOMETRIC_RGB, 3, 8, 0, COMPRESSION_ADOBE_DEFLATE},
                                   {"gray", PHOTOMETRIC_MINISBLACK, 1, 8, 0, COMPRESSION_ADOBE_DEFLATE}};

// Steps a cancelled load or save may still count: the one each worker thread was doing.
size_t Steps_After_A_Cancel() { return std::max(2u, std::thread::hardware_concurrency()) + 2; }

class CancelTest : public Slot_Test {
protected:
    void SetUp() override {
        Slot_Test::SetUp();
        std::unique_ptr<TargaImage> other(Make_Noise(7));
        // A file of every format read, the noise in each (a photo of HEIC's, which is read only).
        for (const char* name : {"other.tga", "other.png", "other.jpg", "other.webp", "other.tif", "other.gif",
                                 "other.bmp", "other.ppm", "other.pam"}) {
            others_.push_back(Path(name));
            Capture_Stdout([&] { ASSERT_TRUE(other->Save_Image(&others_.back()[0])) << name; });
        }
        others_.push_back(Path("other.heic"));
        Write_File(others_.back(), Read_File(std::string(PIXMILL_SOURCE_DIR) + "/tests/data/formats/heif_photo.heic"));
        // TIFFs in one deflate strip: RGB, which goes straight into the image, and gray, which
        // libtiff converts.
        for (const Tiff_Layout& layout : c_tallTiffs) {
            others_.push_back(Path(std::string("tall-") + layout.name + ".tif"));
            ASSERT_TRUE(Write_Tiff(others_.back(), c_width, c_height, layout, uint32_t(c_height))) << layout.name;
        }
        other_tga_ = others_[0];
        other_png_ = others_[1];
        other_jpg_ = others_[2];
        Write_File(Path("script.pix"), "gray\nfilter-box\nsave " + Path("from-script.tga") + "\n");
    }

    // Runs the line under a Progress that cancels once the fraction reaches `cancel_at`
    // (never when above 1); records every step, and how many came after the cancel.
    Outcome Run_Watched(const std::string& line, double cancel_at, std::vector<double>* steps = nullptr,
                        size_t* steps_after_cancel = nullptr) {
        Progress progress;
        size_t after = 0;
        progress.Set_Listener([&](double fraction) {
            if (steps != nullptr) steps->push_back(fraction);
            if (progress.Cancelled()) ++after;
            if (fraction >= cancel_at) progress.Cancel();
        });
        const Progress_Scope scope(&progress);
        const Outcome outcome = Run_Command(line, slot_);
        if (steps_after_cancel != nullptr) *steps_after_cancel = after;
        return outcome;
    }

    // A library call a cancel left running ends before the next test.
    void TearDown() override {
        Wait_For_Calls_Left_Running();
        Slot_Test::TearDown();
    }

    std::vector<std::string> Lines() const {
        return {"gray",          "quant-unif",     "quant-pop",           "quant-med",
                "dither-thresh", "dither-rand",    "dither-order",        "dither-fs",
                "dither-bright", "dither-cluster", "filter-box",          "filter-bartlett",
                "filter-gauss",  "filter-edge",    "filter-enhance",      "half",
                "double",        "scale 1.7",      "scale 0.6",           "rotate 30",
                "blue-screen",   "comp-over " + other_tga_, "comp-in " + other_png_,
                "comp-out " + other_tga_, "comp-atop " + other_tga_, "comp-xor " + other_tga_,
                "diff " + other_jpg_, "load " + others_[0], "load " + others_[1], "load " + others_[2],
                "load " + others_[3], "load " + others_[4], "load " + others_[5], "load " + others_[6],
                "load " + others_[7], "load " + others_[8], "load " + others_[9], "load " + others_[10],
                "load " + others_[11], "run " + Path("script.pix"), "resize 900 1300",
                "crop 10 20 1000 700", "turn 90",  "turn 180", "turn 270", "flip", "mirror",
                "place " + other_tga_ + " 100 -50", "place " + other_tga_ + " 30 40 bottom-right",
                "brightness 20", "contrast 1.5", "gamma 2.2", "levels 10 200 1.2", "saturation 1.5", "invert",
                "auto-level", "blur 3", "sharpen 2 1", "pad 1 2 3 4", "compare " + other_tga_};
    }

    // other.tga, .png, .jpg, .webp, .tif, .gif, .bmp, .ppm, .pam, .heic, tall-rgb.tif, tall-gray.tif
    std::vector<std::string> others_;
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
    const std::vector<std::string> names_before = All_Names_In(dir_);
    const Outcome outcome = Run_Watched("run " + Path("script.pix"), 1e-9);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "Cancelled.\n");
    EXPECT_TRUE(Pixels_Of(*slot_) == pixels);
    EXPECT_EQ(All_Names_In(dir_), names_before);  // no from-script.tga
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

// A cancelled load keeps the current picture even where there was none, and the reader stops
// where it was.
TEST_F(CancelTest, ACancelledLoadIntoAnEmptySlotLeavesItEmpty) {
    for (const std::string& file : others_) {
        for (double cancel_at : {1e-9, 0.5, 0.95}) {
            size_t steps_after = 0;
            const Outcome outcome = Run_Watched("load " + file, cancel_at, nullptr, &steps_after);
            EXPECT_FALSE(outcome.result) << file << " at " << cancel_at;
            EXPECT_EQ(outcome.out, "Cancelled.\n") << file << " at " << cancel_at;
            EXPECT_EQ(slot_, nullptr) << file << " at " << cancel_at;
            EXPECT_LE(steps_after, Steps_After_A_Cancel()) << file << " at " << cancel_at << ": read on";
        }
    }
}

// A TIFF stored as one tall strip is decoded a few rows at a time: its load counts steps
// between reading the file (the first half of the bar) and the end, and a cancel among them
// stops it there.
TEST_F(CancelTest, ALoadOfOneTallTiffStripIsCountedAndStoppedAsItDecodes) {
    for (const std::string& file : {others_[10], others_[11]}) {
        delete slot_;
        slot_ = Make_Noise(1);
        const Bytes pixels = Pixels_Of(*slot_);
        std::vector<double> steps;
        const Outcome outcome = Run_Watched("load " + file, 0.6, &steps);
        EXPECT_EQ(outcome.out, "Cancelled.\n") << file;
        EXPECT_TRUE(Pixels_Of(*slot_) == pixels) << file;
        ASSERT_FALSE(steps.empty()) << file;
        EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](double step) { return step > 0.5 && step < 1.0; }))
            << file << ": the strip was not counted as it decoded";
        EXPECT_LT(steps.back(), 1.0) << file << ": decoded to the end";
    }
}

// The PNG writer looks through a photo's colours (opaque, of many) before it opens the file, a
// pass of its own: a cancel heard in it ends the save before any file is opened.
TEST_F(CancelTest, APngSaveIsCountedAndStoppedWhileItLooksThroughTheColours) {
    Bytes pixels = Pixels_Of(*std::unique_ptr<TargaImage>(Make_Noise(3)));
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    slot_ = Make_Image(c_width, c_height, pixels);
    const std::vector<std::string> names_before = All_Names_In(dir_);
    Progress progress;
    std::vector<double> steps;
    std::vector<std::string> names_at_cancel;
    progress.Set_Listener([&](double fraction) {
        steps.push_back(fraction);
        if (progress.Cancelled()) return;
        names_at_cancel = All_Names_In(dir_);
        progress.Cancel();
    });
    const Progress_Scope scope(&progress);
    const Outcome outcome = Run_Command("save " + Path("photo.png"), slot_);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "Cancelled.\n");
    EXPECT_EQ(names_at_cancel, names_before) << "the first step came after the file was opened";
    ASSERT_FALSE(steps.empty());
    EXPECT_LT(steps.back(), 0.5) << "went on past the colours";
    EXPECT_EQ(All_Names_In(dir_), names_before);
}

TEST_F(CancelTest, ACancelledSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
    for (const char* name : c_saveNames) {
        for (double cancel_at : {1e-9, 0.5, 0.99}) {
            delete slot_;
            slot_ = Make_Noise(3);
            const std::string path = Path(name);
            const bool existed = name[0] == 'o';
            if (existed) Write_File(path, "the old file");
            const std::vector<std::string> names_before = All_Names_In(dir_);
            size_t steps_after = 0;
            const Outcome outcome = Run_Watched("save " + path, cancel_at, nullptr, &steps_after);
            EXPECT_FALSE(outcome.result) << name << " at " << cancel_at;
            EXPECT_EQ(outcome.out, "Cancelled.\n") << name << " at " << cancel_at;
            EXPECT_EQ(Read_File(path), existed ? "the old file" : "") << name << " at " << cancel_at;
            EXPECT_EQ(All_Names_In(dir_), names_before) << name << " at " << cancel_at;
            EXPECT_LE(steps_after, Steps_After_A_Cancel()) << name << " at " << cancel_at << ": wrote on";
        }
    }
}

// Not cancelled, a save under a Progress writes the very bytes it writes without one, counting
// steps that only grow up to the end.
TEST_F(CancelTest, WatchedSavesWriteTheSameBytesAndCountToTheEnd) {
    delete slot_;
    slot_ = Make_Noise(3);
    for (const char* name : c_saveNames) {
        const std::string plain_path = Path(std::string("plain-") + name), watched_path = Path(name);
        const Outcome plain = Run_Command("save " + plain_path, slot_);
        std::vector<double> steps;
        const Outcome watched = Run_Watched("save " + watched_path, 2.0, &steps);
        EXPECT_TRUE(watched.result) << name;
        EXPECT_EQ(watched.out, plain.out) << name;
        EXPECT_TRUE(Read_File(watched_path) == Read_File(plain_path)) << name << ": other bytes under a Progress";
        ASSERT_GE(steps.size(), 2u) << name << ": no steps";
        for (size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i], steps[i - 1]) << name;
        EXPECT_DOUBLE_EQ(steps.back(), 1.0) << name;
    }
}

// A step that is one call into a library (stb_image's BMP decode, libheif's, the first frame of
// an animated WebP, libwebp's import and encode) cannot stop part-way: cancelled while it runs,
// the command ends at once, as it was, and leaves the call to end on its own.
TEST_F(CancelTest, ACancelDuringALibraryCallEndsTheCommandWithoutWaitingForIt) {
    // BMPs of 16 bits a pixel (as palettes and uncommon bit fields) are stb_image's.
    const std::string animated = Path("animated.webp"), bmp16 = Path("rgb565.bmp");
    Write_File(animated, Read_File(std::string(PIXMILL_SOURCE_DIR) + "/tests/data/formats/webp_animated.webp"));
    Write_File(bmp16, Read_File(std::string(PIXMILL_SOURCE_DIR) + "/tests/data/formats/bmp_rgb565.bmp"));
    const std::string old_webp = Path("out.webp"), new_webp = Path("new.webp");
    for (const std::string& line : {"load " + bmp16, "load " + others_[9], "load " + animated,
                                    "save " + old_webp, "save " + new_webp}) {
        delete slot_;
        slot_ = Make_Noise(3);
        const Bytes pixels = Pixels_Of(*slot_);
        Write_File(old_webp, "the old file");
        const std::vector<std::string> names_before = All_Names_In(dir_);
        Progress progress;
        Gate gate;
        std::atomic<bool> call_held(false), call_let_go(false);
        bool call_ended_first = true;
        Set_Stoppable_Call_Hook([&] {
            call_held = true;
            progress.Cancel();
            gate.Wait();
            call_let_go = true;
        });
        Outcome outcome;
        {
            const Progress_Scope scope(&progress);
            outcome = Run_Command(line, slot_);
            call_ended_first = call_let_go;
        }
        gate.Open();
        Wait_For_Calls_Left_Running();
        Set_Stoppable_Call_Hook(nullptr);
        EXPECT_TRUE(call_held) << line << ": the library call ran on the command's thread";
        EXPECT_FALSE(call_ended_first) << line << ": the command waited for the call";
        EXPECT_FALSE(outcome.result) << line;
        EXPECT_EQ(outcome.out, "Cancelled.\n") << line;
        EXPECT_TRUE(Pixels_Of(*slot_) == pixels) << line << ": the image changed";
        EXPECT_EQ(Read_File(old_webp), "the old file") << line;
        EXPECT_EQ(All_Names_In(dir_), names_before) << line;
    }
}

}  // namespace
