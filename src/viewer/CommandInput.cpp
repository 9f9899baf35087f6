// The command box's keys and clicks; everything else is the toolkit's input box unchanged.
#include "viewer/CommandInput.h"

#include <FL/Fl.H>

#include <algorithm>

#include "viewer/Completion.h"
#include "viewer/ViewerKeys.h"

CommandInput::CommandInput(int x, int y, int w, int h, const char* label)
    : Fl_Input(x, y, w, h, label) {}

namespace {

bool Plain_Key() { return (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == 0; }

}  // namespace

// Up and Down are taken whatever the history holds: passed on, they would move the keyboard
// focus to another widget; Tab likewise.  The window's keys (Ctrl+Z, the zoom) are left to the
// window, which gets them as shortcuts: the input box would take Ctrl+Z as undoing its own
// typing.
int CommandInput::handle(int event) {
    switch (event) {
    case FL_KEYBOARD: {
        if (Viewer_Key_Of_Event() != Viewer_Key::Not_Ours) return 0;
        const int key = Fl::event_key();
        if (key == FL_Up || key == FL_Down) {
            std::string line;
            const bool stepped = key == FL_Up ? history.Older(value(), line) : history.Newer(line);
            if (stepped) Show_Line(line);
            return 1;
        }
        if (key == FL_Tab && Plain_Key() && !Fl::event_state(FL_SHIFT)) {
            Complete();
            return 1;
        }
        // Backslash shows the picture before the last command only while the box is empty:
        // with text in it, it types.  The key's own repeats while held change nothing.
        const bool backslash = Fl::event_text()[0] == '\\' && Fl::event_text()[1] == '\0';
        if (backslash && Plain_Key() && (size() == 0 || beforeHeld_)) {
            if (!beforeHeld_) {
                beforeHeld_ = true;
                beforeKey_ = key;
                if (on_before) on_before(true);
            }
            return 1;
        }
        break;
    }
    case FL_KEYUP:
        if (beforeHeld_ && Fl::event_key() == beforeKey_) {
            beforeHeld_ = false;
            if (on_before) on_before(false);
            return 1;
        }
        break;
    case FL_UNFOCUS:
        if (beforeHeld_) {
            beforeHeld_ = false;
            if (on_before) on_before(false);
        }
        break;
    case FL_PUSH:
        // The line just run comes back whole under a click, wherever it lands: typing then
        // replaces it instead of splicing into it.  Later clicks place the cursor as usual.
        if (Holds_Line_Run() && Fl::event_button() == FL_LEFT_MOUSE) {
            selectOnClick_ = false;
            wholeClick_ = true;
            if (Fl::focus() != this) take_focus();
            position(size(), 0);
            redraw();
            return 1;
        }
        break;
    case FL_DRAG:
    case FL_RELEASE:
        if (wholeClick_) {
            if (event == FL_RELEASE) wholeClick_ = false;
            return 1;
        }
        break;
    default:
        break;
    }
    const int handled = Fl_Input::handle(event);
    if (event == FL_KEYBOARD && value() != lineRun_) selectOnClick_ = false;
    return handled;
}

void CommandInput::Remember_Line() {
    history.Add(value());
    lineRun_ = value();
    selectOnClick_ = true;
}

// The recalled line with the cursor at its end, ready to be edited or run.
void CommandInput::Show_Line(const std::string& line) {
    value(line.c_str(), static_cast<int>(line.size()));
    position(size());
}

// Completes the text before the cursor; when there is nothing to add and several choices fit,
// they go to the status line (so a second Tab lists what the first could not decide).
void CommandInput::Complete() {
    const std::string text = value();
    const int cursor = std::max(position(), mark());
    const std::string typed = text.substr(0, static_cast<size_t>(cursor));
    const Completion completion = Complete_Command(typed, Window_Keywords(), ".");
    if (completion.text != typed) {
        replace(0, cursor, completion.text.c_str(), static_cast<int>(completion.text.size()));
        position(static_cast<int>(completion.text.size()));
        return;
    }
    if (completion.choices.size() > 1 && on_choices) on_choices(completion.choices);
}
