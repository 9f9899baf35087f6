// Drives the real viewer window in a private X server: types commands into its box with
// xdotool and checks from outside the window's size, its pixels (xwd screenshots) and the
// program's output.  Every wait is bounded; every process started here is stopped by its pid.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Commands.h"
#include "image/TargaImage.h"
#include "support/CursorWatch.h"
#include "support/StatusLineShot.h"
#include "support/TestSupport.h"
#include "support/TgaBytes.h"
#include "viewer/StatusLine.h"

#ifdef PIXMILL_BINARY

namespace {

const int c_waitMs = 10000;  // the longest wait for any one thing to happen
const int c_buttonPane = 50;  // the command band above the picture
const int c_toolMs = 5000;   // the longest run of one X tool
const int c_pollMs = 20;
const char* const c_title = "Quillon Pixmill";
const char* const c_screen = "1024x768x24";       // the screen of most tests: every picture fits
const char* const c_largeScreen = "1280x1024x24";  // the screen of the scrolling tests

long long Now_Ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Sleep_Ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int Ms_Until(long long deadline) {
    return static_cast<int>(std::max(0LL, deadline - Now_Ms()));
}

// ---------------------------------------------------------------------------------------------
// Processes

struct Launch {
    std::vector<std::string> argv;
    std::string display;    // DISPLAY for the child; empty leaves it unset
    std::string directory;  // working directory; empty keeps the test's
    int stdout_fd = -1;     // becomes the child's standard output; -1 means /dev/null
    int stderr_fd = -1;     // likewise for standard error
    int inherited_fd = -1;  // one more descriptor kept open across exec
    std::vector<std::pair<std::string, std::string>> environment;  // more variables to set
};

// Forks and executes; the child dies with the test process, so even a test killed from
// outside leaves nothing running.  Exit status 127 means the program could not be executed.
pid_t Start_Process(const Launch& launch) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(launch.stdout_fd >= 0 ? launch.stdout_fd : null_fd, 1);
    dup2(launch.stderr_fd >= 0 ? launch.stderr_fd : null_fd, 2);
    if (launch.inherited_fd >= 0) fcntl(launch.inherited_fd, F_SETFD, 0);
    if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(127);
    if (launch.display.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", launch.display.c_str(), 1);
    unsetenv("FLTK_SCHEME");  // the toolkit's plain look, whatever the caller's setting
    for (const auto& variable : launch.environment)
        setenv(variable.first.c_str(), variable.second.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& word : launch.argv) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

const int c_stillRunning = -2;

// Waits up to ms for the process to end: its exit status, -1 after a signal, or
// c_stillRunning.
int Wait_For_Exit(pid_t pid, int ms) {
    const long long deadline = Now_Ms() + ms;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        if (Now_Ms() >= deadline) return c_stillRunning;
        Sleep_Ms(5);
    }
}

void Kill_And_Reap(pid_t pid) {
    kill(pid, SIGKILL);
    Wait_For_Exit(pid, c_waitMs);
}

// A long-running child (the X server, the viewer), stopped by its pid when the object goes.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { Stop(); }

    void Start(const Launch& launch) { pid_ = Start_Process(launch); }

    // Waits up to ms for the process to end by itself; as Wait_For_Exit.
    int Wait(int ms) {
        if (pid_ <= 0) return -1;
        const int status = Wait_For_Exit(pid_, ms);
        if (status != c_stillRunning) pid_ = -1;
        return status;
    }

    // Asks the process to end, and kills it if it has not ended within a second.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (Wait_For_Exit(pid_, 1000) == c_stillRunning) Kill_And_Reap(pid_);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

struct ToolResult {
    int status = -1;  // exit status; -1 after a signal or a timeout; 127 when not installed
    std::string out;
    std::string err;
};

// Reads both pipes to their end or until the deadline; false on timeout.
bool Drain(int out_fd, int err_fd, long long deadline, ToolResult& result) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, Ms_Until(deadline)) <= 0) return false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    return true;
}

// Runs a short-lived X tool on the display and collects its output; killed after c_toolMs.
ToolResult Run_Tool(const std::vector<std::string>& argv, const std::string& display) {
    ToolResult result;
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    Launch launch;
    launch.argv = argv;
    launch.display = display;
    launch.stdout_fd = out_pipe[1];
    launch.stderr_fd = err_pipe[1];
    const pid_t pid = Start_Process(launch);
    close(out_pipe[1]);
    close(err_pipe[1]);
    const long long deadline = Now_Ms() + c_toolMs;
    const bool drained = pid > 0 && Drain(out_pipe[0], err_pipe[0], deadline, result);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (pid <= 0) return result;
    result.status = drained ? Wait_For_Exit(pid, Ms_Until(deadline)) : c_stillRunning;
    if (result.status == c_stillRunning) {
        Kill_And_Reap(pid);
        result.status = -1;
        result.err += "(timed out)";
    }
    return result;
}

// Starts Xvfb on a display number it finds free and returns the display's name, or an
// empty name and the reason.  "-noreset" keeps the server from resetting when its last
// client leaves: a probe that disconnects while the viewer connects would otherwise have the
// viewer's connection refused.
std::string Start_X_Server(Process& server, const std::string& screen,
                           const std::string& log_path, std::string& why) {
    int number_pipe[2];
    if (pipe2(number_pipe, O_CLOEXEC) != 0) {
        why = "no pipe";
        return "";
    }
    const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Launch launch;
    launch.argv = {"Xvfb", "-displayfd", std::to_string(number_pipe[1]), "-screen", "0",
                   screen, "-nolisten", "tcp", "-noreset"};
    launch.stderr_fd = log_fd;
    launch.inherited_fd = number_pipe[1];
    server.Start(launch);
    close(number_pipe[1]);
    if (log_fd >= 0) close(log_fd);

    // Xvfb writes the display number and a line feed once it accepts connections.
    std::string number;
    const long long deadline = Now_Ms() + c_waitMs;
    pollfd fd = {number_pipe[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&fd, 1, Ms_Until(deadline)) > 0) {
        char buffer[32];
        const ssize_t got = read(number_pipe[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(number_pipe[0]);
    if (number.find('\n') != std::string::npos) return ":" + number.substr(0, number.find('\n'));

    const int status = server.Wait(1000);
    if (status == 127)
        why = "Xvfb is not installed (scripts/install-deps installs it)";
    else
        why = "Xvfb did not start within the time limit; its log:\n" + Read_File(log_path);
    return "";
}

// ---------------------------------------------------------------------------------------------
// Pictures and screenshots

struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

std::string Describe(const Rgb& c) {
    std::ostringstream text;
    text << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
    return text.str();
}

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

uint32_t Big_Endian_32(const std::string& data, size_t at) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

int Lowest_Bit(uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Reads an xwd dump of a true-colour window (header of big-endian 32-bit fields, a colour
// table, then rows of 24- or 32-bit pixels in the byte order the header names).
bool Parse_Xwd(const std::string& data, Screenshot& shot, std::string& why) {
    const size_t c_headerFields = 25, c_colourEntryBytes = 12;
    if (data.size() < c_headerFields * 4) {
        why = "xwd output too short";
        return false;
    }
    auto field = [&](int index) { return Big_Endian_32(data, static_cast<size_t>(index) * 4); };
    const uint32_t header_size = field(0), version = field(1), format = field(2);
    const uint32_t width = field(4), height = field(5), byte_order = field(7);
    const uint32_t bits_per_pixel = field(11), bytes_per_line = field(12);
    const uint32_t masks[3] = {field(14), field(15), field(16)};
    const uint32_t colour_count = field(19);
    const size_t start = header_size + static_cast<size_t>(colour_count) * c_colourEntryBytes;
    if (version != 7 || format != 2 || (bits_per_pixel != 24 && bits_per_pixel != 32) ||
        width == 0 || width > 8192 || height == 0 || height > 8192 ||
        data.size() < start + static_cast<size_t>(bytes_per_line) * height ||
        bytes_per_line < width * (bits_per_pixel / 8)) {
        why = "unexpected xwd format";
        return false;
    }
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.pixels.assign(static_cast<size_t>(width) * height, Rgb{0, 0, 0});
    const unsigned bytes = bits_per_pixel / 8;
    const unsigned char* rows = reinterpret_cast<const unsigned char*>(data.data()) + start;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = rows + static_cast<size_t>(y) * bytes_per_line + x * bytes;
            uint32_t value = 0;
            for (unsigned i = 0; i < bytes; ++i) {
                const unsigned byte_index = byte_order == 0 ? bytes - 1 - i : i;  // 0: LSB first
                value = value << 8 | p[byte_index];
            }
            unsigned char channel[3];
            for (int c = 0; c < 3; ++c)
                channel[c] = static_cast<unsigned char>((value & masks[c]) >> Lowest_Bit(masks[c]));
            shot.pixels[static_cast<size_t>(y) * width + x] =
                Rgb{channel[0], channel[1], channel[2]};
        }
    }
    return true;
}

// A test picture: its TGA file and the colours the viewer must show, row 0 the top row.
struct Picture {
    int width = 0;
    int height = 0;
    std::string tga;
    std::vector<Rgb> shown;
    Rgb Shown(int x, int y) const { return shown[static_cast<size_t>(y) * width + x]; }
};

// The opaque colours of the small pictures: they change with x and y, so that a shift by one
// pixel shows; none is the window's grey.
Rgb Graded_Colour(int x, int y) {
    return {static_cast<unsigned char>(3 * x), static_cast<unsigned char>(5 * y), 160};
}

// The opaque colours of the large pictures (up to 4096 pixels a side): every pixel's colour
// names its place, so a view scrolled to a wrong place cannot pass.
Rgb Coordinate_Colour(int x, int y) {
    return {static_cast<unsigned char>(x & 0xFF), static_cast<unsigned char>(y & 0xFF),
            static_cast<unsigned char>((x >> 8) << 4 | (y >> 8))};
}

// A picture of opaque colours with scattered fully transparent pixels (stored white, shown
// black) and half transparent ones (shown in straight colour: stored 200, 100, 50 at alpha
// 128 is kept premultiplied as 100, 50, 25 and shown as floor(p * (255 / 128)) = 199, 99, 49).
Picture Make_Picture(int width, int height, Rgb (*opaque)(int, int) = Graded_Colour) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    Bytes stored;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((x * y) % 13 == 5) {
                stored.insert(stored.end(), {255, 255, 255, 0});
                picture.shown.push_back({0, 0, 0});
            } else if ((x + 2 * y) % 17 == 3) {
                stored.insert(stored.end(), {200, 100, 50, 128});
                picture.shown.push_back({199, 99, 49});
            } else {
                const Rgb c = opaque(x, y);
                stored.insert(stored.end(), {c.r, c.g, c.b, 255});
                picture.shown.push_back(c);
            }
        }
    }
    picture.tga = Tga_Of(width, height, stored);
    return picture;
}

