// The viewer's command box: a one-line input whose Up and Down keys step through the lines
// entered in this run, whose Tab completes keywords and file names, and which keeps the line
// just run whole: a click selects it all, so that what is typed next replaces it.
#ifndef PIXMILL_COMMANDINPUT_H
#define PIXMILL_COMMANDINPUT_H

#include <FL/Fl_Input.H>

#include <functional>
#include <string>
#include <vector>

#include "viewer/CommandHistory.h"

class CommandInput : public Fl_Input {
public:
    CommandInput(int x, int y, int w, int h, const char* label);

    int handle(int event) override;
    // Records the box's text as the newest line of the history; until it is changed, a click
    // selects it whole.
    void Remember_Line();

    // Called with the choices when Tab cannot add to the text and several fit.
    std::function<void(const std::vector<std::string>& choices)> on_choices;
    // Called with true when backslash goes down in the empty box, and with false when it comes
    // up again: the window shows the picture as it was before the last command meanwhile.
    std::function<void(bool held)> on_before;

private:
    void Show_Line(const std::string& line);
    void Complete();
    bool Holds_Line_Run() const { return selectOnClick_ && value() == lineRun_; }

    CommandHistory history;
    std::string lineRun_;
    bool selectOnClick_ = false;
    bool wholeClick_ = false;  // a click that selected the line: its drag and release are ours
    bool beforeHeld_ = false;
    int beforeKey_ = 0;  // the key that typed the backslash, to see it come up
};

#endif
