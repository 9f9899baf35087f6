// The command interpreter: one text line to one image operation, and script files run
// line by line on the caller's current-image slot.
#ifndef PIXMILL_SCRIPTHANDLER_H
#define PIXMILL_SCRIPTHANDLER_H

#include <string>

class TargaImage;
struct Command_Line;

class CScriptHandler {
public:
    static bool HandleCommand(const char* line, TargaImage*& image);
    // Runs a line already read (Parse_Command_Line): the missing-image guard, then the refusal
    // of its arguments, then the command.
    static bool Run_Command_Line(const Command_Line& line, TargaImage*& image);
    // Runs a line as Run_Command_Line does, but leaves `image` as it was: `made` gets the
    // picture the command made in its place, or null when it made none (it failed before
    // changing anything, changed nothing or was cancelled).  The window's command thread runs
    // lines this way, so the picture it shows stays whole and becomes the undo step.
    static bool Run_Keeping(const Command_Line& line, const TargaImage* image, TargaImage*& made);
    // The one place that protects an image from the command run on it: the command works on
    // a borrower (Run_Keeping's contract, without the checks).
    static bool Run_Borrowing(const Command_Line& line, const TargaImage* image, TargaImage*& made);
    // "-" reads the script from standard input.
    static bool HandleScriptFile(const char* filename, TargaImage*& image);
    // Runs a script already read into memory (a batch reads its script once for every
    // picture); `name` stands for it in messages.
    static bool HandleScriptText(const char* name, const std::string& text, TargaImage*& image);

    // The keywords of the command table, in its order (for tools that write scripts).
    static int Keyword_Count();
    static const char* Keyword(int index);

    // Scripts run by "run" from scripts nest at most this deep.
    static const int c_maxScriptDepth = 64;
};

#endif