// The colours the viewer must show for an image: its straight colour.
Picture Picture_Of(TargaImage& image) {
    Picture picture;
    picture.width = image.width;
    picture.height = image.height;
    unsigned char* rgb = image.To_RGB();
    if (rgb == nullptr) return picture;
    for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i)
        picture.shown.push_back({rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]});
    delete[] rgb;
    return picture;
}

// A rectangle of the window that shows the picture's pixels from (scroll_x, scroll_y) on,
// each picture pixel as a square block of `block` x `block` screen pixels (zoomed in).
struct View {
    int left, top, width, height;
    int scroll_x = 0, scroll_y = 0;
    int block = 1;
};

// The picture as the view shows it zoomed out to 1/2^level: each pixel the average of the
// shown colours of the up to 2^level x 2^level pixels it stands for, rounded to the nearest
// with halves up.
Picture Reduced_Picture(const Picture& picture, int level) {
    const int side = 1 << level;
    Picture reduced;
    reduced.width = (picture.width + side - 1) / side;
    reduced.height = (picture.height + side - 1) / side;
    for (int y = 0; y < reduced.height; ++y) {
        for (int x = 0; x < reduced.width; ++x) {
            unsigned r = 0, g = 0, b = 0, count = 0;
            for (int py = y * side; py < std::min((y + 1) * side, picture.height); ++py)
                for (int px = x * side; px < std::min((x + 1) * side, picture.width); ++px, ++count) {
                    const Rgb c = picture.Shown(px, py);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                }
            auto average = [count](unsigned sum) { return static_cast<unsigned char>((sum + count / 2) / count); };
            reduced.shown.push_back({average(r), average(g), average(b)});
        }
    }
    return reduced;
}

// "" when the screenshot shows the part of the picture that the view names; otherwise what
// differs.
std::string Compare_View(const Screenshot& shot, const Picture& picture, const View& view) {
    if (shot.width < view.left + view.width || shot.height < view.top + view.height)
        return "window " + std::to_string(shot.width) + "x" + std::to_string(shot.height) +
               " too small for the view";
    if (view.scroll_x + view.width > picture.width * view.block ||
        view.scroll_y + view.height > picture.height * view.block)
        return "the view reaches past the picture";
    long long wrong = 0;
    std::string first;
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            const Rgb seen = shot.At(view.left + x, view.top + y);
            const Rgb wanted =
                picture.Shown((view.scroll_x + x) / view.block, (view.scroll_y + y) / view.block);
            if (seen == wanted) continue;
            if (wrong++ == 0)
                first = "first at window (" + std::to_string(view.left + x) + ", " +
                        std::to_string(view.top + y) + "): " + Describe(seen) + " instead of " +
                        Describe(wanted);
        }
    }
    if (wrong == 0) return "";
    return std::to_string(wrong) + " of " + std::to_string(view.width * view.height) +
           " pixels differ; " + first;
}

// "" when the screenshot shows the whole picture with its top-left corner at (left, top);
// otherwise what differs.
std::string Compare_Picture(const Screenshot& shot, const Picture& picture, int left, int top) {
    return Compare_View(shot, picture, View{left, top, picture.width, picture.height});
}

