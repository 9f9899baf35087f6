// The headless progress bar: a watcher thread that polls the command's Progress.
#include "app/ProgressLine.h"

#include <unistd.h>

#include <chrono>
#include <cmath>

#include "system/Progress.h"

namespace {

void Write_Text(int fd, const std::string& text) {
    const char* bytes = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, left);
        if (written <= 0) return;  // a closed terminal: the bar is not worth an error
        bytes += written;
        left -= static_cast<size_t>(written);
    }
}

const int c_barCells = 40;

}  // namespace

Progress_Line::Progress_Line(const Progress& progress, int fd) : progress_(progress), fd_(fd) {
    try {
        watcher_ = std::thread([this]() { Watch(); });
    } catch (...) {
        // No thread, no bar: the commands run as they would on a pipe.
    }
}

Progress_Line::~Progress_Line() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_signal_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    Erase_Locked();
}

std::string Progress_Line::Text(double fraction, int width) {
    if (!(fraction >= 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    const int filled = static_cast<int>(std::floor(fraction * width));
    const int percent = static_cast<int>(std::floor(fraction * 100.0));
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') +
           "] " + std::to_string(percent) + "%";
}

void Progress_Line::Erase() {
    std::lock_guard<std::mutex> lock(mutex_);
    Erase_Locked();
}

void Progress_Line::Erase_Locked() {
    if (!shown_) return;
    // Back to the line's start and clear to its end.
    Write_Text(fd_, "\r\033[K");
    shown_ = false;
}

void Progress_Line::Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        stop_signal_.wait_for(lock, std::chrono::milliseconds(c_redrawMs));
        if (stopping_) break;
        if (progress_.Running() && progress_.Seconds_Running() > c_delaySeconds) {
            Write_Text(fd_, "\r" + Text(progress_.Fraction(), c_barCells) + "\033[K");
            shown_ = true;
        } else {
            Erase_Locked();
        }
    }
}
