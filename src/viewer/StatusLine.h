// The status line: one line of text in the command band, under the command box, that leaves
// the band's grey as it is where there is nothing to say.  A line too long for the window ends
// with an ellipsis, and its whole text shows as the line's tooltip.
#ifndef PIXMILL_STATUSLINE_H
#define PIXMILL_STATUSLINE_H

#include <FL/Fl_Widget.H>

#include "viewer/StatusText.h"

// The command box's rows in the band, and below them, to the band's end at y 50, the status
// line's: room for a readable font with its descenders and underscores whole.
const int c_commandTop = 4;
const int c_commandHeight = 28;
const int c_statusTop = c_commandTop + c_commandHeight;
const int c_statusHeight = 18;

class StatusLine : public Fl_Widget {
public:
    StatusLine(int x, int y, int w, int h);

    // Shows the text, repainting only when it changed.
    void Show(const Status_Text& status);
    const Status_Text& Shown() const { return shown_; }
    void draw() override;
    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;

    // Paints a status text into the rectangle as the status line does (on the band's grey,
    // errors in red, cut with an ellipsis to the width), for the window and for tests that
    // look for the text on the screen.  True when the text had to be cut.
    static bool Paint(int x, int y, int w, int h, const Status_Text& status);

private:
    void Update_Tooltip();

    Status_Text shown_;
};

#endif
