// Pictures through the standard streams, run as a real process: "save -.EXT" writes the same
// bytes as a save to a file of that name, "load -" reads what a file load reads, the messages
// after a picture went out go to standard error, and the places with no stream to give refuse.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/StandardStreams.h"
#include "support/TestSupport.h"

namespace {

TEST(StandardStreamNames, DashForInputDashAndExtensionForOutput) {
    struct Case {
        const char* name;
        bool input, output;
    } cases[] = {
        {"-", true, true},        {"-.png", false, true},  {"-.JPG", false, true},  {"-.x", false, true},
        {"-.", false, false},     {"--", false, false},    {"-x.png", false, false}, {"x-.png", false, false},
        {"-.d/a.png", false, false}, {"./-", false, false}, {"", false, false},      {nullptr, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Names_Standard_Input(c.name), c.input) << (c.name ? c.name : "null");
        EXPECT_EQ(Names_Standard_Output(c.name), c.output) << (c.name ? c.name : "null");
    }
}

class StandardStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Colour, and alpha of every kind, so that each format's own choices show in its bytes.
        Bytes pixels;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x) {
                const unsigned char alpha = static_cast<unsigned char>(x == 0 ? 0 : x < 6 ? 255 : 40 * y);
                for (int c = 0; c < 3; ++c) pixels.push_back(static_cast<unsigned char>((x * 19 + y * 7 + c * 50) * alpha / 255));
                pixels.push_back(alpha);
            }
        TargaImage* picture = Make_Image(13, 9, pixels);
        std::string said;
        ASSERT_TRUE(Save_Saying(picture, dir_.path + "/in.tga", &said)) << said;
        delete picture;
    }
    // Runs the script in s.pix with standard input read from `input`.
    RunResult Run_Script(const std::string& script, const std::string& input = "") {
        Write_File(dir_.path + "/s.pix", script);
        Write_File(dir_.path + "/stdin", input);
        const std::string path = dir_.path + "/stdin";
        return Run_Pixmill({"-headless", "s.pix"}, dir_.path,
                           [path]() { return std::freopen(path.c_str(), "r", stdin) != nullptr; });
    }
    std::string File(const std::string& name) { return Read_File(dir_.path + "/" + name); }

    Temp_Dir dir_;
};

TEST_F(StandardStreamsTest, SaveWritesTheFormatItsExtensionNamesAndLoadReadsItBack) {
    // "-" and "-.tga" write TGA as a name without a known extension does.
    for (const char* extension : {".png", ".jpg", ".jpeg", ".webp", ".tif", ".tiff", ".gif", ".bmp", ".pnm", ".ppm",
                                  ".pam", ".tga", ".PNG", ""}) {
        const std::string file = std::string("f") + extension;
        const RunResult saved = Run_Script("load in.tga\nsave " + file + "\nsave -" + extension + "\n");
        EXPECT_EQ(saved.status, 0) << extension << saved.err;
        EXPECT_EQ(saved.err, "") << extension;
        ASSERT_FALSE(File(file).empty()) << extension;
        EXPECT_TRUE(saved.out == File(file)) << extension << ": standard output differs from the file";

        // Read back from standard input, it is the picture the file gives.
        const RunResult from_file = Run_Script("load " + file + "\nsave -.tga\n");
        const RunResult from_input = Run_Script("load -\nsave -.tga\n", saved.out);
        EXPECT_EQ(from_input.status, 0) << extension << from_input.err;
        EXPECT_FALSE(from_file.out.empty()) << extension;
        EXPECT_TRUE(from_input.out == from_file.out) << extension << ": the picture read from standard input differs";
    }
}

TEST_F(StandardStreamsTest, MessagesStayOutOfThePicture) {
    const RunResult png = Run_Script("load in.tga\nsave f.png\n");
    ASSERT_EQ(png.status, 0);
    struct Case {
        std::string script;
        int status;
        std::string out;  // "=" for the PNG file's bytes
        std::string err;
    } cases[] = {
        // Before the picture, messages go where they always have.
        {"load in.tga\nbogus\nsave -.png\n", 1, "Unable to parse command:  bogus\n  at s.pix line 2\n", ""},
        // After it, to standard error: the picture is all standard output holds.
        {"load in.tga\nsave -.png\nbogus\n", 1, "=", "Unable to parse command:  bogus\n  at s.pix line 3\n"},
        // A save that fails writes nothing there; its own message goes to standard error, whether
        // the encoder failed or the format was refused before.
        {"load in.tga\nsave -.pgm\n", 1, "", "PNM Save Error: "},
        {"load in.tga\nsave -.heic\n", 1, "", "HEIF Save Error: "},
    };
    for (const Case& c : cases) {
        const RunResult result = Run_Script(c.script);
        EXPECT_EQ(result.status, c.status) << c.script;
        EXPECT_TRUE(result.out == (c.out == "=" ? File("f.png") : c.out)) << c.script << result.out.substr(0, 80);
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err) << c.script;
        if (c.err.empty()) {
            EXPECT_EQ(result.err, "") << c.script;
        }
    }
}

