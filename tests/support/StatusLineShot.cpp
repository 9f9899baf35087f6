// Paints a status text off the screen in a forked child that opens the display, and reads the
// pixels back through a pipe.
#include "support/StatusLineShot.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <csignal>
#include <cstdlib>

#include "viewer/StatusLine.h"

namespace {

// In the child: paints, reads back and writes the pixels; the exit status says how it went.
[[noreturn]] void Paint_In_Child(const std::string& display, int width, const Status_Text& status, int out_fd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setenv("DISPLAY", display.c_str(), 1);
    fl_open_display();
    Fl::get_system_colors();  // as the window's show() does
    Fl_Offscreen offscreen = fl_create_offscreen(width, c_statusHeight);
    fl_begin_offscreen(offscreen);
    StatusLine::Paint(0, 0, width, c_statusHeight, status);
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * c_statusHeight * 3);
    const bool read = fl_read_image(rgb.data(), 0, 0, width, c_statusHeight) != nullptr;
    fl_end_offscreen();
    if (!read) _exit(2);
    size_t written = 0;
    while (written < rgb.size()) {
        const ssize_t got = write(out_fd, rgb.data() + written, rgb.size() - written);
        if (got <= 0) _exit(3);
        written += static_cast<size_t>(got);
    }
    _exit(0);
}

}  // namespace

bool Paint_Status_Line(const std::string& display, int width, const Status_Text& status,
                       std::vector<unsigned char>& rgb, std::string& why) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        why = "no pipe";
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        Paint_In_Child(display, width, status, pipe_fds[1]);
    }
    close(pipe_fds[1]);
    rgb.clear();
    unsigned char buffer[65536];
    ssize_t got;
    while (pid > 0 && (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) rgb.insert(rgb.end(), buffer, buffer + got);
    close(pipe_fds[0]);
    int result = -1;
    if (pid > 0) waitpid(pid, &result, 0);
    const size_t wanted = static_cast<size_t>(width) * c_statusHeight * 3;
    if (pid <= 0 || !WIFEXITED(result) || WEXITSTATUS(result) != 0 || rgb.size() != wanted) {
        why = "painting the status line off the screen failed (status " + std::to_string(result) + ")";
        return false;
    }
    return true;
}
