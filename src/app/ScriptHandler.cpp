// The command interpreter: takes a line's keyword, looks it up in the command table
// (Commands.cpp), guards against a missing image and calls the row's function; and runs script
// files line by line.
#include "app/ScriptHandler.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/Commands.h"
#include "formats/StandardStreams.h"
#include "system/MemoryBudget.h"
#include "system/Messages.h"
#include "system/Progress.h"
#include "image/PictureSource.h"
#include "image/TargaImage.h"

namespace {

const int c_maxLineLength = 1000;
// Per thread: a batch runs several pictures' scripts at once, each nesting on its own.
thread_local int t_scriptDepth = 0;
// Commands running on this thread: a script's commands run inside the "run" that started it.
thread_local int t_commandDepth = 0;

// The outermost command under a Progress is marked as begun and ended; a cancelled command says
// so once and fails.
template <typename Work>
bool Run_Watched(Progress& progress, Work work) {
    progress.Begin_Command();
    const bool result = work();
    const bool cancelled = progress.Cancelled();
    progress.End_Command();
    if (!cancelled) return result;
    Report(Message_Kind::Note, "Cancelled.");
    return false;
}

// The outermost command of this thread, while one runs under a Progress.
Progress* Watching_Progress() { return t_commandDepth == 1 ? Current_Progress() : nullptr; }

void Say(const char* message, const char* name) { Report_Error(std::string(message) + name); }

}  // namespace

int CScriptHandler::Keyword_Count() { return static_cast<int>(Command_Count()); }

const char* CScriptHandler::Keyword(int index) {
    return index >= 0 && static_cast<size_t>(index) < Command_Count() ? Command_At(index).keyword : nullptr;
}

bool CScriptHandler::HandleCommand(const char* line, TargaImage*& image) {
    if (line == nullptr) return true;
    return Run_Command_Line(Parse_Command_Line(line), image);
}

namespace {

void Say_Line(const char* message, const Command_Line& line) { Say(message, line.text.c_str()); }

// What every line meets before its command runs: a keyword of the table, the missing-image
// guard, then the refusal of its arguments.  False, after saying why, when it may not run.
bool May_Run(const Command_Line& line, bool has_image) {
    if (line.command == nullptr) {
        Say_Line("Unable to parse command:  ", line);
        const char* near = Nearest_Keyword(line.keyword);
        if (near != nullptr) Report(Message_Kind::Note, std::string("Did you mean \"") + near + "\"?");
        return false;
    }
    if (!has_image && line.command->needs != Image_Need::Nothing) {
        Report_Error("No image to operate on.  Use \"load\" command to load image.");
        return false;
    }
    if (!line.refusal.empty()) {
        Report_Error(line.refusal);
        return false;
    }
    return true;
}

// A command's row run on the image, with the pixels that wait in a JPEG's file looked after:
// decoded before a command that needs them (and before a load puts another picture in their
// place: a damaged file fails the script where it would have failed at its load), and at the
// end of a line run on its own; a command that failed on a file that cannot give its pixels
// puts back the picture from before that load; and a command that failed has changed nothing,
// so the picture stays its file's.
bool Run_Row(const Command_Line& line, TargaImage*& image) {
    const bool needs_pixels = line.command->needs == Image_Need::Image || line.command->effect == Picture_Effect::Replaces;
    if (needs_pixels && !Decode_Pending_Picture(image)) return false;
    const TargaImage* const before = image;
    const unsigned char* const pixels = image != nullptr ? image->pixels : nullptr;
    const std::shared_ptr<const Picture_Source> source = image != nullptr ? image->Source() : nullptr;
    bool result = line.command->run(line, image);
    if (!result && !Give_Up_Damaged_Picture(image) && image == before && image != nullptr &&
        image->pixels == pixels && image->Source() == nullptr)
        image->Set_Source(source);
    if (t_scriptDepth == 0 && image != nullptr && image->Pixels_Pending()) {
        result = Decode_Pending_Picture(image) && result;
        Drop_Pending_Picture(image);  // still waiting: the decode was cancelled, and the load with it
    }
    return result;
}

// Counts the commands running on this thread while one runs.
struct Command_Depth {
    Command_Depth() { ++t_commandDepth; }
    ~Command_Depth() { --t_commandDepth; }
};

}  // namespace

