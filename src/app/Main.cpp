// Program entry: reads the command line and either runs script files headless or opens the
// interactive window.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstring>
#include <iostream>
#include <vector>

#include "viewer/ImageWidget.h"
#include "app/ScriptHandler.h"
#include "image/TargaImage.h"

namespace {

const char* const c_sNames = "-names";
const char* const c_sHeadless = "-headless";
// The viewer's label; the toolkit takes a writable string, and the viewer never shows it.
char c_sViewerLabel[] = "Image";

}  // namespace

// The names printed by "-names"; nothing fills it.
std::vector<const char*> vsStudentNames;

// The toolkit's option parser hands every word it does not know to this callback, which
// claims none of them: the walk in main decides what each word means.
int Arg_Callback(int, char**, int&) { return 0; }

void MakeNames() {}

void DisplayNames() {
    for (const char* name : vsStudentNames) std::cout << name << std::endl;
}

int main(int argc, char** argv) {
    int i = 1;
    Fl::args(argc, argv, i, Arg_Callback);
    MakeNames();

    bool headless = false;
    TargaImage* image = nullptr;
    for (int word = 1; word < argc; ++word) {
        if (std::strcmp(argv[word], c_sNames) == 0) {
            DisplayNames();
        } else if (!headless && std::strcmp(argv[word], c_sHeadless) == 0) {
            headless = true;
        } else if (headless && std::strcmp(argv[word], c_sHeadless) != 0) {
            CScriptHandler::HandleScriptFile(argv[word], image);
        } else {
            std::cerr << "Usage:" << std::endl
                      << "Pixmill [-names] [-headless scriptFilenames . . .]" << std::endl;
            return 0;
        }
    }
    if (headless) return 0;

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
