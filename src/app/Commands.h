// The command table: one row a keyword, with the arguments it takes, how it is written and what
// it does (for usage lines and help), whether it needs a current image, what it does to the
// window's picture, and the function that carries it out.  A line is read once, into a
// Command_Line, by Parse_Command_Line; the interpreter, the window, batch and the fuzzers all
// work from that value.  Adding a command is a function (in ops/ for an operation) and a row in
// Commands.cpp.
#ifndef PIXMILL_COMMANDS_H
#define PIXMILL_COMMANDS_H

#include <cstddef>
#include <string>
#include <vector>

class TargaImage;
struct Command;

// One command line as read: its row, its arguments (a file name unquoted, a number as read), and
// why the arguments are refused when they are.  The refusal is kept rather than reported so that
// the interpreter says "No image to operate on." first, as it always has.
struct Command_Line {
    std::string text;                // the line as given, for messages that quote it
    const Command* command = nullptr;  // null for a blank line, a comment or an unknown keyword
    std::string keyword;             // the first word (empty for a blank line or a comment)
    std::vector<std::string> words;  // the arguments after the keyword, file names unquoted
    std::vector<double> numbers;     // each argument read as a number (0 where it is none)
    std::string refusal;             // the whole message when the arguments are refused

    // Empty, only blanks, or a comment: nothing to run.
    bool Blank() const { return keyword.empty(); }
    size_t Count() const { return words.size(); }
    // The argument at index as a file name or word, or null when the line stops before it.
    const char* Word(size_t index) const { return index < words.size() ? words[index].c_str() : nullptr; }
    // The argument at index as a number; 0 when the line stops before it.
    double Number(size_t index) const { return index < numbers.size() ? numbers[index] : 0.0; }
    int Integer(size_t index) const { return static_cast<int>(Number(index)); }
};

// What the arguments of a row are, one letter each, in order; letters after '[' may be left out.
//   F  a file name, plain or in double quotes (\" a quote, \\ a backslash inside them); the
//      command itself answers a missing name
//   I  a whole number: decimal digits after an optional sign, within the range of int
//   N  a number as strtod reads it, using the whole word
//   n  the same, but a word that does not start as a number reads as 0 and a missing one too,
//      for the commands that refuse 0 with their own message
//   W  a word
// A line that does not fit its row's letters (a word too many, a number with text after it) is
// refused with "Usage:  " and the row's usage line.
//
// What a command does to the window's picture: the window keeps its undo steps and the
// picture's name from this column, never from the keyword.
enum class Picture_Effect {
    Changes,   // may make a new picture (an undo step when it did)
    Replaces,  // a new picture from a file: its name becomes the picture's name ("load")
    Names,     // writes the picture to a file: that file becomes its name ("save")
    Leaves,    // only looks at the picture or prints
    Undo,      // the window's history; scripts have none
    Redo,
};

enum class Image_Need {
    Image,    // refused with "No image to operate on." while there is no current image; the
              // pixels of a picture still waiting in its file are decoded first
    Nothing,  // runs with or without a current image
    Picture,  // as Image, but runs on a picture whose pixels may still wait in its file
};

struct Command {
    const char* keyword;
    const char* arguments;  // the letters above
    const char* form;       // the arguments as written in usage lines and help, e.g. "WIDTH [HEIGHT]"
    const char* usage;      // the usage line after "Usage:  ", e.g. "resize WIDTH [HEIGHT], in whole pixels"
    const char* summary;    // one line for help
    Image_Need needs;
    Picture_Effect effect;
    // Runs with the arguments already read; false when the command failed, after saying why.
    bool (*run)(const Command_Line& line, TargaImage*& image);

    // "Usage:  " and the usage line: the refusal of a malformed line.
    std::string Usage() const;
    // The keyword and its argument form, e.g. "resize WIDTH [HEIGHT]".
    std::string Synopsis() const;
    // Whether the first argument is a file name (for completion and the window's picture name).
    bool Takes_File() const { return arguments[0] == 'F'; }
};

// Reads a line once.  Never fails: an unknown keyword leaves `command` null, malformed
// arguments fill `refusal`.
Command_Line Parse_Command_Line(const char* line);
inline Command_Line Parse_Command_Line(const std::string& line) { return Parse_Command_Line(line.c_str()); }

// What "load FILE" does: the current image is replaced by the file's picture; when the file
// cannot be loaded it stays, and the message says why.
bool Load_Current_Image(const char* filename, TargaImage*& image);

// What "help" prints: a line a command in table order (its form, then its summary), then a
// pointer to "help KEYWORD" and the manual page.
std::vector<std::string> Help_Lines();

// The one keyword within two single-character edits of `word` (insert, delete, replace, swap
// of neighbours), or null when there is none or more than one.
const char* Nearest_Keyword(const std::string& word);
// Pixels that wait: "load" reads a JPEG's header and leaves its pixels in the file until a
// command needs them (Image_Need::Image), so that "load" then "thumbnail" never decodes the whole
// photo.  Inside a script they wait; a line run on its own and the outermost script end with
// them decoded.  Decoding them fails as the load would have failed: the loader's message and
// "Unable to load image:  NAME", and the picture from before that load comes back (a cancelled
// decode leaves the picture waiting).  True when there was nothing to decode or it decoded.
bool Decode_Pending_Picture(TargaImage*& image);
// A pending picture given up (its load cancelled): the picture from before that load comes back.
void Drop_Pending_Picture(TargaImage*& image);
// After a command failed on a picture whose file could not give its pixels (a failed
// "thumbnail"): says so as a failed load does and puts back the picture from before that load.
// False when the picture is not such a one.
bool Give_Up_Damaged_Picture(TargaImage*& image);

// The row of a keyword (keywords are case-sensitive), or null.
const Command* Find_Command(const char* keyword);
// Rows in table order.
size_t Command_Count();
const Command& Command_At(size_t index);

#endif