bool CScriptHandler::Run_Command_Line(const Command_Line& line, TargaImage*& image) {
    if (line.Blank()) return true;
    if (!May_Run(line, image != nullptr)) return false;
    // Each command's large buffers are checked together: one it was granted and has not yet
    // written is not yet in the kernel's figures.
    Memory_Scope memory_scope;
    const Command_Depth depth;
    Progress* const progress = Watching_Progress();
    if (progress == nullptr) return Run_Row(line, image);
    return Run_Watched(*progress, [&]() {
        if (!progress->keep_image_on_cancel) return Run_Row(line, image);
        TargaImage* made = nullptr;
        const bool result = Run_Borrowing(line, image, made);
        if (made != nullptr) {
            delete image;
            image = made;
        }
        return result;
    });
}

bool CScriptHandler::Run_Keeping(const Command_Line& line, const TargaImage* image, TargaImage*& made) {
    made = nullptr;
    if (line.Blank()) return true;
    if (!May_Run(line, image != nullptr)) return false;
    Memory_Scope memory_scope;
    const Command_Depth depth;
    Progress* const progress = Watching_Progress();
    if (progress == nullptr) return Run_Borrowing(line, image, made);
    return Run_Watched(*progress, [&]() { return Run_Borrowing(line, image, made); });
}

// The one place where a command's image is protected: operations that write in place copy a
// borrowed image first, the others make new buffers, so the image stays as it was whatever the
// command does; a cancelled command's picture is dropped.
bool CScriptHandler::Run_Borrowing(const Command_Line& line, const TargaImage* image, TargaImage*& made) {
    made = nullptr;
    TargaImage* working = image != nullptr ? image->Borrow() : nullptr;
    const bool result = Run_Row(line, working);
    const bool unchanged = working == nullptr || working->Pixels_Pending() ||
                           (image != nullptr && working->Borrows_Pixels() && working->pixels == image->pixels);
    if (unchanged || Cancel_Requested())
        delete working;
    else
        made = working;
    return result;
}

