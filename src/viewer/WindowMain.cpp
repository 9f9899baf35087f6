// The entry of the build with a window: the command line is walked below (app/Program.h); when
// it asks for neither -headless nor -batch, the window opens here.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include "app/Program.h"
#include "formats/StandardStreams.h"
#include "system/Messages.h"
#include "viewer/ImageWidget.h"

namespace {

// The viewer's label; the toolkit takes a writable string, and the viewer never shows it.
char c_sViewerLabel[] = "Image";

// The toolkit's option parser hands every word it does not know to this callback, which
// claims none of them: the command line's walk has already decided what each word means.
int Arg_Callback(int, char**, int&) { return 0; }

int Open_Window(int argc, char** argv) {
    int i = 1;
    Fl::args(argc, argv, i, Arg_Callback);
    // The toolkit would end the program with a bare "Can't open display"; the way to run
    // without one is worth saying.
    Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        Report(Message_Kind::Diagnostic, "pixmill: no X display: use -headless SCRIPT to run without a window");
        return 1;
    }
    fl_open_display(display);
    // Standard input and output are the terminal's the window was started from, if any: no
    // picture comes from them or goes to them.
    const Standard_Stream_Refusal no_input(
        Standard_Stream::Input, "The window has no standard input to read a picture from: load names a file here.");
    const Standard_Stream_Refusal no_output(
        Standard_Stream::Output, "The window has no standard output to write a picture to: save names a file here.");
    // The window's commands run on a thread of their own, which wakes the event loop with
    // Fl::awake when one ends: the toolkit's thread support must be on before the loop runs.
    Fl::lock();
    Fl_Window* window = new Fl_Window(350, 100, "Quillon Pixmill");
    Fl::visual(0);
    window->begin();
    ImageWidget* viewer = new ImageWidget(0, 0, 350, 100, c_sViewerLabel);
    window->add(viewer);
    window->end();
    // Closing the window (its button or Escape) asks first when there are unsaved changes.
    window->callback(ImageWidget::CloseCallback, viewer);
    window->show(argc, argv);
    const int result = Fl::run();
    delete window;
    return result;
}

}  // namespace

int main(int argc, char** argv) { return Run_Program(argc, argv, Open_Window); }
