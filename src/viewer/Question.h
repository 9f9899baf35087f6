// The window's questions: a small modal window with a line of text and a row of buttons, in
// which Enter chooses the safe answer the caller names, not whatever stands first.
#ifndef PIXMILL_QUESTION_H
#define PIXMILL_QUESTION_H

#include <string>
#include <vector>

class Fl_Window;

// Asks over `owner` and returns the index of the button chosen.  Enter (and Space) choose
// `default_button`; Escape and the window's close button choose `escape_button`; a button's
// underlined letter (marked with & in its label), alone or with Alt, chooses it.  The buttons
// stand left to right in the order given.
int Ask_Question(Fl_Window* owner, const char* title, const std::string& text,
                 const std::vector<const char*>& buttons, int default_button, int escape_button);

#endif
