// The headless run's progress line: while a command has run for more than a second, a bar on
// standard error (a terminal), redrawn in place and erased when the command ends.  Standard
// output carries the messages as always; a message erases the bar before it is printed.
#ifndef PIXMILL_PROGRESSLINE_H
#define PIXMILL_PROGRESSLINE_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class Progress;

class Progress_Line {
public:
    // Starts watching `progress`, writing to file descriptor `fd`.
    Progress_Line(const Progress& progress, int fd);
    ~Progress_Line();
    Progress_Line(const Progress_Line&) = delete;
    Progress_Line& operator=(const Progress_Line&) = delete;

    // Erases the bar if it is shown (it comes back on the next redraw while the command runs).
    void Erase();

    // The line for a fraction: a bar of `width` cells and the percentage.
    static std::string Text(double fraction, int width);

    // How long a command runs before the bar appears, and how often it is redrawn.
    static constexpr double c_delaySeconds = 1.0;
    static constexpr int c_redrawMs = 100;

private:
    void Watch();
    void Erase_Locked();

    const Progress& progress_;
    const int fd_;
    std::mutex mutex_;
    std::condition_variable stop_signal_;
    bool stopping_ = false;
    bool shown_ = false;
    std::thread watcher_;
};

#endif
