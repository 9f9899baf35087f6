// The question window: built for each question and run in a local event loop until answered.
#include "viewer/Question.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <memory>

namespace {

const int c_margin = 12;
const int c_buttonHeight = 26;
const int c_buttonGap = 8;
const int c_textSize = 14;
// Text wider than c_widestText pixels is wrapped to that width, so the window's width is set by
// this cap or by the button row.
const int c_widestText = 480;

// Shared by both callbacks and Ask_Question: chosen holds -1 until a callback sets it, and escape
// is the index Window_Closed reports.
struct Answer {
    int chosen = -1;
    int escape = 0;
    Fl_Window* window = nullptr;
};

struct Button_Choice {
    Answer* answer;
    int index;
};

// Records the pressed button's index and hides the window, which ends the wait loop in
// Ask_Question.
void Button_Pressed(Fl_Widget*, void* data) {
    const Button_Choice* choice = static_cast<Button_Choice*>(data);
    choice->answer->chosen = choice->index;
    choice->answer->window->hide();
}

// Escape and the close button.
void Window_Closed(Fl_Widget*, void* data) {
    // Escape and the close button report the caller's escape index, as if that button had been
    // pressed.
    Answer* answer = static_cast<Answer*>(data);
    answer->chosen = answer->escape;
    answer->window->hide();
}

}  // namespace

int Ask_Question(Fl_Window* owner, const char* title, const std::string& text,
                 const std::vector<const char*>& buttons, int default_button, int escape_button) {
    fl_font(FL_HELVETICA, c_textSize);
    int textW = 0, textH = 0;
    fl_measure(text.c_str(), textW, textH, 0);
    // Measuring again with the width fixed gives the wrapped height: text measured 700 wide is
    // remeasured at 480 and comes back taller.
    if (textW > c_widestText) {  // a long name wraps instead of widening the window
        textW = c_widestText;
        fl_measure(text.c_str(), textW, textH, 0);
    }
    std::vector<int> widths;
    int buttonsW = 0;
    for (const char* label : buttons) {
        int w = 0, h = 0;
        fl_measure(label, w, h);
        // Label width plus 24 pixels of padding, but never under 80: a 30-pixel label gets 80, a
        // 70-pixel one 94.
        widths.push_back(std::max(w + 24, 80));
        buttonsW += widths.back() + c_buttonGap;
    }
    // Drops the gap counted after the last button; with no buttons this leaves -8, which the max
    // below ignores.
    buttonsW -= c_buttonGap;
    const int width = std::max(textW, buttonsW) + 2 * c_margin;
    const int height = textH + c_buttonHeight + 3 * c_margin;

    Answer answer;
    answer.escape = escape_button;
    // The window is made outside any open group so it is not added to the caller's, and the saved
    // group is restored before returning.
    Fl_Group* const outer = Fl_Group::current();
    Fl_Group::current(nullptr);
    std::unique_ptr<Fl_Window> window(new Fl_Window(width, height, title));
    answer.window = window.get();
    Fl_Box* message = new Fl_Box(c_margin, c_margin, width - 2 * c_margin, textH, nullptr);
    message->copy_label(text.c_str());
    message->labelsize(c_textSize);
    message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    // Sized before the loop so its elements never move, since each button's callback keeps a
    // pointer to one.
    std::vector<Button_Choice> choices(buttons.size());
    int x = width - c_margin - buttonsW;
    Fl_Button* focused = nullptr;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const int y = height - c_margin - c_buttonHeight;
        Fl_Button* button = static_cast<int>(i) == default_button
                                ? new Fl_Return_Button(x, y, widths[i], c_buttonHeight, buttons[i])
                                : new Fl_Button(x, y, widths[i], c_buttonHeight, buttons[i]);
        choices[i] = {&answer, static_cast<int>(i)};
        button->callback(Button_Pressed, &choices[i]);
        if (static_cast<int>(i) == default_button) focused = button;
        x += widths[i] + c_buttonGap;
    }
    window->end();
    window->callback(Window_Closed, &answer);
    window->set_modal();
    if (owner != nullptr && owner->shown())
        window->position(owner->x() + (owner->w() - width) / 2, owner->y() + std::max(0, (owner->h() - height) / 2));
    window->show();
    if (focused != nullptr) focused->take_focus();
    while (window->shown()) Fl::wait();
    Fl_Group::current(outer);
    return answer.chosen;
}