TEST_F(StandardStreamsTest, StandardInputHoldsOnePicture) {
    const std::string png = Run_Script("load in.tga\nsave -.png\n").out;
    struct Case {
        std::string script;
        std::string input;
        std::string out;
    } cases[] = {
        {"load -\n", "", "Standard input is empty: no picture to load.\nUnable to load image:  -\n  at s.pix line 1\n"},
        {"load -\nload -\n", png,
         "Standard input has been read already: it holds one picture.\nUnable to load image:  -\n  at s.pix line 2\n"},
        // A second picture from standard input: the first from a file, the second piped in.
        {"load in.tga\ncomp-over -\n", png, ""},
        {"load -\ncomp-over -\n", png,
         "Standard input has been read already: it holds one picture.\nUnable to load image:  -\n  at s.pix line 2\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = Run_Script(c.script, c.input);
        EXPECT_EQ(result.out, c.out) << c.script;
        EXPECT_EQ(result.status, c.out.empty() ? 0 : 1) << c.script;
    }

    // A script read from standard input leaves no picture there.
    Write_File(dir_.path + "/stdin", "load -\n");
    const std::string path = dir_.path + "/stdin";
    const RunResult piped = Run_Pixmill({"-headless", "-"}, dir_.path,
                                        [path]() { return std::freopen(path.c_str(), "r", stdin) != nullptr; });
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.out,
              "Standard input holds the script: it cannot hold a picture too.\nUnable to load image:  -\n  at - line 1\n");
}

// A terminal holds no picture, and a picture's bytes would garble it: both are refused.
TEST_F(StandardStreamsTest, ATerminalIsRefused) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    struct Case {
        std::string script;
        int stream;  // the one the terminal stands in for
        std::string said;
    } cases[] = {
        {"load -\n", STDIN_FILENO,
         "Standard input is a terminal: pipe a picture in to load it from there.\nUnable to load image:  -\n  at "
         "s.pix line 1\n"},
        {"load in.tga\nsave -.png\n", STDOUT_FILENO,
         "Standard output is a terminal: send it to a file or a pipe to save a picture there.\n  at s.pix line 2\n"},
    };
    for (const Case& c : cases) {
        Write_File(dir_.path + "/s.pix", c.script);
        const RunResult result = Run_Pixmill({"-headless", "s.pix"}, dir_.path, [&]() {
            const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
            return slave >= 0 && dup2(slave, c.stream) == c.stream;
        });
        EXPECT_EQ(result.status, 1) << c.script;
        EXPECT_EQ(result.err, "") << c.script;
        std::string said = result.out;
        if (c.stream == STDOUT_FILENO) {
            // What the program wrote to the terminal, its line ends as the terminal turns them.
            char bytes[4096];
            pollfd ready = {master, POLLIN, 0};
            while (poll(&ready, 1, 1000) == 1) {
                const ssize_t got = read(master, bytes, sizeof bytes);
                if (got <= 0) break;
                said.append(bytes, static_cast<size_t>(got));
            }
            said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
        }
        EXPECT_EQ(said, c.said) << c.script;
    }
    close(master);
    EXPECT_NE(access((dir_.path + "/-.png").c_str(), F_OK), 0);
}

// A batch loads and saves many pictures, each with its file: "-" is none of them.
TEST_F(StandardStreamsTest, ABatchRefusesTheStreams) {
    Write_File(dir_.path + "/half.pix", "half\n");
    Write_File(dir_.path + "/out.pix", "half\nsave -.png\n");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"-batch", "half.pix", "-out", "b-%s.png", "-"},
         "-: A batch loads its pictures from files: - (standard input) is none.\n"},
        {{"-batch", "out.pix", "-out", "b-%s.png", "in.tga"},
         "in.tga: A batch saves its pictures to files: - (standard output) is none.\n"},
        {{"-batch", "half.pix", "-out", "-.png", "in.tga"},
         "in.tga: A batch saves its pictures to files: - (standard output) is none.\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = Run_Pixmill(c.args, dir_.path);
        EXPECT_EQ(result.status, 1) << c.args.back();
        EXPECT_EQ(result.out.substr(0, c.line.size()), c.line) << result.out;
        EXPECT_NE(result.err.find("1 failed"), std::string::npos) << result.err;
        EXPECT_EQ(Files_In(dir_.path).size(), 3u) << "nothing written";
    }
}

}  // namespace