bool Is_Dark(const Rgb& c) { return c.r + c.g + c.b < 3 * 100; }
bool Is_White(const Rgb& c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// "" when the input box stands at x 130 to 330 on row 25: its frame starts at x 130, its
// white field lies within the two-pixel frame, and the window's grey shows on either side.
std::string Check_Command_Box(const Screenshot& shot) {
    if (shot.width < 340 || shot.height < 40) return "window too small";
    const int row = 25;
    const Rgb grey = shot.At(0, row);
    int white_left = shot.width, white_right = -1;
    for (int x = 0; x < shot.width; ++x) {
        if (!Is_White(shot.At(x, row))) continue;
        white_left = std::min(white_left, x);
        white_right = std::max(white_right, x);
    }
    if (std::abs(white_left - 132) > 2 || std::abs(white_right - 327) > 2)
        return "white field spans x " + std::to_string(white_left) + " to " +
               std::to_string(white_right);
    if (shot.At(129, row) != grey || shot.At(130, row) == grey || shot.At(330, row) != grey)
        return "the frame does not span x 130 to 330";
    return "";
}

struct Size {
    int width = 0;
    int height = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

std::string Describe(const Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Reads a number that follows a label such as "Width:" in xwininfo's output.
bool Find_Field(const std::string& text, const std::string& label, std::string& value) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return false;
    std::istringstream rest(text.substr(at + label.size()));
    return static_cast<bool>(rest >> value);
}

// ---------------------------------------------------------------------------------------------
// The viewer under test

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = Make_Temp_Dir(); }

    void TearDown() override {
        viewer_.Stop();
        server_.Stop();
        Remove_Tree(dir_);
    }

    // Starts a fresh X server and the viewer with the given words after the program's name,
    // waits for its window and clicks into the command box.
    // A work area ("x, y, width, height") is announced on the root window as a desktop's
    // panels would; without one the work area is the whole screen.
    void Open(const std::vector<std::string>& words = {}, const std::string& screen = c_screen,
              const std::string& work_area = "") {
        std::string why;
        display_ = Start_X_Server(server_, screen, dir_ + "/xvfb.log", why);
        ASSERT_FALSE(display_.empty()) << why;
        if (!work_area.empty()) {
            const ToolResult set = Tool({"xprop", "-root", "-format", "_NET_WORKAREA", "32c",
                                         "-set", "_NET_WORKAREA", work_area});
            ASSERT_EQ(set.status, 0) << "xprop (from x11-utils): " << set.err;
        }

        const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        const int out_fd = open((dir_ + "/stdout").c_str(), flags, 0644);
        const int err_fd = open((dir_ + "/stderr").c_str(), flags, 0644);
        ASSERT_GE(out_fd, 0);
        ASSERT_GE(err_fd, 0);
        Launch launch;
        launch.argv = {PIXMILL_BINARY};
        launch.argv.insert(launch.argv.end(), words.begin(), words.end());
        launch.display = display_;
        launch.directory = dir_;
        launch.stdout_fd = out_fd;
        launch.stderr_fd = err_fd;
        // In a sanitizer build the leak check at exit must find nothing of the program's own
        // (the viewer deletes the image); the font library keeps a cache it never frees.
        Write_File(dir_ + "/leaks.supp", "leak:libfontconfig.so\n");
        launch.environment = {
            {"LSAN_OPTIONS", "suppressions=" + dir_ + "/leaks.supp:print_suppressions=0"}};
        viewer_.Start(launch);
        close(out_fd);
        close(err_fd);

        const long long deadline = Now_Ms() + c_waitMs;
        ToolResult found;
        for (;;) {
            found = Tool({"xwininfo", "-name", c_title});
            ASSERT_NE(found.status, 127) << "xwininfo is not installed (scripts/install-deps)";
            if (found.status == 0 && found.out.find("IsViewable") != std::string::npos) break;
            ASSERT_EQ(viewer_.Wait(0), c_stillRunning)
                << "pixmill ended before its window showed; stderr:\n"
                << Read_File(dir_ + "/stderr")
                << "X server log:\n" << Read_File(dir_ + "/xvfb.log");
            ASSERT_LT(Now_Ms(), deadline) << "no viewable window titled \"" << c_title << "\"\n"
                                          << found.out << found.err;
            Sleep_Ms(c_pollMs);
        }
        ASSERT_TRUE(Find_Field(found.out, "Window id:", window_)) << found.out;
        ASSERT_EQ(Wait_Until_Drawn(), "");
        const ToolResult click =
            Tool({"xdotool", "mousemove", "--window", window_, "230", "25", "click", "1"});
        ASSERT_NE(click.status, 127) << "xdotool is not installed (scripts/install-deps)";
        ASSERT_EQ(click.status, 0) << click.err;
    }

    ToolResult Tool(const std::vector<std::string>& argv) { return Run_Tool(argv, display_); }

    // A window is mapped before it is first drawn: waits for the command box's white field.
    std::string Wait_Until_Drawn() {
        return Wait_For_Screen([](const Screenshot& shot) {
            return shot.width > 230 && shot.height > 25 && Is_White(shot.At(230, 25))
                       ? std::string()
                       : std::string("the command box is not drawn");
        });
    }

    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "10"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        const ToolResult result = Tool(argv);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // Types the text where the keyboard is.
    void Type(const std::string& text) {
        const ToolResult typed = Tool({"xdotool", "type", "--delay", "10", "--", text});
        ASSERT_EQ(typed.status, 0) << typed.err;
    }

    // Replaces the text in the command box and presses Enter.
    void Enter(const std::string& line) {
        ASSERT_NO_FATAL_FAILURE(Keys({"End", "shift+Home", "BackSpace"}));
        if (!line.empty()) {
            const ToolResult typed = Tool({"xdotool", "type", "--delay", "10", "--", line});
            ASSERT_EQ(typed.status, 0) << typed.err;
        }
        ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    }

    // Writes the picture, loads it through the command box and waits for the window's size.
    void Load_Picture(const std::string& name, const Picture& picture, Size window) {
        Write_Picture(name, picture);
        ASSERT_NO_FATAL_FAILURE(Enter("load " + name));
        ASSERT_EQ(Describe(Wait_For_Size(window.width, window.height)), Describe(window));
    }

    // Loads a picture larger than the room the screen leaves (the work area), which opens
    // fitted, and brings it to 100 % with Ctrl+0 in a window of the given size; drags move the
    // view back to the picture's corner.
    void Load_At_Actual_Size(const std::string& name, const Picture& picture, Size window, Size room) {
        Write_Picture(name, picture);
        ASSERT_NO_FATAL_FAILURE(Enter("load " + name));
        ASSERT_EQ(Wait_For_Status({name + "  " + std::to_string(picture.width) + " x " +
                                       std::to_string(picture.height) + "  " + Fitted_Zoom_Text(picture, room),
                                   false}),
                  "");
        // Without a window manager the keys go to the window under the mouse, and the fitted
        // window may have shrunk from under it.
        ASSERT_NO_FATAL_FAILURE(Move_Mouse(230, 18));
        ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+0"}));
        ASSERT_EQ(Describe(Wait_For_Size(window.width, window.height)), Describe(window));
        const int left = std::max(0, (window.width - picture.width) / 2);  // a narrow view is centred
        for (int i = 0; i < 4; ++i)
            ASSERT_NO_FATAL_FAILURE(Drag(left + 1, c_buttonPane + 1, window.width - 20, window.height - 20));
    }

    // The zoom a picture larger than the room opens at: the largest power of two down from
    // 100 % at which it fits with the command band.
    static std::string Fitted_Zoom_Text(const Picture& picture, Size room) {
        const char* const texts[] = {"100%", "50%", "25%", "12.5%", "6.25%", "3.125%", "1.5625%"};
        int level = 0;
        while (level < 6 && ((picture.width + (1 << level) - 1) >> level > room.width ||
                             (picture.height + (1 << level) - 1) >> level > room.height - c_buttonPane))
            ++level;
        return texts[level];
    }

    // Two numbers of the window's xwininfo report, by their labels; false when either is missing.
    bool Window_Pair(const char* first_label, const char* second_label, int& first, int& second) {
        const ToolResult info = Tool({"xwininfo", "-id", window_});
        std::string a, b;
        if (info.status != 0 || !Find_Field(info.out, first_label, a) || !Find_Field(info.out, second_label, b))
            return false;
        first = std::atoi(a.c_str());
        second = std::atoi(b.c_str());
        return true;
    }

    Size Window_Size() {
        Size size;
        Window_Pair("Width:", "Height:", size.width, size.height);
        return size;
    }

    // The window's top-left corner on the screen.
    Point Window_Origin() {
        Point origin;
        Window_Pair("Absolute upper-left X:", "Absolute upper-left Y:", origin.x, origin.y);
        return origin;
    }

    Size Wait_For_Size(int width, int height) {
        const long long deadline = Now_Ms() + c_waitMs;
        Size size = Window_Size();
        while ((size.width != width || size.height != height) && Now_Ms() < deadline) {
            Sleep_Ms(c_pollMs);
            size = Window_Size();
        }
        return size;
    }

    bool Shoot(Screenshot& shot, std::string& why) {
        const ToolResult dump = Tool({"xwd", "-silent", "-id", window_});
        if (dump.status != 0) {
            why = "xwd failed: " + dump.err;
            return false;
        }
        return Parse_Xwd(dump.out, shot, why);
    }

    // Waits until a screenshot passes the check (which returns "" then); returns the last
    // complaint, "" on success.
    std::string Wait_For_Screen(const std::function<std::string(const Screenshot&)>& check) {
        const long long deadline = Now_Ms() + c_waitMs;
        std::string complaint;
        for (;;) {
            Screenshot shot;
            complaint.clear();
            if (Shoot(shot, complaint)) complaint = check(shot);
            if (complaint.empty() || Now_Ms() >= deadline) return complaint;
            Sleep_Ms(c_pollMs);
        }
    }

    std::string Wait_For_Picture(const Picture& picture, int left, int top) {
        return Wait_For_Screen([&](const Screenshot& shot) {
            return Compare_Picture(shot, picture, left, top);
        });
    }

    std::string Wait_For_View(const Picture& picture, const View& view) {
        return Wait_For_Screen(
            [&](const Screenshot& shot) { return Compare_View(shot, picture, view); });
    }

    // Presses a mouse button at one point of the window, moves to another and lets go.
    void Drag(int from_x, int from_y, int to_x, int to_y) {
        const ToolResult result = Tool(
            {"xdotool", "mousemove", "--window", window_, std::to_string(from_x),
             std::to_string(from_y), "mousedown", "1", "mousemove", "--window", window_,
             std::to_string(to_x), std::to_string(to_y), "mouseup", "1"});
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // Clicks a mouse button (4 and 5 are the wheel's notches up and down) at a point.
    void Click(int x, int y, int button = 1) {
        const ToolResult result =
            Tool({"xdotool", "mousemove", "--window", window_, std::to_string(x),
                  std::to_string(y), "click", std::to_string(button)});
        ASSERT_EQ(result.status, 0) << result.err;
    }

    void Move_Mouse(int x, int y) {
        const ToolResult result =
            Tool({"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // Waits until the status line, the rows under the command box, shows the text as the
    // window paints it; returns the last complaint, "" on success.
    std::string Wait_For_Status(const Status_Text& status) {
        std::vector<unsigned char> painted;
        int painted_width = 0;
        return Wait_For_Screen([&](const Screenshot& shot) -> std::string {
            if (shot.width != painted_width) {
                std::string why;
                if (!Paint_Status_Line(display_, shot.width, status, painted, why)) return why;
                painted_width = shot.width;
            }
            if (shot.height < c_statusTop + c_statusHeight) return "window too small";
            for (int y = 0; y < c_statusHeight; ++y)
                for (int x = 0; x < shot.width; ++x) {
                    const unsigned char* p = &painted[(static_cast<size_t>(y) * shot.width + x) * 3];
                    if (shot.At(x, c_statusTop + y) != Rgb{p[0], p[1], p[2]})
                        return "the status line does not read \"" + status.text + "\"" +
                               (status.error ? " (as an error)" : "") + ": first difference at (" +
                               std::to_string(x) + ", " + std::to_string(c_statusTop + y) + ")";
                }
            return "";
        });
    }

    // Opens the window, loads small.tga and makes it gray (a change not saved), and presses
    // Escape: the question before closing shows.
    void Ask_With_An_Unsaved_Change() {
    ASSERT_NO_FATAL_FAILURE(Open());
    Write_Picture("small.tga", Make_Picture(100, 40));
    ASSERT_NO_FATAL_FAILURE(Enter("load small.tga"));
    ASSERT_NO_FATAL_FAILURE(Enter("gray"));
    ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    ASSERT_TRUE(Wait_For_Question(true)) << "no question before closing";
    }

    // Whether the window that asks before closing is showing, waited for up to the limit.
    bool Wait_For_Question(bool showing) { return Wait_For_Window("Unsaved changes", showing); }

    // Whether a window of the given title is showing (or gone), waited for up to the limit.
    bool Wait_For_Window(const std::string& title, bool showing) {
        const long long deadline = Now_Ms() + c_waitMs;
        for (;;) {
            const ToolResult found = Tool({"xwininfo", "-name", title});
            const bool shown = found.status == 0 && found.out.find("IsViewable") != std::string::npos;
            if (shown == showing) return true;
            if (Now_Ms() >= deadline) return false;
            Sleep_Ms(c_pollMs);
        }
    }

    // Turns the mouse wheel with Ctrl held at a point: notches up (negative: down).
    void Ctrl_Wheel(int x, int y, int notches) {
        std::vector<std::string> argv = {"xdotool", "mousemove", "--window", window_, std::to_string(x),
                                         std::to_string(y), "keydown", "ctrl"};
        for (int i = 0; i < std::abs(notches); ++i) argv.insert(argv.end(), {"click", notches > 0 ? "4" : "5"});
        argv.insert(argv.end(), {"keyup", "ctrl"});
        const ToolResult result = Tool(argv);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    std::string Output() { return Read_File(dir_ + "/stdout"); }

    // Waits until standard output passes the check; returns what it read last.
    std::string Wait_For_Output_Where(const std::function<bool(const std::string&)>& check) {
        const long long deadline = Now_Ms() + c_waitMs;
        std::string output = Output();
        while (!check(output) && Now_Ms() < deadline) {
            Sleep_Ms(c_pollMs);
            output = Output();
        }
        return output;
    }

    std::string Wait_For_Output(const std::string& expected) {
        return Wait_For_Output_Where([&](const std::string& output) { return output == expected; });
    }

    void Write_Picture(const std::string& name, const Picture& picture) {
        Write_File(dir_ + "/" + name, picture.tga);
    }

    std::string dir_;
    std::string display_;
    std::string window_;
    Process server_;
    Process viewer_;
};

// The label box's text is centred on x 70 (box 10 to 130), the input box's white field on
// x 230 (box 130 to 330), both on y 18 (boxes 4 to 32, the status line's rows below them);
// below the band the window is empty: no box and no label "Image" of the viewer's own.
TEST_F(ViewerTest, OpensEmptyWithLabelAndCommandBox) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const Size size = Window_Size();
    EXPECT_EQ(Describe(size), "350x100");

    Screenshot shot;
    std::string why;
    ASSERT_TRUE(Shoot(shot, why)) << why;
    const Rgb background = shot.At(0, 99);
    for (int y = 41; y < 100; ++y)
        for (int x = 0; x < 350; ++x)
            ASSERT_EQ(shot.At(x, y), background) << "at (" << x << ", " << y << ")";

    int dark_left = 350, dark_right = -1, dark_top = 100, dark_bottom = -1;
    for (int y = 0; y < 41; ++y) {
        for (int x = 0; x < 130; ++x) {
            if (!Is_Dark(shot.At(x, y))) continue;
            dark_left = std::min(dark_left, x);
            dark_right = std::max(dark_right, x);
            dark_top = std::min(dark_top, y);
            dark_bottom = std::max(dark_bottom, y);
        }
    }
    ASSERT_GE(dark_right, 0) << "no label text";
    EXPECT_GE(dark_left, 10);
    EXPECT_NEAR((dark_left + dark_right) / 2.0, 70.0, 2.0);
    EXPECT_NEAR((dark_top + dark_bottom) / 2.0, 18.0, 3.0);

    EXPECT_EQ(Check_Command_Box(shot), "");

    EXPECT_EQ(Output(), "");
}

struct Placement {
    int width, height;                // the loaded picture
    int window_width, window_height;  // the window after the load
    int left;                         // the picture's left edge; its top is always 50
};

// Each load sizes the window to the picture (at least 350 x 100, picture height + 50) and
// draws it 50 below the top, centred when narrower than the window.
TEST_F(ViewerTest, ShowsEachLoadedImageAtItsPlaceAndSizesTheWindow) {
    const Placement placements[] = {
        {100, 40, 350, 100, 125},  // small: the window keeps its least size
        {400, 60, 400, 110, 0},    // wider and taller than the least size
        {101, 40, 350, 100, 124},  // odd width: the half pixel goes left; the window shrinks back
        {351, 10, 351, 100, 0},    // one pixel wider than the least width
        {60, 70, 350, 120, 145},   // narrow and tall
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const Placement& p : placements) {
        const std::string name = std::to_string(p.width) + "x" + std::to_string(p.height) + ".tga";
        SCOPED_TRACE(name);
        const Picture picture = Make_Picture(p.width, p.height);
        Write_Picture(name, picture);
        ASSERT_NO_FATAL_FAILURE(Enter("load " + name));
        const Size size = Wait_For_Size(p.window_width, p.window_height);
        ASSERT_EQ(Describe(size), Describe(Size{p.window_width, p.window_height}));
        ASSERT_EQ(Wait_For_Picture(picture, p.left, 50), "");
    }
    EXPECT_EQ(Output(), "");  // a successful load says nothing
}

// A failed load keeps the picture and the window as they were; the terminal shows the reasons
// as it always has, and the status line shows them too, as an error, where it showed the
// picture's name, size and zoom after the load.
TEST_F(ViewerTest, FailedLoadKeepsThePictureAndTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture picture = Make_Picture(400, 60);
    Write_Picture("wide.tga", picture);
    ASSERT_NO_FATAL_FAILURE(Enter("load wide.tga"));
    ASSERT_EQ(Describe(Wait_For_Size(400, 110)), "400x110");
    ASSERT_EQ(Wait_For_Picture(picture, 0, 50), "");
    EXPECT_EQ(Wait_For_Status({"wide.tga  400 x 60  100%", false}), "");

    ASSERT_NO_FATAL_FAILURE(Enter("load missing.tga"));
    const std::string last_line = "Unable to load image:  missing.tga\n";
    const std::string output = Wait_For_Output_Where([&](const std::string& text) {
        return text.find(last_line) != std::string::npos;
    });
    EXPECT_EQ(output.rfind("TGA Error: ", 0), 0u) << output;
    ASSERT_GE(output.size(), last_line.size()) << output;
    EXPECT_EQ(output.substr(output.size() - last_line.size()), last_line) << output;
    ASSERT_EQ(std::count(output.begin(), output.end(), '\n'), 2) << output;
    const std::string first_line = output.substr(0, output.find('\n'));
    EXPECT_EQ(Wait_For_Status({first_line + "  Unable to load image:  missing.tga", true}), "");
    EXPECT_EQ(Describe(Window_Size()), "400x110");
    EXPECT_EQ(Wait_For_Picture(picture, 0, 50), "");

    ASSERT_NO_FATAL_FAILURE(Enter("bogus"));
    EXPECT_EQ(Wait_For_Status({"Unable to parse command:  bogus", true}), "");
    // The failed load made no step to undo: Ctrl+Z takes back the load of wide.tga itself.
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+z"}));
    EXPECT_EQ(Describe(Wait_For_Size(350, 100)), "350x100");
    EXPECT_EQ(Wait_For_Status({"", false}), "");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+y"}));
    EXPECT_EQ(Describe(Wait_For_Size(400, 110)), "400x110");
    EXPECT_EQ(Wait_For_Picture(picture, 0, 50), "");
    EXPECT_EQ(Wait_For_Status({"wide.tga  400 x 60  100%", false}), "");
}

// The window's standard streams are the terminal's it was started from, if any: a picture
// neither comes from them nor goes to them, and the picture shown stays with its name.
TEST_F(ViewerTest, NoPictureGoesThroughTheStandardStreams) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture picture = Make_Picture(400, 60);
    Write_Picture("shown.tga", picture);
    ASSERT_NO_FATAL_FAILURE(Enter("load shown.tga"));
    ASSERT_EQ(Wait_For_Picture(picture, 0, 50), "");
    struct Case {
        const char* line;
        const char* output;  // what the line adds to standard output
    } cases[] = {
        {"save -.png", "The window has no standard output to write a picture to: save names a file here.\n"},
        {"save -", "The window has no standard output to write a picture to: save names a file here.\n"},
        {"load -",
         "The window has no standard input to read a picture from: load names a file here.\nUnable to load image:  -\n"},
    };
    std::string expected;
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Enter(c.line));
        expected += c.output;
        EXPECT_EQ(Wait_For_Output(expected), expected) << c.line;
        const std::string first = std::string(c.output).substr(0, std::string(c.output).find('\n'));
        const std::string last = std::string(c.output).substr(0, std::string(c.output).size() - 1);
        const std::string shown = first == last ? first : first + "  " + last.substr(last.rfind('\n') + 1);
        EXPECT_EQ(Wait_For_Status({shown, true}), "") << c.line;
    }
    EXPECT_EQ(Wait_For_Picture(picture, 0, 50), "");
    for (const char* name : {"/-", "/-.png"}) EXPECT_NE(access((dir_ + name).c_str(), F_OK), 0) << name;
}

// The text stays in the box, so Enter again runs the same line again; an empty line runs
// nothing; neither an unrecognised command nor an empty line changes the window or the view.
TEST_F(ViewerTest, EnterRepeatsTheLineAndAnEmptyLineRunsNothing) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture picture = Make_Picture(100, 40);
    Write_Picture("small.tga", picture);
    ASSERT_NO_FATAL_FAILURE(Enter("load small.tga"));
    ASSERT_EQ(Wait_For_Picture(picture, 125, 50), "");

    const std::string once = "Unable to parse command:  bogus command\n";
    ASSERT_NO_FATAL_FAILURE(Enter("bogus command"));
    ASSERT_EQ(Wait_For_Output(once), once);
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    ASSERT_EQ(Wait_For_Output(once + once), once + once);

    // An empty line prints nothing; the marker after it shows that it has been handled.
    ASSERT_NO_FATAL_FAILURE(Enter(""));
    ASSERT_NO_FATAL_FAILURE(Enter("marker"));
    const std::string all = once + once + "Unable to parse command:  marker\n";
    EXPECT_EQ(Wait_For_Output(all), all);
    EXPECT_EQ(Describe(Window_Size()), "350x100");
    EXPECT_EQ(Wait_For_Picture(picture, 125, 50), "");
}

