// The command interpreter: keyword lookup, the no-image guard, argument checks, messages and
// script files.
#include <gtest/gtest.h>

#include <string>

#include "support/SlotFixture.h"

namespace {

const std::string c_noImage = "No image to operate on.  Use \"load\" command to load image.\n";

class ScriptHandlerTest : public Slot_Test {};

}  // namespace

TEST_F(ScriptHandlerTest, MessagesWithAnEmptySlot) {
    struct Case {
        const char* line;
        bool result;
        std::string out;
    } cases[] = {
        {"", true, ""},
        {" \t\r", true, ""},                       // delimiters only: like an empty line
        {"gray", false, c_noImage},
        {"save out.tga", false, c_noImage},        // the guard comes before the argument
        {"scale", false, c_noImage},
        {"comp-over x.tga", false, c_noImage},
        {"blue-screen", false, c_noImage},
        {"GRAY", false, "Unable to parse command:  GRAY\n"},
        {"  frobnicate  now", false, "Unable to parse command:    frobnicate  now\n"},
        {"load", false, "No filename given.\nUnable to load image:  \n"},
        {"run", false, "No filename given.\n"},
        {"run /nonexistent/script.pix", false, "Unable to open file:  /nonexistent/script.pix\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Run_Command(c.line, slot_);
        EXPECT_EQ(outcome.result, c.result) << c.line;
        EXPECT_EQ(outcome.out, c.out) << c.line;
        EXPECT_EQ(slot_, nullptr);
    }
}

TEST_F(ScriptHandlerTest, ArgumentChecksWithAnImage) {
    struct Case {
        const char* line;
        std::string out;
    } cases[] = {
        {"save", "No filename given.\n"},
        {"scale", "Invalid scaling factor.\n"},
        {"scale 0", "Invalid scaling factor.\n"},
        {"scale -2", "Invalid scaling factor.\n"},
        {"scale big", "Invalid scaling factor.\n"},
        {"scale 1e-50", "Invalid scaling factor.\n"},  // positive as a double, 0 as a float
        {"scale nan", "Invalid scaling factor.\n"},
        {"rotate", "Invalid rotation angle.\n"},
        {"rotate 0", "Invalid rotation angle.\n"},
        {"rotate north", "Invalid rotation angle.\n"},
        {"rotate inf", "Invalid rotation angle.\n"},
        {"rotate nan", "Invalid rotation angle.\n"},
        {"comp-over", "No filename given.\nNo filename given.\n"},
        {"comp-xor", "No filename given.\nNo filename given.\n"},
        {"diff", "No filename given.\nUnable to load image:  \n"},
    };
    for (const Case& c : cases) {
        slot_ = Make_Uniform(3, 2, 10, 20, 30, 255);
        const Bytes before = Pixels_Of(*slot_);
        const Outcome outcome = Run_Command(c.line, slot_);
        EXPECT_FALSE(outcome.result) << c.line;
        EXPECT_EQ(outcome.out, c.out) << c.line;
        ASSERT_NE(slot_, nullptr) << c.line;
        EXPECT_EQ(Pixels_Of(*slot_), before) << c.line;
        delete slot_;
        slot_ = nullptr;
    }
}

// A load that fails keeps the picture the slot held, pixels and size, and says why.
TEST_F(ScriptHandlerTest, FailedLoadKeepsTheCurrentImage) {
    Write_File(Path("broken.tga"), std::string(10, 'x'));
    const std::string lines[] = {"load", "load /nonexistent/picture.tga", "load " + Path("broken.tga")};
    for (const std::string& line : lines) {
        slot_ = Make_Uniform(2, 3, 1, 2, 3, 255);
        const Bytes before = Pixels_Of(*slot_);
        const TargaImage* held = slot_;
        const Outcome outcome = Run_Command(line, slot_);
        EXPECT_FALSE(outcome.result) << line;
        ASSERT_EQ(slot_, held) << line;
        EXPECT_EQ(slot_->width, 2) << line;
        EXPECT_EQ(slot_->height, 3) << line;
        EXPECT_EQ(Pixels_Of(*slot_), before) << line;
        EXPECT_NE(outcome.out.find("Unable to load image:  "), std::string::npos) << outcome.out;
        delete slot_;
        slot_ = nullptr;
    }
}

// A script stops at a failed load with the picture it had made so far still in the slot.
TEST_F(ScriptHandlerTest, ScriptStoppedByAFailedLoadKeepsItsPicture) {
    slot_ = Make_Uniform(2, 2, 200, 100, 50, 255);
    Write_File(Path("a.pix"), "gray\nload /nonexistent/picture.tga\nhalf\n");
    TargaImage* expected = Make_Uniform(2, 2, 200, 100, 50, 255);
    ASSERT_TRUE(expected->To_Grayscale());
    const Outcome outcome = Run_Script(Path("a.pix"), slot_);
    EXPECT_FALSE(outcome.result);
    ASSERT_NE(slot_, nullptr);
    EXPECT_EQ(slot_->width, 2);
    EXPECT_EQ(Pixels_Of(*slot_), Pixels_Of(*expected));
    delete expected;
}

TEST_F(ScriptHandlerTest, KeywordAndArgumentSplitting) {
    // Leading blanks and tabs, tab as separator, trailing tokens ignored, CR before LF.
    for (const char* line : {"\t  scale\t-1 extra", "scale   -1\r", "scale -1\r\n"}) {
        slot_ = Make_Uniform(1, 1, 0, 0, 0, 255);
        EXPECT_EQ(Run_Command(line, slot_).out, "Invalid scaling factor.\n") << line;
        delete slot_;
        slot_ = nullptr;
    }
}

TEST_F(ScriptHandlerTest, ScriptStopsAtTheFirstFailure) {
    Write_File(Path("a.pix"), "\nscale -1\nGRAY\n");
    slot_ = Make_Uniform(1, 1, 0, 0, 0, 255);
    const Outcome outcome = Run_Script(Path("a.pix"), slot_);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "Invalid scaling factor.\n");  // the third line never ran
}

