// The status line's drawing: a 12-pixel font whose descenders fit in the line's rows, clipped
// so that nothing reaches the command box or the picture.
#include "viewer/StatusLine.h"

#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

namespace {

const int c_statusFontSize = 12;
const int c_textIndent = 10;  // the label box's left edge
const Fl_Color c_errorColour = fl_rgb_color(176, 0, 0);

int Text_Width(const std::string& text) {
    return static_cast<int>(fl_width(text.c_str(), static_cast<int>(text.size())) + 0.999);
}

}  // namespace

StatusLine::StatusLine(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) { box(FL_NO_BOX); }

void StatusLine::Show(const Status_Text& status) {
    if (status.text == shown_.text && status.error == shown_.error) return;
    shown_ = status;
    Update_Tooltip();
    redraw();
}

void StatusLine::resize(int x, int y, int w, int h) {
    Fl_Widget::resize(x, y, w, h);
    Update_Tooltip();
}

// The whole text as the tooltip, only while the line shows part of it.
void StatusLine::Update_Tooltip() {
    fl_font(FL_HELVETICA, c_statusFontSize);
    const bool cut = Text_Width(shown_.text) > w() - 2 * c_textIndent;
    if (cut)
        copy_tooltip(shown_.text.c_str());
    else
        tooltip(nullptr);
    if (Fl_Tooltip::current() == this) Fl_Tooltip::enter(cut ? this : nullptr);
}

// The line takes the mouse when it comes over it, so that the toolkit shows its tooltip.
int StatusLine::handle(int event) {
    if (event == FL_ENTER || event == FL_MOVE) return 1;
    return Fl_Widget::handle(event);
}

void StatusLine::draw() { Paint(x(), y(), w(), h(), shown_); }

bool StatusLine::Paint(int x, int y, int w, int h, const Status_Text& status) {
    fl_push_clip(x, y, w, h);
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(x, y, w, h);
    bool cut = false;
    if (!status.text.empty()) {
        fl_font(FL_HELVETICA, c_statusFontSize);
        fl_color(status.error ? c_errorColour : FL_FOREGROUND_COLOR);
        const std::string shown = Fit_Text(status.text, w - 2 * c_textIndent, Text_Width);
        cut = shown != status.text;
        // The text's height centred in the rows, so that its descenders stay within them.
        const int baseline = y + (h - fl_height()) / 2 + fl_height() - fl_descent();
        fl_draw(shown.c_str(), x + c_textIndent, baseline);
    }
    fl_pop_clip();
    return cut;
}
