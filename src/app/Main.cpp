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
#include "formats/StandardStreams.h"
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
    "                   window; - reads a script from standard input, as does -headless\n"
    "                   alone when standard input is no terminal\n"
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

// The command line's own slips, named before the usage text follows.
void Say_Slip(const std::string& slip) { Report(Message_Kind::Diagnostic, "pixmill: " + slip); }

// A word that the command line does not accept where it stands: what is wrong, then the usage.
int Usage_Error(const std::string& slip) {
    Say_Slip(slip);
    // The usage text ends in its own line feed, which the message adds.
    Report(Message_Kind::Diagnostic, std::string(c_sUsage, std::strlen(c_sUsage) - 1));
    return 2;
}

// A word that is no option: a picture or a script, most likely, named where the window was
// meant to open.
std::string Not_An_Option(const std::string& word, bool has_window) {
    const std::string script = "to run a script: pixmill -headless " + word;
    if (!has_window) return word + " is not an option; " + script;
    const std::string name = word.find_first_of(" \t") == std::string::npos ? word : "\"" + word + "\"";
    return word + " is not an option; to open a picture, type load " + name + " in the window; " + script;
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
        return Usage_Error(error);
    }
    // Ctrl+C or SIGTERM stops the pictures in flight (each save keeps the old file and leaves no
    // temporary file) and the batch ends.
    Catch_Interrupts(nullptr);
    // Every picture of a batch has a file of its own.
    const Standard_Stream_Refusal no_input(Standard_Stream::Input,
                                           "A batch loads its pictures from files: - (standard input) is none.");
    const Standard_Stream_Refusal no_output(Standard_Stream::Output,
                                            "A batch saves its pictures to files: - (standard output) is none.");
    return Run_Batch(options);
}

int Run_Program(int argc, char** argv, Window_Entry open_window) {
    // A library call that a cancel left running (End_Program) may still be at work when the
    // program ends.
    if (argc > 1 && std::strcmp(argv[1], c_sBatch) == 0) return End_Program(Batch_Main(argc, argv));
    MakeNames();

    // Headless, the status tells whether every command of every script succeeded.
    bool headless = false, failed = false, scripts = false;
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
            scripts = true;
            if (!CScriptHandler::HandleScriptFile(text, image)) failed = true;
            if (watch->progress.Cancelled()) break;  // the scripts after it do not run
        } else if (!headless && (std::strcmp(text, "-h") == 0 || std::strcmp(text, "--help") == 0)) {
            std::cout << c_sUsage << c_sOptions << std::flush;
            return 0;
        } else if (!headless && std::strcmp(text, "--version") == 0) {
            std::cout << "Pixmill " PIXMILL_VERSION << std::endl;
            return 0;
        } else if (headless) {
            return Usage_Error("-headless is given once, before its scripts");
        } else if (text[0] == '-' && text[1] != '\0') {
            return Usage_Error(std::string("unknown option: ") + text);
        } else {
            return Usage_Error(Not_An_Option(text, open_window != nullptr));
        }
    }
    if (headless && !scripts) {
        // Typing a script at a terminal is no way to run one: say what is missing instead.
        if (isatty(STDIN_FILENO) == 1) {
            Say_Slip("-headless needs a script: pixmill -headless SCRIPT, or the script on standard input");
            return 2;
        }
        if (!CScriptHandler::HandleScriptFile("-", image)) failed = true;
    }
    if (headless) {
        delete image;
        return End_Program(watch->progress.Cancelled() ? 128 + Interrupt_Signal() : failed ? 1 : 0);
    }
    if (open_window == nullptr) {
        return Usage_Error("this Pixmill is built without its window: use -headless or -batch");
    }
    return End_Program(open_window(argc, argv));
}
