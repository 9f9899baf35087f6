// The window's help: the command list in a panel of its own over the window, with a scrollbar
// for a list longer than the panel; the next key closes it (the mouse wheel and the scrollbar
// scroll it).
#ifndef PIXMILL_HELPPANEL_H
#define PIXMILL_HELPPANEL_H

#include <functional>
#include <string>

class Fl_Window;

// Shows `text` over `owner` (replacing a panel already shown); `closed` runs once the panel
// has closed, so that the owner can take the keyboard back.
void Show_Help_Panel(Fl_Window* owner, const std::string& text, std::function<void()> closed);

// Whether the panel is showing (for tests and for the owner's keys).
bool Help_Panel_Shown();

#endif
