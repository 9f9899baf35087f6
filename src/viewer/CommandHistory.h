// The lines entered in the command box during this run, and a place in them for stepping to
// older and newer lines with the arrow keys, as a shell's history does.
#ifndef PIXMILL_COMMANDHISTORY_H
#define PIXMILL_COMMANDHISTORY_H

#include <cstddef>
#include <string>
#include <vector>

const size_t c_historyLimit = 1000;  // the oldest lines are dropped beyond this many

class CommandHistory {
public:
    // Records a line that is about to run and ends any stepping.  An empty line and a repeat
    // of the newest line are not recorded.
    void Add(const std::string& line);

    // Steps to the next older line and stores it in line; false (line untouched) at the oldest.
    // shown is the box's text when stepping starts; it comes back after the newest line.  A
    // box that still shows the newest line (the text stays after Enter) counts as showing it,
    // so the first step goes to the line before.
    bool Older(const std::string& shown, std::string& line);

    // Steps to the next newer line, or back to the text shown before stepping started; false
    // (line untouched) when not stepping.
    bool Newer(std::string& line);

private:
    std::vector<std::string> lines_;  // oldest first
    size_t position_ = 0;             // the line shown while stepping; lines_.size() when not
    std::string draft_;               // the box's text when stepping started
};

#endif