// The command box stays in place in a larger window; when another window that covered part
// of a large image outside the first 350 x 100 goes away, that part is painted again.
TEST_F(ViewerTest, RepaintsAnUncoveredPartOfALargeImage) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture picture = Make_Picture(400, 60);
    Write_Picture("wide.tga", picture);
    ASSERT_NO_FATAL_FAILURE(Enter("load wide.tga"));
    ASSERT_EQ(Describe(Wait_For_Size(400, 110)), "400x110");
    ASSERT_EQ(Wait_For_Picture(picture, 0, 50), "");
    // A larger window leaves the command box where it was.
    EXPECT_EQ(Wait_For_Screen(Check_Command_Box), "");

    // Another client's window over the image's corner right of x 350 and below y 100.
    const Point origin = Window_Origin();
    Process cover;
    Launch launch;
    launch.argv = {"xlogo", "-geometry",
                   "60x40+" + std::to_string(origin.x + 360) + "+" +
                       std::to_string(origin.y + 102)};
    launch.display = display_;
    cover.Start(launch);
    const std::string covered = Wait_For_Screen([&](const Screenshot& shot) {
        return Compare_Picture(shot, picture, 0, 50).empty() ? std::string("the image is whole")
                                                             : std::string();
    });
    ASSERT_EQ(covered, "") << "the covering window (xlogo, from x11-apps) did not show";
    cover.Stop();
    EXPECT_EQ(Wait_For_Picture(picture, 0, 50), "");
}

struct Operation {
    const char* line;
    std::function<bool(TargaImage&)> apply;  // the same operation on the test's own copy
};

// After an operation the window shows exactly what the operation made of the image, sized
// and placed by the same rules as a loaded one.
TEST_F(ViewerTest, ShowsTheResultOfEachOperation) {
    const Operation operations[] = {
        {"gray", [](TargaImage& image) { return image.To_Grayscale(); }},
        {"half", [](TargaImage& image) { return image.Half_Size(); }},
        {"double", [](TargaImage& image) { return image.Double_Size(); }},
        {"rotate 30", [](TargaImage& image) { return image.Rotate(30.0f); }},
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture loaded = Make_Picture(400, 60);
    Write_Picture("wide.tga", loaded);
    std::string path = dir_ + "/wide.tga";
    std::unique_ptr<TargaImage> mirror(TargaImage::Load_Image(&path[0]));
    ASSERT_NE(mirror, nullptr);
    ASSERT_NO_FATAL_FAILURE(Enter("load wide.tga"));
    ASSERT_EQ(Wait_For_Picture(loaded, 0, 50), "");

    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.line);
        ASSERT_TRUE(operation.apply(*mirror));
        const Picture expected = Picture_Of(*mirror);
        ASSERT_NO_FATAL_FAILURE(Enter(operation.line));
        const int width = std::max(expected.width, 350);
        const int height = std::max(expected.height + 50, 100);
        ASSERT_EQ(Describe(Wait_For_Size(width, height)), Describe(Size{width, height}));
        ASSERT_EQ(Wait_For_Picture(expected, (width - expected.width) / 2, 50), "");
    }
    EXPECT_EQ(Output(), "");
}

// "-names" prints nothing and opens the window; Escape closes it, which ends the program
// with status 0 and nothing on standard error (in a sanitizer build, no leak report either:
// destroying the window released the viewer's image).
TEST_F(ViewerTest, ClosingTheWindowEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(Open({"-names"}));
    EXPECT_EQ(Describe(Window_Size()), "350x100");
    const Picture picture = Make_Picture(100, 40);
    Write_Picture("small.tga", picture);
    ASSERT_NO_FATAL_FAILURE(Enter("load small.tga"));
    ASSERT_EQ(Wait_For_Picture(picture, 125, 50), "");

    ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    EXPECT_EQ(viewer_.Wait(c_waitMs), 0);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Read_File(dir_ + "/stderr"), "");
}

// ---------------------------------------------------------------------------------------------
// Pictures larger than the screen (1280 x 1024 without a window manager, so the work area is
// the whole screen; a scrollbar is the toolkit's default 16 pixels thick)

const int c_bar = 16;

struct RoomCase {
    int width, height;                // the loaded picture
    int window_width, window_height;  // the window after the load
    View view;                        // where the picture's pixels show, from its corner
    bool horizontal, vertical;        // the scrollbars the window has
};

// The largest picture that fits is shown whole as before; one pixel more either way and the
// picture opens fitted, and at 100 % the window stops at the screen, with a view that scrolls
// and a scrollbar where one is needed.
// A click on a scrollbar's far arrow moves the view by 16 pixels, or to the picture's edge.
TEST_F(ViewerTest, WindowStopsAtTheScreenAndTheViewScrolls) {
    const RoomCase cases[] = {
        {1280, 974, 1280, 1024, {0, 50, 1280, 974}, false, false},  // fits exactly
        {1281, 10, 1280, 100, {0, 50, 1280, 10}, true, false},      // too wide by one
        {300, 975, 350, 1024, {17, 50, 300, 974}, false, true},     // too tall by one: centred
        {1270, 975, 1280, 1024, {0, 50, 1264, 958}, true, true},    // the bar takes the width
    };
    ASSERT_NO_FATAL_FAILURE(Open({}, c_largeScreen));
    for (const RoomCase& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".tga";
        SCOPED_TRACE(name);
        const Picture picture = Make_Picture(c.width, c.height);
        if (c.horizontal || c.vertical)
            ASSERT_NO_FATAL_FAILURE(
                Load_At_Actual_Size(name, picture, Size{c.window_width, c.window_height}, Size{1280, 1024}));
        else
            ASSERT_NO_FATAL_FAILURE(Load_Picture(name, picture, Size{c.window_width, c.window_height}));
        ASSERT_EQ(Wait_For_View(picture, c.view), "");
        EXPECT_EQ(Wait_For_Screen(Check_Command_Box), "");

        View scrolled = c.view;
        const int area_right = c.window_width - (c.vertical ? c_bar : 0);
        const int area_bottom = c.window_height - (c.horizontal ? c_bar : 0);
        if (c.horizontal) {
            ASSERT_NO_FATAL_FAILURE(Click(area_right - c_bar / 2, c.window_height - c_bar / 2));
            scrolled.scroll_x = std::min(16, c.width - c.view.width);
            EXPECT_EQ(Wait_For_View(picture, scrolled), "");
        }
        if (c.vertical) {
            ASSERT_NO_FATAL_FAILURE(Click(c.window_width - c_bar / 2, area_bottom - c_bar / 2));
            scrolled.scroll_y = std::min(16, c.height - c.view.height);
            EXPECT_EQ(Wait_For_View(picture, scrolled), "");
        }
    }
    EXPECT_EQ(Output(), "");
}

