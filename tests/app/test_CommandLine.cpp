// The program's command line, run as a real process: the word table, the usage text, scripts
// run in order on one shared image, scripts from standard input, and the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

const std::string c_usage =
    "Usage:\n"
    "Pixmill [-names] [-headless scriptFilenames . . .]\n"
    "Pixmill -batch SCRIPT -out PATTERN [-jobs N] [-shard K/N] [-skip-existing] [FILE...] [-from LIST]\n"
    "Pixmill -h | --help | --version\n";

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = Make_Temp_Dir();
        Write_File(dir_ + "/a.pix", "bad-a\n");
        Write_File(dir_ + "/b.pix", "bad-b\n");
        Write_File(dir_ + "/c.pix", "bad-c\n");
        Write_File(dir_ + "/good.pix", "# makes a picture and saves it\nload " + Sample() + "\n\n  # indented\nhalf\n");
        Write_File(dir_ + "/save.pix", "save out.tga\n");
    }
    void TearDown() override { Remove_Tree(dir_); }
    RunResult Run(const std::vector<std::string>& args) { return Run_Pixmill(args, dir_); }
    // Runs with standard input read from `input`.
    RunResult Run_With_Input(const std::vector<std::string>& args, const std::string& input) {
        const std::string path = dir_ + "/stdin";
        Write_File(path, input);
        return Run_Pixmill(args, dir_, [path]() { return std::freopen(path.c_str(), "r", stdin) != nullptr; });
    }
    static std::string Sample() { return std::string(PIXMILL_SOURCE_DIR) + "/samples/sample.tga"; }

    std::string dir_;
};

}  // namespace

TEST_F(CommandLineTest, WordTable) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"-headless"}, 0, "", ""},
        {{"-headless", "-names", "a.pix"}, 1, "Unable to parse command:  bad-a\n  at a.pix line 1\n", ""},
        {{"-names", "-headless", "-names"}, 0, "", ""},
        // Each script runs although the one before it failed.
        {{"-headless", "a.pix", "b.pix"}, 1,
         "Unable to parse command:  bad-a\n  at a.pix line 1\nUnable to parse command:  bad-b\n  at b.pix line 1\n", ""},
        // A second -headless ends the walk; the scripts before it have run.
        {{"-headless", "a.pix", "b.pix", "-headless", "c.pix"}, 2,
         "Unable to parse command:  bad-a\n  at a.pix line 1\nUnable to parse command:  bad-b\n  at b.pix line 1\n", c_usage},
        {{"a.pix", "-headless", "b.pix"}, 2, "", c_usage},
        {{"-geometry", "100x100", "-headless", "a.pix"}, 2, "", c_usage},
        {{"-batch"}, 2, "", "-batch needs a script\n" + c_usage},
        {{"-headless", "-batch"}, 1, "Unable to open file:  -batch\n", ""},  // a script's name there
        {{"-headless", "missing.pix", "a.pix"}, 1,
         "Unable to open file:  missing.pix\nUnable to parse command:  bad-a\n  at a.pix line 1\n", ""},
    };
    for (const Case& c : cases) {
        const RunResult result = Run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args.size() << " " << c.args.back();
        EXPECT_EQ(result.out, c.out) << c.args.size() << " " << c.args.back();
        EXPECT_EQ(result.err, c.err) << c.args.size() << " " << c.args.back();
    }
}

TEST_F(CommandLineTest, ExitStatusTellsWhetherEveryCommandSucceeded) {
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"-headless", "good.pix", "save.pix"}, 0},
        {{"-headless", "good.pix", "a.pix", "save.pix"}, 1},  // later scripts still run
        {{"-headless", "save.pix"}, 1},                       // a failed command: no image
        {{"-headless", "missing.pix"}, 1},                    // an unreadable script
        {{"-headless", "."}, 1},                              // a folder opens but cannot be read
    };
    for (const Case& c : cases) {
        Remove_Tree(dir_ + "/out.tga");
        EXPECT_EQ(Run(c.args).status, c.status) << c.args[1] << " " << c.args.back();
    }
    Run({"-headless", "good.pix", "a.pix", "save.pix"});
    EXPECT_FALSE(Read_File(dir_ + "/out.tga").empty()) << "the script after the failed one ran";
}

TEST_F(CommandLineTest, HelpAndVersion) {
    for (const char* word : {"-h", "--help"}) {
        const RunResult result = Run({"-names", word, "-bogus"});
        EXPECT_EQ(result.status, 0) << word;
        EXPECT_EQ(result.err, "") << word;
        EXPECT_EQ(result.out.compare(0, c_usage.size(), c_usage), 0) << result.out;
        for (const char* option : {"-names", "-headless", "-batch", "-out", "-jobs", "-shard", "-skip-existing",
                                   "-from", "--version", "Exit status", "help KEYWORD", "man pixmill"})
            EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
    const RunResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.compare(0, 8, "Pixmill "), 0) << version.out;
    EXPECT_EQ(version.out.back(), '\n');
    EXPECT_EQ(version.out.find(' ', 8), std::string::npos) << version.out;
    // After -headless every word is a script's name.
    const RunResult script = Run({"-headless", "--help"});
    EXPECT_EQ(script.status, 1);
    EXPECT_EQ(script.out, "Unable to open file:  --help\n");
}

TEST_F(CommandLineTest, ScriptFromStandardInput) {
    const RunResult result =
        Run_With_Input({"-headless", "good.pix", "-", "save.pix"}, "# from the pipe\ngray\nsave piped.tga\n");
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(Read_File(dir_ + "/piped.tga").empty());
    EXPECT_EQ(Read_File(dir_ + "/piped.tga"), Read_File(dir_ + "/out.tga")) << "later scripts see the piped one's work";

    const RunResult failed = Run_With_Input({"-headless", "-"}, "gray\n");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "No image to operate on.  Use \"load\" command to load image.\n  at - line 1\n");
}

TEST_F(CommandLineTest, HeadlessNeverNeedsADisplay) {
    // Run_Pixmill clears DISPLAY: a headless run must not try to open one.
    Write_File(dir_ + "/empty.pix", "");
    const RunResult result = Run({"-headless", "empty.pix"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}