namespace {

enum LineStatus { LINE_READ, LINE_TOO_LONG, LINE_NOT_TEXT, END_OF_FILE };

// Whether a failing line has been named already: only the innermost script names its line.
thread_local bool t_lineNamed = false;

// Reads one line (up to a line feed, which is consumed and not stored).  A final line without
// a line feed is a line like any other.  A line longer than the buffer is consumed whole and
// reported, so reading always moves on and always ends.
LineStatus Read_Line(std::FILE* file, char* buffer) {
    int length = 0;
    bool too_long = false, not_text = false;
    int ch;
    while ((ch = std::getc(file)) != EOF && ch != '\n') {
        if (ch == '\0') not_text = true;
        if (length < c_maxLineLength - 1)
            buffer[length++] = static_cast<char>(ch);
        else
            too_long = true;
    }
    buffer[length] = '\0';
    if (ch == EOF && length == 0 && !too_long) return END_OF_FILE;
    if (not_text) return LINE_NOT_TEXT;
    return too_long ? LINE_TOO_LONG : LINE_READ;
}

// A file with a NUL byte is no script (a picture named by mistake, say): refused before any
// of it runs where the file can be looked through first; a stream is refused at that line.
bool Holds_Nul_Byte(std::FILE* file) {
    struct stat info;
    if (::fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const long start = std::ftell(file);
    if (start < 0) return false;
    char block[4096];
    bool found = false;
    size_t got;
    while (!found && (got = std::fread(block, 1, sizeof block, file)) > 0) found = std::memchr(block, '\0', got) != nullptr;
    std::clearerr(file);
    std::fseek(file, start, SEEK_SET);
    return found;
}

// Refuses one more level of scripts beyond the limit, before the script is opened.
bool Too_Deep(const char* name) {
    if (t_scriptDepth < CScriptHandler::c_maxScriptDepth) return false;
    Say("Scripts nested too deeply (more than 64 levels of \"run\"):  ", name);
    return true;
}

// Runs the lines of an open script; `name` is the script's name in messages.
bool Run_Lines(std::FILE* file, const char* name, TargaImage*& image) {
    ++t_scriptDepth;
    // A script run by the outermost command counts as far as its lines are read; the
    // commands in it are not counted one by one.
    Progress* const progress = Watching_Progress();
    if (progress != nullptr) {
        struct stat info;
        progress->Begin_Pass_Unmuted(::fstat(fileno(file), &info) == 0 && info.st_size > 0 ? info.st_size : 0);
        progress->Mute(true);
    }
    char buffer[c_maxLineLength];
    bool result = true;
    int line_number = 0;
    if (Holds_Nul_Byte(file)) {
        Say("Unable to read file:  ", (std::string(name) + ": not a text file").c_str());
        result = false;
    }
    while (result && !Cancel_Requested()) {
        const long before = std::ftell(file);
        const LineStatus status = Read_Line(file, buffer);
        ++line_number;
        if (status == END_OF_FILE) break;
        if (status == LINE_TOO_LONG) {
            Say("Script line longer than 999 characters:  ", name);
            result = false;
            break;
        }
        if (status == LINE_NOT_TEXT) {
            Say("Unable to read file:  ", (std::string(name) + ": not a text file").c_str());
            result = false;
            break;
        }
        t_lineNamed = false;
        result = CScriptHandler::HandleCommand(buffer, image);
        // The failing line's messages are followed by where it stands, once, by the innermost
        // script; a cancel is no fault of the line.
        if (!result && !t_lineNamed && !Cancel_Requested()) {
            Report_Error(std::string("  at ") + name + " line " + std::to_string(line_number));
            t_lineNamed = true;
        }
        if (progress != nullptr && before >= 0) progress->Advance_Unmuted(static_cast<uint64_t>(std::ftell(file) - before));
    }
    if (progress != nullptr) progress->Mute(false);
    if (result && std::ferror(file)) {  // a directory, say, opens but cannot be read
        Say("Unable to read file:  ", name);
        result = false;
    }
    // The outermost script ends with its picture's pixels decoded: a damaged file fails it as
    // its load would have.
    if (result && t_scriptDepth == 1 && !Cancel_Requested()) result = Decode_Pending_Picture(image);
    --t_scriptDepth;
    return result;
}

// Runs a script just opened and closes it; a script that could not be opened (null) is
// reported with `failure` before its name.
bool Run_And_Close(std::FILE* file, const char* name, const char* failure, TargaImage*& image) {
    if (file == nullptr) {
        Say(failure, name);
        return false;
    }
    const bool result = Run_Lines(file, name, image);
    std::fclose(file);
    return result;
}

}  // namespace

bool CScriptHandler::HandleScriptFile(const char* filename, TargaImage*& image) {
    if (filename == nullptr) {
        Report_Error("No filename given.");
        return false;
    }
    if (Too_Deep(filename)) return false;
    if (std::strcmp(filename, "-") == 0) {
        const Standard_Stream_Refusal script_there(Standard_Stream::Input,
                                                   "Standard input holds the script: it cannot hold a picture too.");
        return Run_Lines(stdin, filename, image);
    }
    return Run_And_Close(std::fopen(filename, "r"), filename, "Unable to open file:  ", image);
}

bool CScriptHandler::HandleScriptText(const char* name, const std::string& text, TargaImage*& image) {
    if (Too_Deep(name)) return false;
    // An empty buffer is not a stream everywhere: an empty script succeeds at once.
    if (text.empty()) return true;
    return Run_And_Close(fmemopen(const_cast<char*>(text.data()), text.size(), "r"), name, "Unable to read file:  ",
                         image);
}