// With panels taking 30 pixels above and 34 below, the window keeps to the rest of the screen
// and is moved into it: the largest picture that fits is shown whole, a larger one scrolls at
// 100 %.
TEST_F(ViewerTest, TheWindowKeepsWithinTheWorkArea) {
    const RoomCase cases[] = {
        {1280, 910, 1280, 960, {0, 50, 1280, 910}, false, false},
        {4096, 4096, 1280, 960, {0, 50, 1280 - c_bar, 960 - 50 - c_bar}, true, true},
    };
    ASSERT_NO_FATAL_FAILURE(Open({}, c_largeScreen, "0, 30, 1280, 960"));
    for (const RoomCase& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".tga";
        SCOPED_TRACE(name);
        const Picture picture = Make_Picture(c.width, c.height);
        if (c.horizontal || c.vertical)
            ASSERT_NO_FATAL_FAILURE(
                Load_At_Actual_Size(name, picture, Size{c.window_width, c.window_height}, Size{1280, 960}));
        else
            ASSERT_NO_FATAL_FAILURE(Load_Picture(name, picture, Size{c.window_width, c.window_height}));
        const Point origin = Window_Origin();
        EXPECT_EQ(std::to_string(origin.x) + "," + std::to_string(origin.y), "0,30");
        EXPECT_EQ(Wait_For_View(picture, c.view), "");
    }
}

// A 4096 x 4096 picture at 100 % takes a window that fills the screen and no more; dragging
// the image with the mouse brings every one of its pixels into view, right; the wheel scrolls.
// A command that keeps the image's size keeps the view's place; one that changes it starts
// the view at the top-left corner.  The command box works all along.
TEST_F(ViewerTest, EveryPixelOfAPictureLargerThanTheScreenCanBeScrolledIntoView) {
    const int side = 4096;
    const Picture picture = Make_Picture(side, side, Coordinate_Colour);
    ASSERT_NO_FATAL_FAILURE(Open({}, c_largeScreen));
    ASSERT_NO_FATAL_FAILURE(Load_At_Actual_Size("large.tga", picture, Size{1280, 1024}, Size{1280, 1024}));
    const Point origin = Window_Origin();
    EXPECT_TRUE(origin.x >= 0 && origin.y >= 0 && origin.x + 1280 <= 1280 &&
                origin.y + 1024 <= 1024)
        << "window at " << origin.x << ", " << origin.y;

    const int view_width = 1280 - c_bar, view_height = 1024 - 50 - c_bar;
    const int last_x = side - view_width, last_y = side - view_height;
    View view{0, 50, view_width, view_height};
    ASSERT_EQ(Wait_For_View(picture, view), "");
    // Rows of views from the top down, left to right and back: drags of 1000 pixels across
    // and 900 down, the last of each stopped at the picture's edge, overlap and cover it.
    for (int row = 0;; ++row) {
        const bool rightwards = row % 2 == 0;
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE("row " + std::to_string(row) + ", step " + std::to_string(step));
            if (rightwards) {
                ASSERT_NO_FATAL_FAILURE(Drag(1100, 500, 100, 500));
                view.scroll_x = std::min(view.scroll_x + 1000, last_x);
            } else {
                ASSERT_NO_FATAL_FAILURE(Drag(100, 500, 1100, 500));
                view.scroll_x = std::max(view.scroll_x - 1000, 0);
            }
            ASSERT_EQ(Wait_For_View(picture, view), "");
        }
        ASSERT_EQ(view.scroll_x, rightwards ? last_x : 0);
        if (view.scroll_y == last_y) break;
        ASSERT_NO_FATAL_FAILURE(Drag(600, 960, 600, 60));
        view.scroll_y = std::min(view.scroll_y + 900, last_y);
        ASSERT_EQ(Wait_For_View(picture, view), "");
    }
    ASSERT_NO_FATAL_FAILURE(Click(600, 500, 4));  // one notch of the wheel up
    view.scroll_y -= 48;
    ASSERT_EQ(Wait_For_View(picture, view), "");

    std::string path = dir_ + "/large.tga";
    std::unique_ptr<TargaImage> mirror(TargaImage::Load_Image(&path[0]));
    ASSERT_NE(mirror, nullptr);
    ASSERT_TRUE(mirror->To_Grayscale());
    ASSERT_NO_FATAL_FAILURE(Enter("gray"));
    EXPECT_EQ(Wait_For_View(Picture_Of(*mirror), view), "");

    ASSERT_TRUE(mirror->Half_Size());
    ASSERT_NO_FATAL_FAILURE(Enter("half"));
    EXPECT_EQ(Wait_For_View(Picture_Of(*mirror), View{0, 50, view_width, view_height}), "");
    EXPECT_EQ(Describe(Window_Size()), "1280x1024");
    EXPECT_EQ(Wait_For_Screen(Check_Command_Box), "");
    EXPECT_EQ(Output(), "");
}

// Up and Down step through the lines entered in this run, newest first, as a shell's history
// does; the box still shows the line just run, so the first Up goes to the one before it.
// Down after the newest line brings back what the box held before stepping; Up stops at the
// oldest line; Enter runs the line shown.
TEST_F(ViewerTest, UpAndDownRecallEarlierLines) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::string expected;
    auto ran = [&](const std::string& line) {
        expected += "Unable to parse command:  " + line + "\n";
        return Wait_For_Output(expected);
    };
    for (const char* line : {"bogus one", "bogus two", "bogus three"}) {
        ASSERT_NO_FATAL_FAILURE(Enter(line));
        ASSERT_EQ(ran(line), expected);
    }
    ASSERT_NO_FATAL_FAILURE(Keys({"Up", "Up", "Return"}));
    ASSERT_EQ(ran("bogus one"), expected);
    ASSERT_NO_FATAL_FAILURE(Keys({"Up", "Up", "Down", "Return"}));
    ASSERT_EQ(ran("bogus three"), expected);
    ASSERT_NO_FATAL_FAILURE(Keys({"Down", "Return"}));  // not stepping: Down changes nothing
    ASSERT_EQ(ran("bogus three"), expected);

    ASSERT_NO_FATAL_FAILURE(Keys({"End", "shift+Home", "BackSpace"}));
    const ToolResult typed = Tool({"xdotool", "type", "--delay", "10", "--", "bogus draft"});
    ASSERT_EQ(typed.status, 0) << typed.err;
    ASSERT_NO_FATAL_FAILURE(Keys({"Up", "Down", "Return"}));
    ASSERT_EQ(ran("bogus draft"), expected);
    ASSERT_NO_FATAL_FAILURE(Keys({"Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Return"}));
    ASSERT_EQ(ran("bogus one"), expected);
    EXPECT_EQ(Describe(Window_Size()), "350x100");
}

// The part of a screenshot that holds the command box.
std::vector<Rgb> Command_Box_Pixels(const Screenshot& shot) {
    std::vector<Rgb> box;
    for (int y = c_commandTop; y < c_statusTop && y < shot.height; ++y)
        for (int x = 130; x < 330 && x < shot.width; ++x) box.push_back(shot.At(x, y));
    return box;
}