TEST_F(ScriptHandlerTest, LinesOfAScript) {
    struct Case {
        std::string contents;
        bool result;
        std::string out;
    } cases[] = {
        {"", true, ""},
        {"\n\n\r\n \t \n", true, ""},
        {"nope\r\nnever\r\n", false, "Unable to parse command:  nope\r\n"},
        // A last line without a line feed runs like every other line.
        {"\nlast", false, "Unable to parse command:  last\n"},
        {std::string(999, ' ') + "\nbad", false, "Unable to parse command:  bad\n"},
    };
    for (const Case& c : cases) {
        Write_File(Path("s.pix"), c.contents);
        const Outcome outcome = Run_Script(Path("s.pix"), slot_);
        EXPECT_EQ(outcome.result, c.result) << c.contents.size();
        EXPECT_EQ(outcome.out, c.out) << c.contents.size();
    }
}

TEST_F(ScriptHandlerTest, OverlongLineIsReportedAndEndsTheScript) {
    Write_File(Path("long.pix"), std::string(1000, ' ') + "gray\nbad\n");
    const Outcome outcome = Run_Script(Path("long.pix"), slot_);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "Script line longer than 999 characters:  " + Path("long.pix") + "\n");
}

TEST_F(ScriptHandlerTest, RunNestsOnTheSameSlotAndPassesFailureOut) {
    Write_File(Path("inner.pix"), "scale -3\n");
    Write_File(Path("outer.pix"), "run " + Path("inner.pix") + "\nnever\n");
    slot_ = Make_Uniform(1, 1, 0, 0, 0, 255);
    const Outcome outcome = Run_Script(Path("outer.pix"), slot_);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "Invalid scaling factor.\n");
}

TEST_F(ScriptHandlerTest, SelfRunningScriptEndsWithAMessage) {
    Write_File(Path("self.pix"), "run " + Path("self.pix") + "\n");
    const Outcome outcome = Run_Script(Path("self.pix"), slot_);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "Scripts nested too deeply (more than 64 levels of \"run\"):  " + Path("self.pix") + "\n");
    // The bound is per nesting, not per run: a fresh script runs afterwards.
    Write_File(Path("ok.pix"), "\n");
    EXPECT_TRUE(Run_Script(Path("ok.pix"), slot_).result);
}

// Scripts 1 .. n, each running the next; the last turns the image gray.  n levels of scripts
// work up to 64; at 65 the last "run" fails, and with it every level above.
TEST_F(ScriptHandlerTest, SixtyFourLevelsOfScriptsRunAndTheNextFails) {
    for (int levels : {64, 65}) {
        for (int k = 1; k < levels; ++k)
            Write_File(Path("level" + std::to_string(k) + ".pix"), "run " + Path("level" + std::to_string(k + 1) + ".pix") + "\n");
        Write_File(Path("level" + std::to_string(levels) + ".pix"), "gray\n");
        delete slot_;
        slot_ = Make_Uniform(1, 1, 200, 100, 0, 255);
        const Outcome outcome = Run_Script(Path("level1.pix"), slot_);
        const bool deepest_ran = Pixels_Of(*slot_) != Bytes{200, 100, 0, 255};
        if (levels == 64) {
            EXPECT_TRUE(outcome.result);
            EXPECT_EQ(outcome.out, "");
            EXPECT_TRUE(deepest_ran);
        } else {
            EXPECT_FALSE(outcome.result);
            EXPECT_EQ(outcome.out, "Scripts nested too deeply (more than 64 levels of \"run\"):  " + Path("level65.pix") + "\n");
            EXPECT_FALSE(deepest_ran);
        }
    }
}

TEST_F(ScriptHandlerTest, UnreadableScript) {
    EXPECT_EQ(Run_Script(dir_, slot_).out, "Unable to read file:  " + dir_ + "\n");
    bool result = true;
    const std::string out = Capture_Stdout([&] { result = CScriptHandler::HandleScriptFile(nullptr, slot_); });
    EXPECT_FALSE(result);
    EXPECT_EQ(out, "No filename given.\n");
}
