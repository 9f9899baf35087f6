// The program's command line: runs script files headless, runs a batch, or hands over to the
// window's entry when the build has one (the viewer lies above this layer and calls in here).
#include "app/Program.h"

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
    "usage error.\n"
    "\n"
    "The commands of a script: the command help lists them all, help KEYWORD says more\n"
    "(printf 'help\\n' | pixmill -headless -); the manual: man pixmill.\n";

// A word that the command line does not accept where it stands.
int Usage_Error() {
    // The usage text ends in its own line feed, which the message adds.
    Report(Message_Kind::Diagnostic, std::string(c_sUsage, std::strlen(c_sUsage) - 1));
    return 2;
}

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
        sink.reset(new Message_Sink_Scope([shown](Message_Kind kind, const std::string& text) {
            shown->Erase();
            if (kind == Message_Kind::Diagnostic)
                Print_Diagnostic_Line(text);
            else
                Print_Message_Line(text);
        }));
    }
    ~Headless_Watch() { Release_Interrupted_Progress(); }
};

}  // namespace

// The names printed by "-names"; nothing fills it.
std::vector<const char*> vsStudentNames;

void MakeNames() {}

void DisplayNames() {
    for (const char* name : vsStudentNames) std::cout << name << std::endl;
}

// "-batch" and the words after it: the batch's exit status.
int Batch_Main(int argc, char** argv) {
    Batch_Options options;
    std::string error;
    if (!Parse_Batch_Arguments(std::vector<std::string>(argv + 2, argv + argc), &options, &error)) {
        Report(Message_Kind::Diagnostic, error);
        return Usage_Error();
    }
    // Ctrl+C or SIGTERM stops the pictures in flight (each save keeps the old file and leaves no
    // temporary file) and the batch ends.
    Catch_Interrupts(nullptr);
    return Run_Batch(options);
}

int Run_Program(int argc, char** argv, Window_Entry open_window) {
    // A library call that a cancel left running (End_Program) may still be at work when the
    // program ends.
    if (argc > 1 && std::strcmp(argv[1], c_sBatch) == 0) return End_Program(Batch_Main(argc, argv));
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
    if (open_window == nullptr) {
        Report(Message_Kind::Diagnostic, "This Pixmill is built without its window: use -headless or -batch.");
        return Usage_Error();
    }
    return End_Program(open_window(argc, argv));
}