// While a command runs the window shows another cursor, and the box has been repainted with
// the line just entered (selected, as after the command) before the command started.  The
// command is a load from a named pipe, which lasts until the test writes the picture into it.
TEST_F(ViewerTest, ShowsTheWaitCursorWhileACommandRuns) {
    ASSERT_NO_FATAL_FAILURE(Open());
    CursorWatch cursor;
    std::string why;
    ASSERT_TRUE(cursor.Connect(display_, why)) << why;
    const std::string pipe_path = dir_ + "/slow.tga";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);

    ASSERT_NO_FATAL_FAILURE(Keys({"End", "shift+Home", "BackSpace"}));
    const ToolResult typed = Tool({"xdotool", "type", "--delay", "10", "--", "load slow.tga"});
    ASSERT_EQ(typed.status, 0) << typed.err;
    const ToolResult moved = Tool({"xdotool", "mousemove", "--window", window_, "100", "70"});
    ASSERT_EQ(moved.status, 0) << moved.err;
    Screenshot before;
    ASSERT_TRUE(Shoot(before, why)) << why;
    const std::string idle = cursor.Shape();
    ASSERT_FALSE(idle.empty()) << "the cursor cannot be read";

    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    long long deadline = Now_Ms() + c_waitMs;
    while (cursor.Shape() == idle && Now_Ms() < deadline) Sleep_Ms(2);
    EXPECT_TRUE(cursor.Shape() != idle) << "no other cursor while the command runs";
    Screenshot during;
    std::string changed = Wait_For_Screen([&](const Screenshot& shot) {
        during = shot;
        return Command_Box_Pixels(shot) != Command_Box_Pixels(before)
                   ? std::string()
                   : std::string("the box was not repainted");
    });
    EXPECT_EQ(changed, "");
    EXPECT_EQ(viewer_.Wait(0), c_stillRunning);

    int pipe_fd = -1;
    deadline = Now_Ms() + c_waitMs;
    while ((pipe_fd = open(pipe_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           Now_Ms() < deadline)
        Sleep_Ms(c_pollMs);
    ASSERT_GE(pipe_fd, 0) << "the viewer did not open the pipe";
    const Picture picture = Make_Picture(100, 40);
    const ssize_t written = write(pipe_fd, picture.tga.data(), picture.tga.size());
    close(pipe_fd);
    ASSERT_EQ(written, static_cast<ssize_t>(picture.tga.size()));

    ASSERT_EQ(Wait_For_Picture(picture, 125, 50), "");
    deadline = Now_Ms() + c_waitMs;
    while (cursor.Shape() != idle && Now_Ms() < deadline) Sleep_Ms(c_pollMs);
    EXPECT_TRUE(cursor.Shape() == idle) << "the cursor did not come back after the command";
    Screenshot after;
    ASSERT_TRUE(Shoot(after, why)) << why;
    EXPECT_TRUE(Command_Box_Pixels(during) == Command_Box_Pixels(after))
        << "the box looked different while the command ran";
    EXPECT_EQ(Output(), "");
}

// The label box's pixels: the running command's progress bar and Cancel button take its place.
std::vector<Rgb> Label_Pixels(const Screenshot& shot) {
    std::vector<Rgb> label;
    for (int y = c_commandTop; y < c_statusTop && y < shot.height; ++y)
        for (int x = 10; x < 130 && x < shot.width; ++x) label.push_back(shot.At(x, y));
    return label;
}

// A load from a named pipe runs until the test writes into the pipe.  Meanwhile the window
// shows the progress bar, repaints the picture where another window uncovered it, and
// refuses a new command; Escape (parameter false), or the Cancel button (true), cancels the
// load, which then leaves the picture as it was.
class RunningCommandTest : public ViewerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RunningCommandTest, LeavesTheWindowAliveAndCanBeCancelled) {
    const bool by_button = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture picture = Make_Picture(400, 60);
    ASSERT_NO_FATAL_FAILURE(Load_Picture("wide.tga", picture, {400, 110}));
    ASSERT_EQ(Wait_For_Picture(picture, 0, 50), "");
    Screenshot idle;
    std::string why;
    ASSERT_TRUE(Shoot(idle, why)) << why;
    const std::string pipe_path = dir_ + "/slow.tga";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);

    ASSERT_NO_FATAL_FAILURE(Enter("load slow.tga"));
    EXPECT_EQ(Wait_For_Screen([&](const Screenshot& shot) {
                  return Label_Pixels(shot) != Label_Pixels(idle) ? std::string()
                                                                  : std::string("no progress bar");
              }),
              "");

    const Point origin = Window_Origin();
    Process cover;
    Launch launch;
    launch.argv = {"xlogo", "-geometry",
                   "60x40+" + std::to_string(origin.x + 300) + "+" + std::to_string(origin.y + 60)};
    launch.display = display_;
    cover.Start(launch);
    ASSERT_EQ(Wait_For_Screen([&](const Screenshot& shot) {
                  return Compare_Picture(shot, picture, 0, 50).empty() ? std::string("the picture is whole")
                                                                       : std::string();
              }),
              "")
        << "the covering window (xlogo) did not show";
    cover.Stop();
    EXPECT_EQ(Wait_For_Picture(picture, 0, 50), "") << "not repainted while the command runs";

    // Refused while the load runs: the picture stays as it is.
    ASSERT_NO_FATAL_FAILURE(Enter("gray"));
    if (by_button)
        ASSERT_NO_FATAL_FAILURE(Click(100, 25));
    else
        ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    EXPECT_EQ(viewer_.Wait(0), c_stillRunning);

    // The reader sees the cancel once the pipe gives it something to read.
    const int pipe_fd = open(pipe_path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(pipe_fd, 0);
    const Picture other = Make_Picture(100, 40);
    EXPECT_EQ(write(pipe_fd, other.tga.data(), other.tga.size()), static_cast<ssize_t>(other.tga.size()));
    close(pipe_fd);
    EXPECT_EQ(Wait_For_Output("Cancelled.\n"), "Cancelled.\n");
    EXPECT_EQ(Wait_For_Screen([&](const Screenshot& shot) {
                  return Label_Pixels(shot) == Label_Pixels(idle) ? std::string()
                                                                  : std::string("the label did not come back");
              }),
              "");
    EXPECT_EQ(Wait_For_Picture(picture, 0, 50), "");
    EXPECT_EQ(Describe(Window_Size()), "400x110");
    EXPECT_EQ(viewer_.Wait(0), c_stillRunning);
}

INSTANTIATE_TEST_SUITE_P(EscapeOrButton, RunningCommandTest, ::testing::Bool());

// ---------------------------------------------------------------------------------------------
// The window as a workbench: undo and redo, zoom, the pixel under the mouse, the question
// before closing with unsaved changes

// The window of a picture shown whole at 100 %, and where the picture lies in it.
struct Shown_At {
    Picture picture;
    int window_width, window_height, left;
};

Shown_At Placed(const Picture& picture) {
    const int width = std::max(picture.width, 350);
    return {picture, width, std::max(picture.height + 50, 100), (width - picture.width) / 2};
}

// Four commands, a load among them, taken back one at a time by Ctrl+Z and by "undo", and
// made again by Ctrl+Y, Ctrl+Shift+Z and "redo": each step gives back the exact pixels and the
// window's size.  A new change loses what there was to redo.  The terminal hears of none of it.
TEST_F(ViewerTest, UndoAndRedoGiveBackExactPicturesAndSizes) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Write_Picture("wide.tga", Make_Picture(400, 60));
    Write_Picture("small.tga", Make_Picture(100, 40));
    std::string wide_path = dir_ + "/wide.tga", small_path = dir_ + "/small.tga";
    std::unique_ptr<TargaImage> mirror(TargaImage::Load_Image(&wide_path[0]));
    ASSERT_NE(mirror, nullptr);
    std::vector<Shown_At> states;  // after each command
    states.push_back(Placed(Picture_Of(*mirror)));
    ASSERT_TRUE(mirror->To_Grayscale());
    states.push_back(Placed(Picture_Of(*mirror)));
    ASSERT_TRUE(mirror->Half_Size());
    states.push_back(Placed(Picture_Of(*mirror)));
    std::unique_ptr<TargaImage> small(TargaImage::Load_Image(&small_path[0]));
    ASSERT_NE(small, nullptr);
    states.push_back(Placed(Picture_Of(*small)));

    auto expect_state = [&](size_t index) {
        SCOPED_TRACE("state " + std::to_string(index));
        const Shown_At& state = states[index];
        EXPECT_EQ(Describe(Wait_For_Size(state.window_width, state.window_height)),
                  Describe(Size{state.window_width, state.window_height}));
        EXPECT_EQ(Wait_For_Picture(state.picture, state.left, 50), "");
    };
    const char* const commands[] = {"load wide.tga", "gray", "half", "load small.tga"};
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_NO_FATAL_FAILURE(Enter(commands[i]));
        expect_state(i);
    }

    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+z"}));
    expect_state(2);  // across the load
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+z"}));
    expect_state(1);
    ASSERT_NO_FATAL_FAILURE(Enter("undo"));
    expect_state(0);
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+y"}));
    expect_state(1);
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+shift+z"}));
    expect_state(2);
    ASSERT_NO_FATAL_FAILURE(Enter("redo"));
    expect_state(3);
    ASSERT_NO_FATAL_FAILURE(Enter("redo"));
    EXPECT_EQ(Wait_For_Status({"Nothing to redo.", false}), "");
    expect_state(3);

    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+z"}));
    expect_state(2);
    ASSERT_TRUE(mirror->Double_Size());
    const Shown_At doubled = Placed(Picture_Of(*mirror));
    ASSERT_NO_FATAL_FAILURE(Enter("double"));
    ASSERT_EQ(Describe(Wait_For_Size(doubled.window_width, doubled.window_height)), "400x110");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+y"}));
    EXPECT_EQ(Wait_For_Status({"Nothing to redo.", false}), "");
    EXPECT_EQ(Wait_For_Picture(doubled.picture, doubled.left, 50), "");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+z"}));
    expect_state(2);
    EXPECT_EQ(Output(), "");
}

// Zoomed in, each pixel is a square block of its exact colour, and the window grows with the
// picture; zoomed out, each screen pixel is the average of the pixels it stands for.  The
// status line gives the zoom, and the pixel under the mouse in straight colour: a half
// transparent one as it is shown.
TEST_F(ViewerTest, ZoomShowsExactBlocksAndAverages) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture picture = Make_Picture(100, 40);
    ASSERT_NO_FATAL_FAILURE(Load_Picture("small.tga", picture, Size{350, 100}));

    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+plus", "ctrl+equal"}));  // keyboards differ
    ASSERT_EQ(Describe(Wait_For_Size(400, 210)), "400x210");
    EXPECT_EQ(Wait_For_View(picture, View{0, 50, 400, 160, 0, 0, 4}), "");
    EXPECT_EQ(Wait_For_Status({"small.tga  100 x 40  400%", false}), "");
    // Pixel (3, 0) is stored 100, 50, 25 at alpha 128: the block at x 12 to 15, y 50 to 53.
    ASSERT_NO_FATAL_FAILURE(Move_Mouse(13, 51));
    EXPECT_EQ(Wait_For_Status({"x 3  y 0  R 199 G 99 B 49 A 128", false}), "");
    ASSERT_NO_FATAL_FAILURE(Move_Mouse(16, 52));
    EXPECT_EQ(Wait_For_Status({"x 4  y 0  R 12 G 0 B 160 A 255", false}), "");

    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+KP_Add"}));
    ASSERT_EQ(Describe(Wait_For_Size(800, 370)), "800x370");
    EXPECT_EQ(Wait_For_View(picture, View{0, 50, 800, 320, 0, 0, 8}), "");

    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+minus", "ctrl+minus", "ctrl+KP_Subtract", "ctrl+minus"}));
    ASSERT_EQ(Describe(Wait_For_Size(350, 100)), "350x100");
    EXPECT_EQ(Wait_For_Picture(Reduced_Picture(picture, 1), 150, 50), "");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+minus"}));
    EXPECT_EQ(Wait_For_Picture(Reduced_Picture(picture, 2), 162, 50), "");
    ASSERT_NO_FATAL_FAILURE(Move_Mouse(230, 25));
    EXPECT_EQ(Wait_For_Status({"small.tga  100 x 40  25%", false}), "");

    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+0"}));
    EXPECT_EQ(Wait_For_Picture(picture, 125, 50), "");
    EXPECT_EQ(Output(), "");
}

