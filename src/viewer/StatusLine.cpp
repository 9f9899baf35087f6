// The status line's drawing: a small font so that a line fits in the ten rows between the
// command box and the picture, clipped so that nothing reaches either.
#include "viewer/StatusLine.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

namespace {

const int c_statusFontSize = 10;
const int c_textIndent = 10;  // the label box's left edge
const Fl_Color c_errorColour = fl_rgb_color(176, 0, 0);

}  // namespace

StatusLine::StatusLine(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) { box(FL_NO_BOX); }

void StatusLine::Show(const Status_Text& status) {
    if (status.text == shown_.text && status.error == shown_.error) return;
    shown_ = status;
    redraw();
}

void StatusLine::draw() { Paint(x(), y(), w(), h(), shown_); }

void StatusLine::Paint(int x, int y, int w, int h, const Status_Text& status) {
    fl_push_clip(x, y, w, h);
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(x, y, w, h);
    if (!status.text.empty()) {
        fl_font(FL_HELVETICA, c_statusFontSize);
        fl_color(status.error ? c_errorColour : FL_FOREGROUND_COLOR);
        // The baseline leaves room in the ten rows for all but the lowest descenders.
        fl_draw(status.text.c_str(), x + c_textIndent, y + h - fl_descent() / 2 - 1);
    }
    fl_pop_clip();
}
