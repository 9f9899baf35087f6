// The viewer's command box: a one-line input whose Up and Down keys step through the lines
// entered in this run.
#ifndef PIXMILL_COMMANDINPUT_H
#define PIXMILL_COMMANDINPUT_H

#include <FL/Fl_Input.H>

#include "viewer/CommandHistory.h"

class CommandInput : public Fl_Input {
public:
    CommandInput(int x, int y, int w, int h, const char* label);

    int handle(int event) override;
    // Records the box's text as the newest line of the history.
    void Remember_Line();

private:
    void Show_Line(const std::string& line);

    CommandHistory history;
};

#endif
