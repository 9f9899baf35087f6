// The command interpreter: one text line to one image operation, and script files run
// line by line on the caller's current-image slot.
#ifndef PIXMILL_SCRIPTHANDLER_H
#define PIXMILL_SCRIPTHANDLER_H

class TargaImage;

class CScriptHandler {
public:
    static bool HandleCommand(const char* line, TargaImage*& image);
    static bool HandleScriptFile(const char* filename, TargaImage*& image);

    // The keywords of the command table, in its order (for tools that write scripts).
    static int Keyword_Count();
    static const char* Keyword(int index);

    // Scripts run by "run" from scripts nest at most this deep.
    static const int c_maxScriptDepth = 64;
};

#endif
