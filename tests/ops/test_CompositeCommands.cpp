// The compositing commands end to end: two TGA files written byte by byte, a script that loads
// one, combines it with the other and saves the result, and the messages for a second image
// that is missing, unreadable or of another size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "support/TgaBytes.h"

namespace {

// The current picture, 2 x 2, top row first: translucent red (stored premultiplied as 100, 0,
// 0, 128, the worked example), opaque pure blue, an opaque colour, and nothing.
const Bytes c_current = {200, 0, 0, 128,  0, 0, 255, 255,
                         10, 20, 30, 255, 0, 0, 0, 0};
// The current picture as saved after a load: stored 100 at alpha 128 is written as 199.
const Bytes c_current_saved = {199, 0, 0, 128, 0, 0, 255, 255, 10, 20, 30, 255, 0, 0, 0, 0};
// The second picture, opaque, a different colour at every position.
const Bytes c_second = {0, 0, 200, 255,    40, 50, 60, 255,
                        250, 251, 252, 255, 90, 80, 70, 255};

class CompositeCommands : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = Make_Temp_Dir();
        Write_File(dir_ + "/a.tga", Tga_Of(2, 2, c_current));
        Write_File(dir_ + "/b.tga", Tga_Of(2, 2, c_second));
        Write_File(dir_ + "/small.tga", Tga_Of(1, 2, {1, 2, 3, 255, 4, 5, 6, 255}));
        Write_File(dir_ + "/garbage.tga", "not a picture");
    }
    void TearDown() override { Remove_Tree(dir_); }

    // Runs the scripts, each given as its text, in one program run on one shared image.
    // Earlier results are removed first, so that a file that was not written is seen as missing.
    RunResult Run(const std::vector<std::string>& scripts) {
        for (const char* name : {"out.tga", "skipped.tga"}) std::remove((dir_ + "/" + name).c_str());
        std::vector<std::string> args = {"-headless"};
        for (size_t i = 0; i < scripts.size(); ++i) {
            const std::string name = "script" + std::to_string(i) + ".txt";
            Write_File(dir_ + "/" + name, scripts[i]);
            args.push_back(name);
        }
        return Run_Pixmill(args, dir_);
    }

    Bytes Saved(const std::string& name) { return Pixels_Of_Tga(Read_File(dir_ + "/" + name)); }

    std::string dir_;
};

}  // namespace

// Each command on the same pair of files.  Saving divides the alpha back out: stored 100 at
// alpha 128 is written as 199, stored 99 at alpha 127 as 198; alpha 0 keeps its colour bytes.
TEST_F(CompositeCommands, EachCommandCombinesTheTwoFilesAndSavesTheResult) {
    const struct Case {
        const char* command;
        Bytes saved;
    } cases[] = {
        {"comp-over b.tga", {100, 0, 99, 255, 0, 0, 255, 255, 10, 20, 30, 255, 90, 80, 70, 255}},
        {"comp-in b.tga", {199, 0, 0, 128, 0, 0, 255, 255, 10, 20, 30, 255, 0, 0, 0, 0}},
        {"comp-out b.tga", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"comp-atop b.tga", {100, 0, 99, 255, 0, 0, 255, 255, 10, 20, 30, 255, 90, 80, 70, 255}},
        {"comp-xor b.tga", {0, 0, 198, 127, 0, 0, 0, 0, 0, 0, 0, 0, 90, 80, 70, 255}},
        // straight 199, 0, 0 against 0, 0, 200; the empty pixel counts as black
        {"diff b.tga", {199, 0, 200, 255, 40, 50, 195, 255, 240, 231, 222, 255, 90, 80, 70, 255}},
        {"blue-screen", {199, 0, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255, 0, 0, 0, 0}},  // blue keyed
    };
    for (const Case& c : cases) {
        RunResult run = Run({std::string("load a.tga\n") + c.command + "\nsave out.tga\n"});
        EXPECT_EQ(run.status, 0) << c.command;
        EXPECT_EQ(run.out, "") << c.command;
        EXPECT_EQ(run.err, "") << c.command;
        EXPECT_EQ(Saved("out.tga"), c.saved) << c.command;
        EXPECT_EQ(Pixels_Of_Tga(Read_File(dir_ + "/b.tga")), c_second) << c.command << " wrote the second file";
    }
}

