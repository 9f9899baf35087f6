// The command interpreter: one text line to one image operation, and script files run
// line by line on the caller's current-image slot.
#ifndef PIXMILL_SCRIPTHANDLER_H
#define PIXMILL_SCRIPTHANDLER_H

#include <string>

class TargaImage;

class CScriptHandler {
public:
    static bool HandleCommand(const char* line, TargaImage*& image);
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
