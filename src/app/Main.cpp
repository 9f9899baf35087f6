// Program entry: reads the command line and either runs script files headless, runs a batch,
// or opens the interactive window.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/Batch.h"
#include "app/Interrupts.h"
#include "app/ProgressLine.h"
#include "app/ScriptHandler.h"
#include "image/TargaImage.h"
#include "system/Messages.h"
#include "system/Progress.h"
#include "system/StoppableCall.h"
#include "viewer/ImageWidget.h"

namespace {

const char* const c_sNames = "-names";
const char* const c_sHeadless = "-headless";
const char* const c_sBatch = "-batch";

const char* const c_sUsage =
    "Usage:\n"
    "Pixmill [-names] [-headless scriptFilenames . . .]\n"
    "Pixmill -batch SCRIPT -out PATTERN [-jobs N] [-shard K/N] [-skip-existing] [FILE...] [-from LIST]\n"
    "Pixmill -h | --help | --version\n";

const char* const c_sOptions =
    "\n"
    "  -names           print the contributors' names\n"
    "  -headless        run the scripts that follow in order on one current image, with no\n"
    "                   window; - reads a script from standard input\n"
    "  -batch SCRIPT    run SCRIPT on every FILE, each picture loaded, changed and saved on\n"
    "                   its own; a picture that fails does not stop the others\n"
    "  -out PATTERN     where each picture is saved: %s is the file's name without folder\n"
    "                   and extension, %% a %; the extension chooses the format\n"
    "  -jobs N          pictures in flight at once (default: one per core)\n"
    "  -shard K/N       only the pictures at positions K, K+N, K+2N, ... of the list\n"
    "  -skip-existing   leave out the pictures whose output file exists\n"
    "  -from LIST       picture paths from LIST, one a line (- reads standard input)\n"
    "  -h, --help       this text\n"
    "  --version        the version\n"
    "\n"
    "Exit status: 0 when every command and picture succeeded, 1 when one failed, 2 for a\n"
    "usage error.\n";

// A word that the command line does not accept where it stands.
int Usage_Error() {
    std::cerr << c_sUsage << std::flush;
    return 2;
}
// The viewer's label; the toolkit takes a writable string, and the viewer never shows it.
char c_sViewerLabel[] = "Image";

// What the headless run sets up before its first script: the Progress its commands run
// under, the signal handler, and on a terminal the progress line and a message sink that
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
        // Ctrl+C or SIGTERM cancels the running command and the run ends; between commands, it
        // ends at once.
        Catch_Interrupts(&progress);
        if (isatty(STDERR_FILENO) != 1) return;
        line.reset(new Progress_Line(progress, STDERR_FILENO));
        Progress_Line* const shown = line.get();
        sink.reset(new Message_Sink_Scope([shown](Message_Kind, const std::string& text) {
            shown->Erase();
            Print_Message_Line(text);
        }));
    }
    ~Headless_Watch() { Release_Interrupted_Progress(); }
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

// "-batch" and the words after it: the batch's exit status.
int Batch_Main(int argc, char** argv) {
    Batch_Options options;
    std::string error;
    if (!Parse_Batch_Arguments(std::vector<std::string>(argv + 2, argv + argc), &options, &error)) {
        std::cerr << error << std::endl;
        return Usage_Error();
    }
    // Ctrl+C or SIGTERM stops the pictures in flight (each save keeps the old file and leaves no
    // temporary file) and the batch ends.
    Catch_Interrupts(nullptr);
    return Run_Batch(options);
}

int main(int argc, char** argv) {
    // A library call that a cancel left running (End_Program) may still be at work when the
    // program ends.
    if (argc > 1 && std::strcmp(argv[1], c_sBatch) == 0) return End_Program(Batch_Main(argc, argv));
    int i = 1;
    Fl::args(argc, argv, i, Arg_Callback);
    MakeNames();

    // Headless, the status tells whether every command of every script succeeded.
    bool headless = false, failed = false;
    TargaImage* image = nullptr;
    std::unique_ptr<Headless_Watch> watch;
    for (int word = 1; word < argc; ++word) {
        const char* const text = argv[word];
        if (std::strcmp(text, c_sNames) == 0) {
            DisplayNames();
        } else if (!headless && std::strcmp(text, c_sHeadless) == 0) {
            headless = true;
            watch.reset(new Headless_Watch());
        } else if (headless && std::strcmp(text, c_sHeadless) != 0) {
            if (!CScriptHandler::HandleScriptFile(text, image)) failed = true;
            if (watch->progress.Cancelled()) break;  // the scripts after it do not run
        } else if (!headless && (std::strcmp(text, "-h") == 0 || std::strcmp(text, "--help") == 0)) {
            std::cout << c_sUsage << c_sOptions << std::flush;
            return 0;
        } else if (!headless && std::strcmp(text, "--version") == 0) {
            std::cout << "Pixmill " PIXMILL_VERSION << std::endl;
            return 0;
        } else {
            return Usage_Error();
        }
    }
    if (headless) {
        delete image;
        return End_Program(watch->progress.Cancelled() ? 128 + Interrupt_Signal() : failed ? 1 : 0);
    }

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
    return End_Program(result);
}
