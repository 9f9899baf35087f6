// Tab in the command box: the keyword from its first letters, and after a keyword that takes
// a file the file's name, from the folder the name is read against.  Text only; the box puts
// the result in place and the status line shows the choices.
#ifndef PIXMILL_COMPLETION_H
#define PIXMILL_COMPLETION_H

#include <string>
#include <vector>

struct Completion_Keyword {
    std::string keyword;
    bool takes_file = false;  // its first argument is a file name
};

struct Completion {
    // The typed text completed as far as every choice agrees; the typed text itself when
    // nothing fits or nothing is left to add.  A single choice is finished: a keyword or a
    // file name gets the blank that ends it (a quoted name its closing quote first); a folder
    // ends with '/' and stays open for its contents.
    std::string text;
    // Every keyword, or file name within its folder (folders ending with '/'), that fits what
    // was typed, sorted; empty when none does or when there is nothing to complete there.
    std::vector<std::string> choices;
};

// Completes `typed`, the command box's text up to the cursor.  File names are read against
// `directory` unless they start with '/'; hidden entries are offered only to a name that
// starts with a dot.  A name with a blank (or one that starts with a double quote) comes in
// double quotes with \" and \\ standing for a quote and a backslash, as the command line
// reads it; a name already opened with a quote stays quoted.
Completion Complete_Command(const std::string& typed, const std::vector<Completion_Keyword>& keywords,
                            const std::string& directory);

// A file name written as the command line reads it back: as it is, or in double quotes (with
// \" and \\ inside) when it holds a blank or starts with a quote.
std::string Name_As_Typed(const std::string& name);

// What the command box completes: the command table's keywords (the window's undo and redo
// among them), in table order.
const std::vector<Completion_Keyword>& Window_Keywords();

#endif
