// The status line: one line of small text in the command band, under the command box, that
// leaves the band's grey as it is where there is nothing to say.
#ifndef PIXMILL_STATUSLINE_H
#define PIXMILL_STATUSLINE_H

#include <FL/Fl_Widget.H>

#include "viewer/StatusText.h"

// The band's rows below the command box (which ends at y 40): the status line's place.
const int c_statusTop = 40;
const int c_statusHeight = 10;

class StatusLine : public Fl_Widget {
public:
    StatusLine(int x, int y, int w, int h);

    // Shows the text, repainting only when it changed.
    void Show(const Status_Text& status);
    const Status_Text& Shown() const { return shown_; }
    void draw() override;

    // Paints a status text into the rectangle as the status line does (on the band's grey,
    // errors in red), for the window and for tests that look for the text on the screen.
    static void Paint(int x, int y, int w, int h, const Status_Text& status);

private:
    Status_Text shown_;
};

#endif
