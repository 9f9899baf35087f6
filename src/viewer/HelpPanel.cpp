// The help panel: a text display in a window that stays over its owner.  The display keeps
// the keyboard, and any key but a lone modifier closes the panel.
#include "viewer/HelpPanel.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <algorithm>

namespace {

const int c_panelWidth = 560;
const int c_panelHeight = 420;
const int c_textSize = 13;

// Lone Shift, Control, Alt and the lock keys would otherwise close the panel when they are pressed
// before a real key.
bool Is_Modifier(int key) {
    return (key >= FL_Shift_L && key <= FL_Alt_R) || key == FL_Caps_Lock || key == FL_Num_Lock ||
           key == FL_Meta_L || key == FL_Meta_R || key == FL_Scroll_Lock;
}

class Help_Display : public Fl_Text_Display {
public:
    Help_Display(int x, int y, int w, int h) : Fl_Text_Display(x, y, w, h) {}
    int handle(int event) override {
        // Keys come both as FL_KEYBOARD and as FL_SHORTCUT. Running the window's callback closes
        // the panel through Close_Panel, and returning 1 stops the key from going any further.
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && !Is_Modifier(Fl::event_key())) {
            window()->do_callback();
            return 1;
        }
        return Fl_Text_Display::handle(event);
    }
};

struct Panel {
    Fl_Double_Window* window = nullptr;
    Fl_Text_Buffer* buffer = nullptr;
    Help_Display* display = nullptr;
    std::function<void()> closed;
};

Panel& The_Panel() {
    // A single panel serves the program; it is made on the first show and reused after that.
    static Panel panel;
    return panel;
}

void Close_Panel(Fl_Widget*, void*) {
    Panel& panel = The_Panel();
    panel.window->hide();
    // The callback is moved out and cleared before it runs, so it runs once, and a callback that
    // shows the panel again keeps its own `closed`.
    const std::function<void()> closed = std::move(panel.closed);
    panel.closed = nullptr;
    if (closed) closed();
}

void Make_Panel() {
    Panel& panel = The_Panel();
    Fl_Group* const outer = Fl_Group::current();
    // The current group is cleared so that the new window does not join a group being built; it is
    // restored afterwards.
    Fl_Group::current(nullptr);
    panel.window = new Fl_Double_Window(c_panelWidth, c_panelHeight, "Commands");
    panel.buffer = new Fl_Text_Buffer();
    panel.display = new Help_Display(0, 0, c_panelWidth, c_panelHeight);
    panel.display->buffer(panel.buffer);
    panel.display->textfont(FL_COURIER);
    panel.display->textsize(c_textSize);
    panel.window->end();
    panel.window->resizable(panel.display);
    panel.window->callback(Close_Panel);
    Fl_Group::current(outer);
}

}  // namespace

void Show_Help_Panel(Fl_Window* owner, const std::string& text, std::function<void()> closed) {
    Panel& panel = The_Panel();
    if (panel.window == nullptr) Make_Panel();
    panel.buffer->text(text.c_str());
    // New text is shown from its top line, not from where the last text was scrolled.
    panel.display->scroll(1, 0);
    panel.closed = std::move(closed);
    if (owner != nullptr && owner->shown()) {
        // Centres the panel over the owner, 20 pixels below its top: with an 800-wide owner the
        // panel is placed 120 in. With an owner narrower than 560, std::max puts it at the owner's
        // left edge.
        panel.window->position(owner->x() + std::max(0, (owner->w() - c_panelWidth) / 2), owner->y() + 20);
        panel.window->set_non_modal();
    }
    panel.window->show();
    panel.display->take_focus();
}

bool Help_Panel_Shown() {
    const Panel& panel = The_Panel();
    return panel.window != nullptr && panel.window->shown();
}