// The size message, the script stops there, and the next script still holds the unchanged
// current image.
TEST_F(CompositeCommands, SecondImageOfAnotherSizeLeavesTheCurrentImage) {
    const char* const commands[] = {"comp-over", "comp-in", "comp-out", "comp-atop", "comp-xor", "diff"};
    const char* const names[] = {"Comp_Over", "Comp_In", "Comp_Out", "Comp_Atop", "Comp_Xor", "Difference"};
    RunResult reference = Run({"load a.tga\nsave reference.tga\n"});
    ASSERT_EQ(reference.out, "");
    ASSERT_EQ(Saved("reference.tga"), c_current_saved);
    for (int i = 0; i < 6; ++i) {
        RunResult run = Run({std::string("load a.tga\n") + commands[i] + " small.tga\nsave skipped.tga\n",
                             "save out.tga\n"});
        EXPECT_EQ(run.out, std::string(names[i]) + ": Images not the same size\n  at script0.txt line 2\n");
        EXPECT_EQ(run.err, "") << commands[i];  // a sanitizer build reports a second image not released
        EXPECT_EQ(Saved("out.tga"), Saved("reference.tga")) << commands[i];
        EXPECT_EQ(Read_File(dir_ + "/skipped.tga"), "") << commands[i] << ": the script went on";
    }
}

TEST_F(CompositeCommands, MissingOrUnreadableSecondImage) {
    const struct Case {
        const char* command;
        const char* out;
    } cases[] = {
        {"comp-over", "No filename given.\nNo filename given.\n"},
        {"comp-in", "No filename given.\nNo filename given.\n"},
        {"comp-out", "No filename given.\nNo filename given.\n"},
        {"comp-atop", "No filename given.\nNo filename given.\n"},
        {"comp-xor", "No filename given.\nNo filename given.\n"},
        {"diff", "No filename given.\nUnable to load image:  \n"},
        {"comp-over nosuch.tga",
         "TGA Error: cannot open file: nosuch.tga: No such file or directory\nUnable to load image:  nosuch.tga\n"},
        {"comp-xor nosuch.tga",
         "TGA Error: cannot open file: nosuch.tga: No such file or directory\nUnable to load image:  nosuch.tga\n"},
        {"diff nosuch.tga",
         "TGA Error: cannot open file: nosuch.tga: No such file or directory\nUnable to load image:  nosuch.tga\n"},
    };
    RunResult reference = Run({"load a.tga\nsave reference.tga\n"});
    ASSERT_EQ(reference.out, "");
    ASSERT_EQ(Saved("reference.tga"), c_current_saved);
    for (const Case& c : cases) {
        // The failed command ends the first script; the second saves the image it left.
        RunResult run = Run({std::string("load a.tga\n") + c.command + "\nsave skipped.tga\n", "save out.tga\n"});
        EXPECT_EQ(run.out, std::string(c.out) + "  at script0.txt line 2\n") << c.command;
        EXPECT_EQ(run.err, "") << c.command;
        EXPECT_EQ(Saved("out.tga"), Saved("reference.tga")) << c.command;
        EXPECT_EQ(Read_File(dir_ + "/skipped.tga"), "") << c.command << ": the script went on";
    }
    // A file that is there but is no picture: the codec's own line, then the interpreter's.
    RunResult run = Run({"load a.tga\ncomp-atop garbage.tga\nsave skipped.tga\n"});
    EXPECT_EQ(run.out.rfind("TGA Error: ", 0), 0u) << run.out;
    const std::string tail = "\nUnable to load image:  garbage.tga\n  at script0.txt line 2\n";
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    EXPECT_EQ(Read_File(dir_ + "/skipped.tga"), "");
}
