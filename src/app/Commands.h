// The command table: one row a keyword, with what follows the keyword, whether it needs a
// current image, and the function that carries it out.  The interpreter (ScriptHandler) looks
// keywords up here, applies the missing-image guard and calls the row's function; adding a
// command is adding a row in Commands.cpp.
#ifndef PIXMILL_COMMANDS_H
#define PIXMILL_COMMANDS_H

#include <cstddef>
#include <string>

class TargaImage;

// A command line's words after the keyword, read one at a time (re-entrant, unlike strtok:
// a "run" nests a whole interpreter inside the outer call).
class Command_Words {
public:
    explicit Command_Words(const char* line);
    // The next word, or null when the line holds no more.  The pointer stays valid while this
    // object lives.
    char* Next();
    // The next word read as a file name into `name` (null when the line holds no more).  A word
    // that opens with a double quote runs to the closing quote, blanks and all; inside it \"
    // stands for a quote and \\ for a backslash, and every other character, a lone backslash
    // too, for itself.  Any other word is read as Next reads it.  False, after reporting why,
    // when the closing quote is missing or is followed by more than a blank.
    bool Next_Name(char*& name);
    // The whole line as given (for messages that quote it).
    const char* Line() const { return line_; }

private:
    const char* line_;
    std::string text_;
    size_t position_;
};

enum class Argument_Kind {
    None,               // the keyword alone; anything after it is ignored
    File,               // a file name, plain or in double quotes
    Number,             // a decimal number
    Integers,           // whole numbers, read strictly: nothing else may follow them
    File_And_Integers,  // a file name, then whole numbers read strictly
};

enum class Image_Need {
    Image,    // refused with "No image to operate on." while there is no current image
    Nothing,  // runs with or without a current image
};

struct Command {
    const char* keyword;
    Argument_Kind argument;
    Image_Need needs;
    // Reads its arguments from `words` (the keyword already taken) and runs; false when the
    // command failed, after reporting why.
    bool (*run)(Command_Words& words, TargaImage*& image);
};

// What "load FILE" does: the current image is replaced by the file's picture; when the file
// cannot be loaded it stays, and the message says why.
bool Load_Current_Image(char* filename, TargaImage*& image);

// The row of a keyword (keywords are case-sensitive), or null.
const Command* Find_Command(const char* keyword);
// Rows in table order.
size_t Command_Count();
const Command& Command_At(size_t index);

#endif
