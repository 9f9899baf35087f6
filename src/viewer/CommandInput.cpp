// The command box's history keys; everything else is the toolkit's input box unchanged.
#include "viewer/CommandInput.h"

#include <FL/Fl.H>

#include "viewer/ViewerKeys.h"

CommandInput::CommandInput(int x, int y, int w, int h, const char* label)
    : Fl_Input(x, y, w, h, label) {}

// Up and Down are taken whatever the history holds: passed on, they would move the keyboard
// focus to another widget.  The window's keys (Ctrl+Z, the zoom) are left to the window, which
// gets them as shortcuts: the input box would take Ctrl+Z as undoing its own typing.
int CommandInput::handle(int event) {
    if (event == FL_KEYBOARD && Viewer_Key_Of_Event() != Viewer_Key::Not_Ours) return 0;
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Up || Fl::event_key() == FL_Down)) {
        std::string line;
        const bool stepped = Fl::event_key() == FL_Up ? history.Older(value(), line)
                                                      : history.Newer(line);
        if (stepped) Show_Line(line);
        return 1;
    }
    return Fl_Input::handle(event);
}

void CommandInput::Remember_Line() { history.Add(value()); }

// The recalled line with the cursor at its end, ready to be edited or run.
void CommandInput::Show_Line(const std::string& line) {
    value(line.c_str(), static_cast<int>(line.size()));
    position(size());
}
