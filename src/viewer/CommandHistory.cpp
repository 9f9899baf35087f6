// Command history of the viewer's command box: recording, and stepping older and newer.
#include "viewer/CommandHistory.h"

void CommandHistory::Add(const std::string& line) {
    if (!line.empty() && (lines_.empty() || lines_.back() != line)) {
        // At the limit the oldest line is dropped first, keeping at most c_historyLimit lines.
        if (lines_.size() == c_historyLimit) lines_.erase(lines_.begin());
        lines_.push_back(line);
    }
    position_ = lines_.size();
    draft_.clear();
}

bool CommandHistory::Older(const std::string& shown, std::string& line) {
    if (position_ == lines_.size()) {
        draft_ = shown;
        // With lines {a, b} and b still shown, position starts at 1, so this first step lands on
        // a.
        if (!lines_.empty() && lines_.back() == shown) position_ = lines_.size() - 1;
    }
    if (position_ == 0) return false;
    --position_;
    line = lines_[position_];
    return true;
}

bool CommandHistory::Newer(std::string& line) {
    if (position_ >= lines_.size()) return false;
    ++position_;
    // One past the newest line brings back the draft Older saved.
    line = position_ == lines_.size() ? draft_ : lines_[position_];
    return true;
}
