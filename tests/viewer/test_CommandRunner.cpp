// The window's command thread without a display: a command runs on a thread of its own with
// its lines going to the sink there; the picture given to it stays as it was, and Finish hands
// over a new picture only when the command made one that was not cancelled.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/TargaImage.h"
#include "support/TestSupport.h"
#include "app/Commands.h"
#include "viewer/CommandRunner.h"

namespace {

// Lines a sink heard, and whether all came on a thread other than the test's.
struct Heard {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool elsewhere = true;
};

Message_Sink Sink_Into(Heard& heard) {
    const std::thread::id test_thread = std::this_thread::get_id();
    return [&heard, test_thread](Message_Kind, const std::string& text) {
        const std::lock_guard<std::mutex> hold(heard.mutex);
        heard.lines.push_back(text);
        if (std::this_thread::get_id() == test_thread) heard.elsewhere = false;
    };
}

class CommandRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pixmill-runner-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        Bytes pixels;
        for (int i = 0; i < 6 * 4; ++i)
            pixels.insert(pixels.end(), {static_cast<unsigned char>(10 * i), static_cast<unsigned char>(200 - 5 * i), 77, 255});
        picture_.reset(Make_Image(6, 4, pixels));
        before_ = Pixels_Of(*picture_);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string dir_;
    std::unique_ptr<TargaImage> picture_;
    Bytes before_;
};

TEST_F(CommandRunnerTest, AChangeComesAsANewPictureAndLeavesTheShownOneAlone) {
    CommandRunner runner;
    Heard heard;
    std::unique_ptr<TargaImage> expected(Make_Image(6, 4, before_));
    ASSERT_TRUE(expected->To_Grayscale());

    ASSERT_TRUE(runner.Start(Parse_Command_Line("gray"), picture_.get(), Sink_Into(heard), nullptr));
    std::unique_ptr<TargaImage> changed;
    EXPECT_TRUE(runner.Finish(changed));
    ASSERT_NE(changed, nullptr);
    EXPECT_FALSE(changed->Borrows_Pixels());
    EXPECT_EQ(Pixels_Of(*changed), Pixels_Of(*expected));
    EXPECT_EQ(Pixels_Of(*picture_), before_);
    EXPECT_FALSE(runner.Busy());
}

// Commands that make no new picture: a save, a misspelt keyword, a failed load.  Their lines
// go to the sink on the command thread.
TEST_F(CommandRunnerTest, NoNewPictureWhereNothingChanged) {
    struct Case {
        std::string line;
        bool succeeds;
        std::string last_line;  // empty: says nothing
    };
    const std::string saved = dir_ + "/out.tga", missing = dir_ + "/missing.tga";
    const Case cases[] = {
        {"save " + saved, true, ""},
        {"bogus", false, "Unable to parse command:  bogus"},
        {"load " + missing, false, "Unable to load image:  " + missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CommandRunner runner;
        Heard heard;
        bool ended = false;
        ASSERT_TRUE(runner.Start(Parse_Command_Line(c.line), picture_.get(), Sink_Into(heard), [&ended]() { ended = true; }));
        std::unique_ptr<TargaImage> changed(Make_Image(1, 1));
        EXPECT_EQ(runner.Finish(changed), c.succeeds);
        EXPECT_TRUE(ended);
        EXPECT_EQ(changed, nullptr);
        EXPECT_EQ(heard.lines.empty() ? std::string() : heard.lines.back(), c.last_line);
        EXPECT_TRUE(heard.elsewhere);
        EXPECT_EQ(Pixels_Of(*picture_), before_);
    }
    struct stat info;
    EXPECT_EQ(stat(saved.c_str(), &info), 0);
}

// A load from a named pipe waits for the test; a second command is refused meanwhile, and the
// cancelled load says so and hands over nothing.
TEST_F(CommandRunnerTest, ACancelledCommandHandsOverNothing) {
    const std::string pipe_path = dir_ + "/slow.tga";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    CommandRunner runner;
    Heard heard;
    ASSERT_TRUE(runner.Start(Parse_Command_Line("load " + pipe_path), picture_.get(), Sink_Into(heard), nullptr));
    EXPECT_TRUE(runner.Busy());
    EXPECT_FALSE(runner.Start(Parse_Command_Line("gray"), picture_.get(), Sink_Into(heard), nullptr));
    // Opening waits until the load has opened the pipe, so the cancel reaches a running load.
    const int pipe_fd = open(pipe_path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(pipe_fd, 0);
    runner.Cancel();
    std::unique_ptr<TargaImage> other(Make_Image(6, 4));
    const std::string other_path = dir_ + "/other.tga";
    ASSERT_TRUE(other->Save_Image(const_cast<char*>(other_path.c_str())));
    const std::string file = Read_File(other_path);
    EXPECT_EQ(write(pipe_fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(pipe_fd);

    std::unique_ptr<TargaImage> changed;
    EXPECT_FALSE(runner.Finish(changed));
    EXPECT_EQ(changed, nullptr);
    EXPECT_EQ(heard.lines, std::vector<std::string>{"Cancelled."});
    EXPECT_EQ(Pixels_Of(*picture_), before_);
}

}  // namespace