// On a 1280 x 1024 screen a 4096 x 4096 picture opens whole, at 1/8, as Ctrl+9 shows it;
// Ctrl+0 goes to 100 % around the view's middle; Ctrl+wheel zooms to 8 x keeping the pixel under the
// mouse where it is, and the status line names that pixel's value.
TEST_F(ViewerTest, FitShowsALargePictureWholeAndTheWheelZoomsAroundTheMouse) {
    const int side = 4096;
    const Picture picture = Make_Picture(side, side, Coordinate_Colour);
    ASSERT_NO_FATAL_FAILURE(Open({}, c_largeScreen));
    ASSERT_NO_FATAL_FAILURE(Load_Picture("large.tga", picture, Size{512, 562}));
    EXPECT_EQ(Wait_For_Picture(Reduced_Picture(picture, 3), 0, 50), "");
    EXPECT_EQ(Wait_For_Status({"large.tga  4096 x 4096  12.5%", false}), "");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+0", "ctrl+9"}));
    ASSERT_EQ(Describe(Wait_For_Size(512, 562)), "512x562");
    EXPECT_EQ(Wait_For_Picture(Reduced_Picture(picture, 3), 0, 50), "");

    // The view's middle, 256 screen pixels from its corner, is picture point 2048.
    const int view_width = 1280 - c_bar, view_height = 1024 - 50 - c_bar;
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+0"}));
    ASSERT_EQ(Describe(Wait_For_Size(1280, 1024)), "1280x1024");
    EXPECT_EQ(Wait_For_View(picture, View{0, 50, view_width, view_height, 1792, 1792}), "");

    // Under (301, 251) lies picture pixel (2093, 1993), opaque: 45, 201, 8 << 4 | 7.
    const std::string value = "x 2093  y 1993  R 45 G 201 B 135 A 255";
    ASSERT_NO_FATAL_FAILURE(Move_Mouse(301, 251));
    EXPECT_EQ(Wait_For_Status({value, false}), "");
    ASSERT_NO_FATAL_FAILURE(Ctrl_Wheel(301, 251, 3));
    EXPECT_EQ(Wait_For_View(picture, View{0, 50, view_width, view_height, 2093 * 8 - 301, 1993 * 8 - 201, 8}),
              "");
    ASSERT_NO_FATAL_FAILURE(Move_Mouse(302, 252));
    EXPECT_EQ(Wait_For_Status({value, false}), "");
    EXPECT_EQ(Output(), "");
}

// Escape with changes made since the load asks first; Escape in the question stays.  Undone
// back to the picture as loaded, nothing is unsaved and Escape ends the program at once.
TEST_F(ViewerTest, EscapeWithUnsavedChangesAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture picture = Make_Picture(100, 40);
    Write_Picture("small.tga", picture);
    std::string path = dir_ + "/small.tga";
    std::unique_ptr<TargaImage> gray(TargaImage::Load_Image(&path[0]));
    ASSERT_NE(gray, nullptr);
    ASSERT_TRUE(gray->To_Grayscale());
    ASSERT_NO_FATAL_FAILURE(Enter("load small.tga"));
    ASSERT_NO_FATAL_FAILURE(Enter("gray"));
    ASSERT_EQ(Wait_For_Picture(Picture_Of(*gray), 125, 50), "");

    ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    ASSERT_TRUE(Wait_For_Question(true)) << "no question before closing";
    EXPECT_EQ(viewer_.Wait(0), c_stillRunning);
    ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    ASSERT_TRUE(Wait_For_Question(false));
    EXPECT_EQ(viewer_.Wait(200), c_stillRunning);

    ASSERT_NO_FATAL_FAILURE(Click(230, 25));
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+z"}));
    ASSERT_EQ(Wait_For_Picture(picture, 125, 50), "");
    ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    EXPECT_EQ(viewer_.Wait(c_waitMs), 0);
    EXPECT_EQ(Output(), "");
}

// A save makes the picture saved, so that Escape ends the program without asking.
TEST_F(ViewerTest, ASaveLeavesNothingToAsk) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Write_Picture("small.tga", Make_Picture(100, 40));
    std::string path = dir_ + "/small.tga";
    std::unique_ptr<TargaImage> halved(TargaImage::Load_Image(&path[0]));
    ASSERT_NE(halved, nullptr);
    ASSERT_TRUE(halved->To_Grayscale() && halved->Half_Size());
    std::string expected_path = dir_ + "/.expected.tga";
    ASSERT_TRUE(halved->Save_Image(&expected_path[0]));
    const std::string expected_bytes = Read_File(expected_path);
    ASSERT_NO_FATAL_FAILURE(Enter("load small.tga"));
    ASSERT_NO_FATAL_FAILURE(Enter("gray"));
    ASSERT_NO_FATAL_FAILURE(Enter("save out.tga"));
    ASSERT_NO_FATAL_FAILURE(Enter("half"));
    ASSERT_NO_FATAL_FAILURE(Enter("save out.tga"));
    // Escape while a command still runs would stop it: wait until the last save is done.
    const std::string out_path = dir_ + "/out.tga";
    const long long deadline = Now_Ms() + c_waitMs;
    while (Read_File(out_path) != expected_bytes && Now_Ms() < deadline) Sleep_Ms(c_pollMs);
    ASSERT_TRUE(Read_File(out_path) == expected_bytes) << "out.tga does not hold the halved gray picture";
    ASSERT_EQ(Wait_For_Status({"out.tga  50 x 20  100%", false}), "");
    ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    EXPECT_EQ(viewer_.Wait(c_waitMs), 0) << "asked although the picture was saved";
}

// "Quit without saving", by its underlined letter, ends the program and writes nothing.
TEST_F(ViewerTest, QuitWithoutSavingFromTheQuestion) {
    ASSERT_NO_FATAL_FAILURE(Ask_With_An_Unsaved_Change());
    const std::vector<std::string> files = Files_In(dir_);
    ASSERT_NO_FATAL_FAILURE(Keys({"q"}));
    EXPECT_EQ(viewer_.Wait(c_waitMs), 0);
    EXPECT_EQ(Files_In(dir_), files);
}

// ---------------------------------------------------------------------------------------------
// Saying what to type: completion, the box after a command, choosers, drops, the histogram

// A picture of one opaque colour.
Picture Uniform_Picture(int width, int height, Rgb colour) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    Bytes stored;
    for (int i = 0; i < width * height; ++i) {
        stored.insert(stored.end(), {colour.r, colour.g, colour.b, 255});
        picture.shown.push_back(colour);
    }
    picture.tga = Tga_Of(width, height, stored);
    return picture;
}

// Tab completes "dith" to the dither keywords' common start, and a second Tab lists them in
// the status line (cut with an ellipsis, as they do not fit); after "load", a name with a blank
// comes in quotes, ready to run.
TEST_F(ViewerTest, TabCompletesKeywordsAndQuotedFileNames) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture picture = Make_Picture(100, 40);
    Write_Picture("my photo.tga", picture);
    ASSERT_NO_FATAL_FAILURE(Keys({"End", "shift+Home", "BackSpace"}));
    ASSERT_NO_FATAL_FAILURE(Type("dith"));
    ASSERT_NO_FATAL_FAILURE(Keys({"Tab", "Tab"}));
    EXPECT_EQ(Wait_For_Status({"dither-bright  dither-cluster  dither-fs  dither-order  dither-rand  dither-thresh",
                               false}),
              "");
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    const std::string line = "Unable to parse command:  dither-\nDid you mean \"dither-fs\"?\n";
    ASSERT_EQ(Wait_For_Output(line), line);

    ASSERT_NO_FATAL_FAILURE(Keys({"End", "shift+Home", "BackSpace"}));
    ASSERT_NO_FATAL_FAILURE(Type("load my"));
    ASSERT_NO_FATAL_FAILURE(Keys({"Tab", "Return"}));
    EXPECT_EQ(Wait_For_Picture(picture, 125, 50), "");
    EXPECT_EQ(Output(), line);
}

// After a command the box holds its line; a click into the box selects the line whole, so the
// next line typed replaces it instead of going into it where the mouse was.
TEST_F(ViewerTest, AClickIntoTheBoxAfterACommandSelectsTheLineWhole) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture picture = Make_Picture(100, 40);
    ASSERT_NO_FATAL_FAILURE(Load_Picture("small.tga", picture, Size{350, 100}));
    ASSERT_NO_FATAL_FAILURE(Click(180, 18));  // inside "load small.tga"
    ASSERT_NO_FATAL_FAILURE(Type("bogus"));
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    const std::string line = "Unable to parse command:  bogus\n";
    EXPECT_EQ(Wait_For_Output(line), line);
    // Up still recalls the line before.
    ASSERT_NO_FATAL_FAILURE(Keys({"Up", "Up", "Down", "Return"}));
    EXPECT_EQ(Wait_For_Output(line + line), line + line);
}

// Ctrl+O opens a chooser in the working directory; the name typed into it is loaded as
// "load" would load it (one with a blank, quoted): the picture shows, and Ctrl+Z takes the
// load back.  With a picture from a folder, the chooser opens in that folder.
TEST_F(ViewerTest, CtrlOLoadsTheFileTypedInTheChooser) {
    ASSERT_NO_FATAL_FAILURE(Open());
    mkdir((dir_ + "/sub").c_str(), 0755);
    const Picture picture = Make_Picture(100, 40), other = Make_Picture(60, 70);
    Write_Picture("pic one.tga", picture);
    Write_Picture("sub/other.tga", other);
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+o"}));
    ASSERT_TRUE(Wait_For_Window("Open a picture", true)) << "no chooser";
    ASSERT_NO_FATAL_FAILURE(Type("pic one.tga"));
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    ASSERT_TRUE(Wait_For_Window("Open a picture", false));
    EXPECT_EQ(Wait_For_Picture(picture, 125, 50), "");
    // The box has the keyboard again.
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+z"}));
    EXPECT_EQ(Describe(Wait_For_Size(350, 100)), "350x100");
    EXPECT_EQ(Wait_For_Status({"", false}), "");

    ASSERT_NO_FATAL_FAILURE(Enter("load sub/other.tga"));
    ASSERT_EQ(Describe(Wait_For_Size(350, 120)), "350x120");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+o"}));
    ASSERT_TRUE(Wait_For_Window("Open a picture", true)) << "no chooser";
    ASSERT_NO_FATAL_FAILURE(Type("other.tga"));
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    ASSERT_TRUE(Wait_For_Window("Open a picture", false));
    EXPECT_EQ(Wait_For_Status({"sub/other.tga  60 x 70  100%", false}), "");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+z"}));  // the same load again made no step
    EXPECT_EQ(Describe(Wait_For_Size(350, 100)), "350x100");
    EXPECT_EQ(Output(), "");
}

// Ctrl+S writes the picture to its own name, byte for byte what "save" writes, after which
// nothing is left to ask on Escape.
TEST_F(ViewerTest, CtrlSSavesUnderThePicturesName) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Write_Picture("small.tga", Make_Picture(100, 40));
    std::string path = dir_ + "/small.tga";
    std::unique_ptr<TargaImage> gray(TargaImage::Load_Image(&path[0]));
    ASSERT_NE(gray, nullptr);
    ASSERT_TRUE(gray->To_Grayscale());
    const Picture expected = Picture_Of(*gray);
    std::string expected_path = dir_ + "/.expected.tga";
    ASSERT_TRUE(gray->Save_Image(&expected_path[0]));
    const std::string expected_bytes = Read_File(expected_path);
    ASSERT_NO_FATAL_FAILURE(Enter("load small.tga"));
    ASSERT_NO_FATAL_FAILURE(Enter("gray"));
    ASSERT_EQ(Wait_For_Picture(expected, 125, 50), "");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+s"}));
    const long long deadline = Now_Ms() + c_waitMs;
    while (Read_File(path) != expected_bytes && Now_Ms() < deadline) Sleep_Ms(c_pollMs);
    EXPECT_TRUE(Read_File(path) == expected_bytes) << "small.tga does not hold the gray picture";
    ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    EXPECT_EQ(viewer_.Wait(c_waitMs), 0) << "asked although the picture was saved";
}

