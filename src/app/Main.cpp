// Program entry: reads the command line and either runs script files headless or opens the
// interactive window.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "viewer/ImageWidget.h"
#include "app/ProgressLine.h"
#include "app/ScriptHandler.h"
#include "image/TargaImage.h"
#include "system/Messages.h"
#include "system/Progress.h"

namespace {

const char* const c_sNames = "-names";
const char* const c_sHeadless = "-headless";
// The viewer's label; the toolkit takes a writable string, and the viewer never shows it.
char c_sViewerLabel[] = "Image";

// The exit status of a headless run stopped by Ctrl+C, as a shell reports a process ended by
// SIGINT.
const int c_interruptedStatus = 128 + SIGINT;

// The headless run's commands.  Ctrl+C cancels the running one (a save then keeps the old
// file and leaves no temporary file) and the run ends; between commands, it ends at once.
Progress* g_interruptible = nullptr;

extern "C" void On_Interrupt(int) {
    if (g_interruptible != nullptr && g_interruptible->Running())
        g_interruptible->Cancel();
    else
        _exit(c_interruptedStatus);
}

// What the headless run sets up before its first script: the Progress its commands run
// under, the Ctrl+C handler, and on a terminal the progress line and a message sink that
// erases the line before a message is printed.
struct Headless_Watch {
    Progress progress;
    std::unique_ptr<Progress_Line> line;
    std::unique_ptr<Message_Sink_Scope> sink;
    std::unique_ptr<Progress_Scope> scope;

    Headless_Watch() {
        // The run ends on a cancel, so nothing needs to be kept for the image.
        progress.keep_image_on_cancel = false;
        scope.reset(new Progress_Scope(&progress));
        g_interruptible = &progress;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = On_Interrupt;
        // A second Ctrl+C ends the program at once.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        if (isatty(STDERR_FILENO) != 1) return;
        line.reset(new Progress_Line(progress, STDERR_FILENO));
        Progress_Line* const shown = line.get();
        sink.reset(new Message_Sink_Scope([shown](Message_Kind, const std::string& text) {
            shown->Erase();
            Print_Message_Line(text);
        }));
    }
    ~Headless_Watch() { g_interruptible = nullptr; }
};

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
    std::unique_ptr<Headless_Watch> watch;
    for (int word = 1; word < argc; ++word) {
        if (std::strcmp(argv[word], c_sNames) == 0) {
            DisplayNames();
        } else if (!headless && std::strcmp(argv[word], c_sHeadless) == 0) {
            headless = true;
            watch.reset(new Headless_Watch());
        } else if (headless && std::strcmp(argv[word], c_sHeadless) != 0) {
            CScriptHandler::HandleScriptFile(argv[word], image);
            if (watch->progress.Cancelled()) return c_interruptedStatus;
        } else {
            std::cerr << "Usage:" << std::endl
                      << "Pixmill [-names] [-headless scriptFilenames . . .]" << std::endl;
            return 0;
        }
    }
    if (headless) return 0;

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
