// The headless run's progress line and Ctrl+C, on the built program: a command that runs longer
// than a second shows a bar on standard error when that is a terminal (a pseudo-terminal here)
// and erases it at the end; on a pipe nothing is written; SIGINT or SIGTERM during a save keeps
// the old file whole, leaves no temporary file and ends the run with status 128 + the signal.  The long command is
// a load from a named pipe, which lasts until the test writes the picture into it.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/TargaImage.h"
#include "support/TestSupport.h"

namespace {

const int c_waitMs = 20000;

long long Now_Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The program run headless on one script in `dir`, its standard error on `err_fd`, its
// standard output in dir/stdout.
pid_t Start_Headless(const std::string& dir, const std::string& script, int err_fd) {
    const pid_t child = fork();
    if (child != 0) return child;
    const int out = open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    Exec_Pixmill({"-headless", script});
}

// What can be read from fd within ms milliseconds (until it ends or nothing more comes).
std::string Read_For(int fd, int ms) {
    std::string text;
    const long long deadline = Now_Ms() + ms;
    for (;;) {
        const long long left = deadline - Now_Ms();
        if (left <= 0) return text;
        pollfd poller{fd, POLLIN, 0};
        if (poll(&poller, 1, static_cast<int>(left)) <= 0) return text;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return text;
        text.append(buffer, static_cast<size_t>(got));
    }
}

int Wait_Status(pid_t child) {
    int status = 0;
    const long long deadline = Now_Ms() + c_waitMs;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Now_Ms() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An uncompressed 32-bit TGA file of one colour, top row first, without an ID field.
std::string Picture_File(int width, int height) {
    std::string file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int side : {width, height}) {
        file += static_cast<char>(side & 255);
        file += static_cast<char>(side >> 8);
    }
    file += static_cast<char>(32);
    file += static_cast<char>(0x28);
    for (int i = 0; i < width * height; ++i) file += std::string{30, 20, 10, static_cast<char>(255)};
    return file;
}

class HeadlessProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = Make_Temp_Dir();
        ASSERT_EQ(mkfifo((dir_ + "/slow.tga").c_str(), 0600), 0);
        Write_File(dir_ + "/script.pix", "load slow.tga\ngray\n");
    }
    void TearDown() override { Remove_Tree(dir_); }

    // Feeds the named pipe once `ms` milliseconds have passed.
    void Feed_Pipe_After(int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        const int fd = open((dir_ + "/slow.tga").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string picture = Picture_File(64, 32);
        EXPECT_EQ(write(fd, picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
        close(fd);
    }

    std::string dir_;
};

TEST_F(HeadlessProgressTest, ABarOnATerminalForACommandOfMoreThanASecondErasedAtItsEnd) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    const pid_t child = Start_Headless(dir_, "script.pix", terminal);
    close(terminal);
    // Nothing in the first second.
    const std::string early = Read_For(master, 700);
    EXPECT_EQ(early, "");
    const std::string shown = Read_For(master, 1200);
    EXPECT_NE(shown.find("\r[....."), std::string::npos) << shown;
    EXPECT_NE(shown.find("] 0%"), std::string::npos) << shown;
    Feed_Pipe_After(0);
    EXPECT_EQ(Wait_Status(child), 0);
    const std::string rest = Read_For(master, 300);
    const std::string all = early + shown + rest;
    const std::string erase = "\r\033[K";
    ASSERT_GE(all.size(), erase.size());
    EXPECT_EQ(all.substr(all.size() - erase.size()), erase) << "the bar was not erased";
    EXPECT_EQ(Read_File(dir_ + "/stdout"), "");
    close(master);
}

TEST_F(HeadlessProgressTest, NothingOnAPipe) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = Start_Headless(dir_, "script.pix", pipe_fds[1]);
    close(pipe_fds[1]);
    Feed_Pipe_After(1600);
    EXPECT_EQ(Wait_Status(child), 0);
    EXPECT_EQ(Read_For(pipe_fds[0], 300), "");
    close(pipe_fds[0]);
    EXPECT_EQ(Read_File(dir_ + "/stdout"), "");
}

// A save of a picture of noise as PNG takes long enough to be interrupted once its temporary
// file appears: by Ctrl+C, or by SIGTERM as a scheduler sends it.
TEST_F(HeadlessProgressTest, InterruptedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const int side = 4096;
    Bytes pixels(static_cast<size_t>(side) * side * 4);
    uint32_t state = 1;
    for (size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        pixels[i] = (i & 3) == 3 ? 255 : static_cast<unsigned char>(state >> 24);
    }
    std::unique_ptr<TargaImage> noise(Make_Image(side, side, pixels));
    std::string big = dir_ + "/big.tga";
    ASSERT_TRUE(noise->Save_Image(&big[0]));
    noise.reset();
    Write_File(dir_ + "/save.pix", "load big.tga\nsave out.png\ngray\n");
    for (const int signal_number : {SIGINT, SIGTERM}) {
        Write_File(dir_ + "/out.png", "the old file");
        int null_fd = open("/dev/null", O_WRONLY);
        const pid_t child = Start_Headless(dir_, "save.pix", null_fd);
        close(null_fd);
        bool interrupted = false;
        const long long deadline = Now_Ms() + c_waitMs;
        while (!interrupted && Now_Ms() < deadline) {
            DIR* listing = opendir(dir_.c_str());
            ASSERT_NE(listing, nullptr);
            while (dirent* entry = readdir(listing))
                if (std::string(entry->d_name).rfind(".out.png.tmp", 0) == 0) interrupted = true;
            closedir(listing);
            if (interrupted)
                kill(child, signal_number);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(interrupted) << "the save's temporary file never appeared";
        EXPECT_EQ(Wait_Status(child), 128 + signal_number);
        EXPECT_EQ(Read_File(dir_ + "/out.png"), "the old file") << signal_number;
        DIR* listing = opendir(dir_.c_str());
        ASSERT_NE(listing, nullptr);
        while (dirent* entry = readdir(listing))
            EXPECT_EQ(std::string(entry->d_name).find(".tmp"), std::string::npos) << signal_number;
        closedir(listing);
        EXPECT_EQ(Read_File(dir_ + "/stdout"), "Cancelled.\n") << signal_number;
    }
}

}  // namespace