// Ctrl+Shift+S asks for a name; an existing file is replaced only after a question, whose
// Escape goes back to the chooser; a new name is written at once.
TEST_F(ViewerTest, SavingOverAnExistingFileThroughAChooserAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Write_Picture("small.tga", Make_Picture(100, 40));
    Write_File(dir_ + "/other.tga", "keep me");
    ASSERT_NO_FATAL_FAILURE(Enter("load small.tga"));
    ASSERT_NO_FATAL_FAILURE(Enter("gray"));
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+shift+s"}));
    ASSERT_TRUE(Wait_For_Window("Save the picture as", true)) << "no chooser";
    ASSERT_NO_FATAL_FAILURE(Type("other.tga"));
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    ASSERT_TRUE(Wait_For_Window("Replace the file?", true))
        << "replaced without asking; files: " << ::testing::PrintToString(Files_In(dir_));
    ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    ASSERT_TRUE(Wait_For_Window("Replace the file?", false));
    ASSERT_TRUE(Wait_For_Window("Save the picture as", true)) << "the chooser did not come back";
    ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    ASSERT_TRUE(Wait_For_Window("Save the picture as", false));
    EXPECT_EQ(Read_File(dir_ + "/other.tga"), "keep me");

    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+shift+s"}));
    ASSERT_TRUE(Wait_For_Window("Save the picture as", true)) << "no chooser";
    ASSERT_NO_FATAL_FAILURE(Type("new.tga"));
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    const long long deadline = Now_Ms() + c_waitMs;
    while (Read_File(dir_ + "/new.tga").empty() && Now_Ms() < deadline) Sleep_Ms(c_pollMs);
    EXPECT_FALSE(Read_File(dir_ + "/new.tga").empty()) << "new.tga was not written";
    EXPECT_EQ(Read_File(dir_ + "/other.tga"), "keep me");
}

// Escape, Enter, Enter with unsaved changes: the question's Enter stays, and the second Enter
// goes to the command box again; nothing is saved and the program goes on.
TEST_F(ViewerTest, EscapeEnterEnterNeitherSavesNorQuits) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Write_Picture("orig.tga", Make_Picture(100, 40));
    const std::string original = Read_File(dir_ + "/orig.tga");
    ASSERT_NO_FATAL_FAILURE(Enter("load orig.tga"));
    ASSERT_NO_FATAL_FAILURE(Enter("bogus"));
    ASSERT_NO_FATAL_FAILURE(Enter("gray"));
    ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    ASSERT_TRUE(Wait_For_Question(true)) << "no question before closing";
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    ASSERT_TRUE(Wait_For_Question(false));
    const std::vector<std::string> files = Files_In(dir_);
    ASSERT_NO_FATAL_FAILURE(Keys({"Up", "Return"}));  // "bogus" again: the box has the keyboard
    const std::string line = "Unable to parse command:  bogus\n";
    EXPECT_EQ(Wait_For_Output(line + line), line + line);
    EXPECT_EQ(viewer_.Wait(200), c_stillRunning);
    EXPECT_EQ(Read_File(dir_ + "/orig.tga"), original);
    EXPECT_EQ(Files_In(dir_), files);
}

// Alt+S in the question is Save...: a chooser offers the picture's name; a new name typed
// over it is written, and the program ends.
TEST_F(ViewerTest, SaveFromTheQuestionByItsAltShortcut) {
    ASSERT_NO_FATAL_FAILURE(Ask_With_An_Unsaved_Change());
    ASSERT_NO_FATAL_FAILURE(Keys({"alt+s"}));
    ASSERT_TRUE(Wait_For_Window("Save the picture as", true)) << "no chooser";
    ASSERT_NO_FATAL_FAILURE(Type("copy.tga"));
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    EXPECT_EQ(viewer_.Wait(c_waitMs), 0);
    std::string copy = dir_ + "/copy.tga";
    std::unique_ptr<TargaImage> saved(TargaImage::Load_Image(&copy[0]));
    EXPECT_NE(saved, nullptr) << "copy.tga was not written";
}

// "help" shows the command list in a panel of its own, with a scrollbar; the next key closes
// it and the box has the keyboard again.  The list goes to the terminal too.
TEST_F(ViewerTest, HelpShowsTheListInAPanelThatTheNextKeyCloses) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Enter("help"));
    ASSERT_TRUE(Wait_For_Window("Commands", true)) << "no help panel";
    std::string listed;
    for (const std::string& line : Help_Lines()) listed += line + "\n";
    EXPECT_EQ(Wait_For_Output(listed), listed);
    ASSERT_NO_FATAL_FAILURE(Keys({"x"}));
    ASSERT_TRUE(Wait_For_Window("Commands", false)) << "the key did not close the panel";
    ASSERT_NO_FATAL_FAILURE(Enter("bogus"));
    const std::string all = listed + "Unable to parse command:  bogus\n";
    EXPECT_EQ(Wait_For_Output(all), all);
}

// Backslash held in the empty box shows the picture before the last command, and "before" in
// the status line; let go, the current picture is back.  With text in the box it types.
TEST_F(ViewerTest, BackslashShowsThePictureBeforeTheLastCommandWhileHeld) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture picture = Make_Picture(100, 40);
    ASSERT_NO_FATAL_FAILURE(Load_Picture("small.tga", picture, Size{350, 100}));
    std::string path = dir_ + "/small.tga";
    std::unique_ptr<TargaImage> half(TargaImage::Load_Image(&path[0]));
    ASSERT_NE(half, nullptr);
    ASSERT_TRUE(half->Half_Size());
    const Picture halved = Picture_Of(*half);
    ASSERT_NO_FATAL_FAILURE(Enter("half"));
    ASSERT_EQ(Wait_For_Picture(halved, 150, 50), "");

    ASSERT_NO_FATAL_FAILURE(Keys({"End", "shift+Home", "BackSpace"}));
    const ToolResult down = Tool({"xdotool", "keydown", "backslash"});
    ASSERT_EQ(down.status, 0) << down.err;
    EXPECT_EQ(Wait_For_Picture(picture, 125, 50), "");
    EXPECT_EQ(Wait_For_Status({"before  small.tga  100 x 40  100%", false}), "");
    const ToolResult up = Tool({"xdotool", "keyup", "backslash"});
    ASSERT_EQ(up.status, 0) << up.err;
    EXPECT_EQ(Wait_For_Picture(halved, 150, 50), "");
    EXPECT_EQ(Wait_For_Status({"small.tga  50 x 20  100%", false}), "");

    ASSERT_NO_FATAL_FAILURE(Type("a\\b"));
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    const std::string line = "Unable to parse command:  a\\b\n";
    EXPECT_EQ(Wait_For_Output(line), line);
}

// Ctrl+H draws the histogram over the picture's top-right corner (a panel 264 x 108, 8 pixels
// in from the corner, a bin a pixel wide from 4 pixels in, 100 rows high): one colour makes
// each line one full-height peak, luminance a full grey bar.  A command redraws it for the
// new picture; Ctrl+H again hides it.
TEST_F(ViewerTest, CtrlHDrawsTheHistogramOfThePictureShown) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture picture = Uniform_Picture(400, 300, Rgb{200, 100, 50});
    ASSERT_NO_FATAL_FAILURE(Load_Picture("one.tga", picture, Size{400, 350}));
    ASSERT_EQ(Wait_For_Picture(picture, 0, 50), "");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+h"}));
    const int panel_x = 400 - 8 - 264, panel_y = 50 + 8, plot_x = panel_x + 4, top = panel_y + 4;
    const Rgb background{32, 32, 32}, red{255, 64, 64}, blue{96, 128, 255}, grey{160, 160, 160};
    // The lines are drawn red, green, blue: the last one drawn shows where peaks meet.
    // A luminance below 0 is not looked for.
    auto check = [&](int peak, Rgb peak_colour, int luminance) {
        return [=](const Screenshot& shot) -> std::string {
            if (shot.width < 400 || shot.height < 350) return "window too small";
            if (shot.At(panel_x + 1, panel_y + 1) != background) return "no panel";
            if (shot.At(plot_x + peak, top) != peak_colour)
                return "no peak at " + std::to_string(peak) + ": " + Describe(shot.At(plot_x + peak, top));
            for (int y = top; y < top + 99 && luminance >= 0; ++y)
                if (shot.At(plot_x + luminance, y) != grey)
                    return "no luminance bar at " + std::to_string(luminance) + ": " +
                           Describe(shot.At(plot_x + luminance, y)) + " at row " + std::to_string(y);
            if (shot.At(plot_x + 10, top + 50) != background) return "a bar where none belongs";
            return "";
        };
    };
    EXPECT_EQ(Wait_For_Screen(check(200, red, 124)), "");  // 59.8 + 58.7 + 5.7

    std::string path = dir_ + "/one.tga";
    std::unique_ptr<TargaImage> gray(TargaImage::Load_Image(&path[0]));
    ASSERT_NE(gray, nullptr);
    ASSERT_TRUE(gray->To_Grayscale());
    const Picture grayed = Picture_Of(*gray);
    const int level = grayed.shown[0].r;
    ASSERT_NO_FATAL_FAILURE(Enter("gray"));
    // Grey: every line and the luminance bar at one level, the blue line drawn last over them.
    ASSERT_NE(level, 200);
    EXPECT_EQ(Wait_For_Screen([&](const Screenshot& shot) -> std::string {
                  const std::string complaint = check(level, blue, -1)(shot);
                  if (!complaint.empty()) return complaint;
                  return shot.At(plot_x + 200, top) == background ? "" : "the red peak is still there";
              }),
              "");

    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+h"}));
    EXPECT_EQ(Wait_For_Picture(grayed, 0, 50), "");
}

// A picture larger than the screen opens fitted, as Ctrl+9 would show it; Ctrl+0 shows it
// at 100 % in a window as large as the screen.
TEST_F(ViewerTest, APictureLargerThanTheScreenOpensFitted) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const Picture picture = Make_Picture(4000, 3000);
    ASSERT_NO_FATAL_FAILURE(Load_Picture("big.tga", picture, Size{500, 425}));
    EXPECT_EQ(Wait_For_Picture(Reduced_Picture(picture, 3), 0, 50), "");
    EXPECT_EQ(Wait_For_Status({"big.tga  4000 x 3000  12.5%", false}), "");
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+0"}));
    EXPECT_EQ(Describe(Wait_For_Size(1024, 768)), "1024x768");
    EXPECT_EQ(Wait_For_Status({"big.tga  4000 x 3000  100%", false}), "");
}

}  // namespace

#endif
