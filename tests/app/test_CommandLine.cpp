// The program's command line, run as a real process: the word table, the slips it names, the
// usage text, scripts run in order on one shared image, scripts from standard input, and the
// exit status.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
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
    RunResult Run(const std::vector<std::string>& args, const std::function<bool()>& in_child = nullptr) {
        return Run_Pixmill(args, dir_, in_child);
    }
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
        {{"-headless", "-names", "a.pix"}, 1, "Unable to parse command:  bad-a\n  at a.pix line 1\n", ""},
        // Each script runs although the one before it failed.
        {{"-headless", "a.pix", "b.pix"}, 1,
         "Unable to parse command:  bad-a\n  at a.pix line 1\nUnable to parse command:  bad-b\n  at b.pix line 1\n", ""},
        // A second -headless ends the walk; the scripts before it have run.
        {{"-headless", "a.pix", "b.pix", "-headless", "c.pix"}, 2,
         "Unable to parse command:  bad-a\n  at a.pix line 1\nUnable to parse command:  bad-b\n  at b.pix line 1\n",
         "pixmill: -headless is given once, before its scripts\n" + c_usage},
        {{"-geometry", "100x100", "-headless", "a.pix"}, 2, "", "pixmill: unknown option: -geometry\n" + c_usage},
        {{"-x"}, 2, "", "pixmill: unknown option: -x\n" + c_usage},
        {{"-names", "--verbose"}, 2, "", "pixmill: unknown option: --verbose\n" + c_usage},
        {{"-batch"}, 2, "", "pixmill: -batch needs a script\n" + c_usage},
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

// A word that is no option is named, with the ways to open a picture or run a script (the build
// without the window leaves out the first), before the usage.
TEST_F(CommandLineTest, AWordThatIsNoOptionIsNamed) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"photo.jpg"}, {"a.pix", "-headless", "b.pix"}, {"-names", "photo.jpg"}, {"-"}}) {
        const std::string word = args[0] == "-names" ? args[1] : args[0];
        const RunResult result = Run(args);
        EXPECT_EQ(result.status, 2) << word;
        EXPECT_EQ(result.out, "") << word;
        const std::string first = result.err.substr(0, result.err.find('\n'));
        EXPECT_EQ(first.rfind("pixmill: " + word + " is not an option; ", 0), 0u) << result.err;
        const std::string script = "to run a script: pixmill -headless " + word;
        EXPECT_EQ(first.substr(first.size() - std::min(first.size(), script.size())), script) << result.err;
        EXPECT_EQ(result.err.substr(first.size() + 1), c_usage) << result.err;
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

// With no script named, -headless reads one from standard input as "-" does, by the same rules;
// at a terminal it says what it needs instead of waiting for lines typed there.
TEST_F(CommandLineTest, HeadlessWithoutAScriptReadsStandardInput) {
    const std::string long_line = "# " + std::string(998, 'x') + "\n";
    struct Case {
        std::string input;
        int status;
        std::string out;
        bool saved;  // piped.tga written
    } cases[] = {
        {"", 0, "", false},
        {"load " + Sample() + "\nsave piped.tga", 0, "", true},  // the last line runs without its line feed
        {"gray\n", 1, "No image to operate on.  Use \"load\" command to load image.\n  at - line 1\n", false},
        {"load " + Sample() + "\n" + long_line + "save piped.tga\n", 1,
         "Script line longer than 999 characters:  -\n", false},
        {std::string("load x\0y\n", 9) + "save piped.tga\n", 1, "Unable to read file:  -: not a text file\n", false},
    };
    for (const Case& c : cases) {
        Remove_Tree(dir_ + "/piped.tga");
        const RunResult result = Run_With_Input({"-headless"}, c.input);
        EXPECT_EQ(result.status, c.status) << c.input.substr(0, 40);
        EXPECT_EQ(result.out, c.out) << c.input.substr(0, 40);
        EXPECT_EQ(result.err, "") << c.input.substr(0, 40);
        EXPECT_EQ(!Read_File(dir_ + "/piped.tga").empty(), c.saved) << c.input.substr(0, 40);
    }

    // -names is no script.
    const RunResult names = Run_With_Input({"-names", "-headless", "-names"}, "load " + Sample() + "\nsave piped.tga\n");
    EXPECT_EQ(names.status, 0);
    EXPECT_EQ(names.out + names.err, "");
    EXPECT_FALSE(Read_File(dir_ + "/piped.tga").empty());

    const RunResult terminal = Run({"-headless"}, [] {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        return slave >= 0 && dup2(slave, STDIN_FILENO) == STDIN_FILENO;
    });
    EXPECT_EQ(terminal.status, 2);
    EXPECT_EQ(terminal.out, "");
    EXPECT_EQ(terminal.err,
              "pixmill: -headless needs a script: pixmill -headless SCRIPT, or the script on standard input\n");
}

TEST_F(CommandLineTest, HeadlessNeverNeedsADisplay) {
    // Run_Pixmill clears DISPLAY: a headless run must not try to open one.
    Write_File(dir_ + "/empty.pix", "");
    const RunResult result = Run({"-headless", "empty.pix"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
}
