// A fixture for tests that run command lines and scripts on one image slot: a fresh directory
// for their files, the slot, and the outcome of a line or script with what it printed.
#ifndef PIXMILL_SLOT_FIXTURE_H
#define PIXMILL_SLOT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "app/ScriptHandler.h"
#include "support/TestSupport.h"

struct Outcome {
    bool result;
    std::string out;
};

inline Outcome Run_Command(const std::string& line, TargaImage*& slot) {
    Outcome outcome{false, ""};
    outcome.out = Capture_Stdout([&] { outcome.result = CScriptHandler::HandleCommand(line.c_str(), slot); });
    return outcome;
}

inline Outcome Run_Script(const std::string& path, TargaImage*& slot) {
    Outcome outcome{false, ""};
    outcome.out = Capture_Stdout([&] { outcome.result = CScriptHandler::HandleScriptFile(path.c_str(), slot); });
    return outcome;
}

class Slot_Test : public ::testing::Test {
protected:
    void SetUp() override { dir_ = Make_Temp_Dir(); }
    void TearDown() override {
        delete slot_;
        Remove_Tree(dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs a line that must be refused on a picture of the given size and pixels: it fails,
    // prints exactly `out`, and leaves the picture as it was.
    void Expect_Refused(const std::string& line, const std::string& out, int width, int height, const Bytes& pixels) {
        delete slot_;
        slot_ = Make_Image(width, height, pixels);
        const Outcome outcome = Run_Command(line, slot_);
        EXPECT_FALSE(outcome.result) << line;
        EXPECT_EQ(outcome.out, out) << line;
        ASSERT_NE(slot_, nullptr) << line;
        EXPECT_EQ(slot_->width, width) << line;
        EXPECT_EQ(Pixels_Of(*slot_), pixels) << line;
        delete slot_;
        slot_ = nullptr;
    }

    std::string dir_;
    TargaImage* slot_ = nullptr;
};

#endif
