// The program's command line, run as a real process: the word table, the usage text, scripts
// run in order on one shared image, and the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

const std::string c_usage = "Usage:\nPixmill [-names] [-headless scriptFilenames . . .]\n";

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = Make_Temp_Dir();
        Write_File(dir_ + "/a.pix", "bad-a\n");
        Write_File(dir_ + "/b.pix", "bad-b\n");
        Write_File(dir_ + "/c.pix", "bad-c\n");
    }
    void TearDown() override { Remove_Tree(dir_); }
    RunResult Run(const std::vector<std::string>& args) { return Run_Pixmill(args, dir_); }

    std::string dir_;
};

}  // namespace

TEST_F(CommandLineTest, WordTable) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{"-headless"}, "", ""},
        {{"-headless", "-names", "a.pix"}, "Unable to parse command:  bad-a\n", ""},
        {{"-names", "-headless", "-names"}, "", ""},
        // Each script runs although the one before it failed.
        {{"-headless", "a.pix", "b.pix"},
         "Unable to parse command:  bad-a\nUnable to parse command:  bad-b\n", ""},
        // A second -headless ends the walk; the scripts before it have run.
        {{"-headless", "a.pix", "b.pix", "-headless", "c.pix"},
         "Unable to parse command:  bad-a\nUnable to parse command:  bad-b\n", c_usage},
        {{"a.pix", "-headless", "b.pix"}, "", c_usage},
        {{"-geometry", "100x100", "-headless", "a.pix"}, "", c_usage},
        {{"-headless", "missing.pix", "a.pix"},
         "Unable to open file:  missing.pix\nUnable to parse command:  bad-a\n", ""},
    };
    for (const Case& c : cases) {
        const RunResult result = Run(c.args);
        EXPECT_EQ(result.status, 0) << c.args[0];
        EXPECT_EQ(result.out, c.out) << c.args.size();
        EXPECT_EQ(result.err, c.err) << c.args.size();
    }
}

TEST_F(CommandLineTest, HeadlessNeverNeedsADisplay) {
    // Run_Pixmill clears DISPLAY: a headless run must not try to open one.
    Write_File(dir_ + "/empty.pix", "");
    const RunResult result = Run({"-headless", "empty.pix"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}
