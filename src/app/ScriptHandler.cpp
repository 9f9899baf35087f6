// The command interpreter: splits a line into a keyword and its argument, looks the keyword
// up in the command table, guards against a missing image and calls the operation.
#include "app/ScriptHandler.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "image/Constants.h"
#include "system/MemoryBudget.h"
#include "image/TargaImage.h"

namespace {

const char c_asCommands[][30] = {
    "load",          "save",           "run",          "gray",         "quant-unif",
    "quant-pop",     "quant-med",      "dither-thresh", "dither-rand",  "dither-order",
    "dither-fs",     "dither-bright",  "dither-cluster", "filter-box",  "filter-bartlett",
    "filter-gauss",  "filter-edge",    "filter-enhance", "half",        "double",
    "scale",         "comp-over",      "comp-in",      "comp-out",     "comp-atop",
    "comp-xor",      "diff",           "blue-screen",  "rotate",
};
const int c_numCommands = sizeof(c_asCommands) / sizeof(c_asCommands[0]);
static_assert(c_numCommands == 29, "the command table has 29 keywords");

const char* const c_sWhiteSpace = " \t\n\r";
const int c_maxLineLength = 1000;

enum Command {
    LOAD, SAVE, RUN, GRAY, QUANT_UNIF, QUANT_POP, QUANT_MED, DITHER_THRESH, DITHER_RAND,
    DITHER_ORDER, DITHER_FS, DITHER_BRIGHT, DITHER_CLUSTER, FILTER_BOX, FILTER_BARTLETT,
    FILTER_GAUSS, FILTER_EDGE, FILTER_ENHANCE, HALF, DOUBLE, SCALE, COMP_OVER, COMP_IN,
    COMP_OUT, COMP_ATOP, COMP_XOR, DIFF, BLUE_SCREEN, ROTATE, UNRECOGNISED
};

// Operations that take no argument, by command index.
typedef bool (TargaImage::*PlainOperation)();
// Operations that take a second image loaded for the one command.
typedef bool (TargaImage::*CompositeOperation)(TargaImage*);

PlainOperation Plain_Operation(int command) {
    switch (command) {
        case GRAY: return &TargaImage::To_Grayscale;
        case QUANT_UNIF: return &TargaImage::Quant_Uniform;
        case QUANT_POP: return &TargaImage::Quant_Populosity;
        case QUANT_MED: return &TargaImage::Quant_Median;
        case DITHER_THRESH: return &TargaImage::Dither_Threshold;
        case DITHER_RAND: return &TargaImage::Dither_Random;
        case DITHER_ORDER: return &TargaImage::Dither_Ordered;
        case DITHER_FS: return &TargaImage::Dither_FS;
        case DITHER_BRIGHT: return &TargaImage::Dither_Bright;
        case DITHER_CLUSTER: return &TargaImage::Dither_Cluster;
        case FILTER_BOX: return &TargaImage::Filter_Box;
        case FILTER_BARTLETT: return &TargaImage::Filter_Bartlett;
        case FILTER_GAUSS: return &TargaImage::Filter_Gaussian;
        case FILTER_EDGE: return &TargaImage::Filter_Edge;
        case FILTER_ENHANCE: return &TargaImage::Filter_Enhance;
        case HALF: return &TargaImage::Half_Size;
        case DOUBLE: return &TargaImage::Double_Size;
        case BLUE_SCREEN: return &TargaImage::Blue_Screen;
        default: return nullptr;
    }
}

CompositeOperation Composite_Operation(int command) {
    switch (command) {
        case COMP_OVER: return &TargaImage::Comp_Over;
        case COMP_IN: return &TargaImage::Comp_In;
        case COMP_OUT: return &TargaImage::Comp_Out;
        case COMP_ATOP: return &TargaImage::Comp_Atop;
        case COMP_XOR: return &TargaImage::Comp_Xor;
        case DIFF: return &TargaImage::Difference;
        default: return nullptr;
    }
}

// Splits a private copy of a line into tokens, one at a time, like strtok but re-entrant
// (a "run" nests a whole interpreter inside the outer call).
class Tokenizer {
public:
    explicit Tokenizer(const char* line) : text_(line), position_(0) {}

    // The next token, or null when the line holds no more.
    char* Next() {
        position_ += std::strspn(&text_[position_], c_sWhiteSpace);
        if (text_[position_] == '\0') return nullptr;
        char* token = &text_[position_];
        position_ += std::strcspn(token, c_sWhiteSpace);
        if (text_[position_] != '\0') text_[position_++] = '\0';
        return token;
    }

private:
    std::string text_;
    size_t position_;
};

int Find_Command(const char* keyword) {
    if (keyword == nullptr) return UNRECOGNISED;
    for (int i = 0; i < c_numCommands; ++i)
        if (std::strcmp(keyword, c_asCommands[i]) == 0) return i;
    return UNRECOGNISED;
}

void Say(const char* message) { std::cout << message << std::endl; }

void Say(const char* message, const char* name) { std::cout << message << name << std::endl; }

bool Load_Command(char* filename, TargaImage*& image) {
    delete image;
    image = TargaImage::Load_Image(filename);
    if (image != nullptr) return true;
    Say("Unable to load image:  ", filename != nullptr ? filename : "");
    return false;
}

bool Composite_Command(int command, char* filename, TargaImage* image) {
    TargaImage* second = TargaImage::Load_Image(filename);
    if (second == nullptr) {
        if (filename != nullptr)
            Say("Unable to load image:  ", filename);
        else if (command == DIFF)
            Say("Unable to load image:  ");
        else
            Say("No filename given.");
        return false;
    }
    const bool result = (image->*Composite_Operation(command))(second);
    delete second;
    return result;
}

// Reads a decimal number the way atof does and narrows it to float.
float Read_Float(const char* text) { return static_cast<float>(std::atof(text)); }

bool Scale_Command(const char* argument, TargaImage* image) {
    const float factor = argument != nullptr ? Read_Float(argument) : 0.0f;
    if (!(factor > 0.0f)) {
        Say("Invalid scaling factor.");
        return false;
    }
    return image->Resize(factor);
}

bool Rotate_Command(const char* argument, TargaImage* image) {
    const float angle = argument != nullptr ? Read_Float(argument) : 0.0f;
    // An infinite or undefined angle has no sine or cosine to turn by.
    if (angle == 0.0f || !std::isfinite(angle)) {
        Say("Invalid rotation angle.");
        return false;
    }
    return image->Rotate(angle);
}

int g_scriptDepth = 0;

}  // namespace

int CScriptHandler::Keyword_Count() { return c_numCommands; }

const char* CScriptHandler::Keyword(int index) {
    return index >= 0 && index < c_numCommands ? c_asCommands[index] : nullptr;
}

bool CScriptHandler::HandleCommand(const char* line, TargaImage*& image) {
    if (line == nullptr || line[0] == '\0') return true;

    // Each command's large buffers are checked together: one it was granted and has not yet
    // written is not yet in the kernel's figures.
    Memory_Scope memory_scope;
    Tokenizer tokens(line);
    char* keyword = tokens.Next();
    if (keyword == nullptr) return true;  // a line of delimiters only, like an empty line
    const int command = Find_Command(keyword);

    if (image == nullptr && command != LOAD && command != RUN && command != UNRECOGNISED) {
        Say("No image to operate on.  Use \"load\" command to load image.");
        return false;
    }

    switch (command) {
        case LOAD:
            return Load_Command(tokens.Next(), image);
        case SAVE: {
            char* filename = tokens.Next();
            if (filename == nullptr) {
                Say("No filename given.");
                return false;
            }
            return image->Save_Image(filename);
        }
        case RUN:
            return HandleScriptFile(tokens.Next(), image);
        case SCALE:
            return Scale_Command(tokens.Next(), image);
        case ROTATE:
            return Rotate_Command(tokens.Next(), image);
        case COMP_OVER:
        case COMP_IN:
        case COMP_OUT:
        case COMP_ATOP:
        case COMP_XOR:
        case DIFF:
            return Composite_Command(command, tokens.Next(), image);
        case UNRECOGNISED:
            Say("Unable to parse command:  ", line);
            return false;
        default:
            return (image->*Plain_Operation(command))();
    }
}

namespace {

enum LineStatus { LINE_READ, LINE_TOO_LONG, END_OF_FILE };

// Reads one line (up to a line feed, which is consumed and not stored).  A final line without
// a line feed is a line like any other.  A line longer than the buffer is consumed whole and
// reported, so reading always moves on and always ends.
LineStatus Read_Line(std::FILE* file, char* buffer) {
    int length = 0;
    bool too_long = false;
    int ch;
    while ((ch = std::getc(file)) != EOF && ch != '\n') {
        if (length < c_maxLineLength - 1)
            buffer[length++] = static_cast<char>(ch);
        else
            too_long = true;
    }
    buffer[length] = '\0';
    if (ch == EOF && length == 0 && !too_long) return END_OF_FILE;
    return too_long ? LINE_TOO_LONG : LINE_READ;
}

}  // namespace

bool CScriptHandler::HandleScriptFile(const char* filename, TargaImage*& image) {
    if (filename == nullptr) {
        Say("No filename given.");
        return false;
    }
    if (g_scriptDepth >= c_maxScriptDepth) {
        Say("Scripts nested too deeply (more than 64 levels of \"run\"):  ", filename);
        return false;
    }
    std::FILE* file = std::fopen(filename, "r");
    if (file == nullptr) {
        Say("Unable to open file:  ", filename);
        return false;
    }

    ++g_scriptDepth;
    char buffer[c_maxLineLength];
    bool result = true;
    while (result) {
        const LineStatus status = Read_Line(file, buffer);
        if (status == END_OF_FILE) break;
        if (status == LINE_TOO_LONG) {
            Say("Script line longer than 999 characters:  ", filename);
            result = false;
            break;
        }
        result = HandleCommand(buffer, image);
    }
    if (result && std::ferror(file)) {  // a directory, say, opens but cannot be read
        Say("Unable to read file:  ", filename);
        result = false;
    }
    --g_scriptDepth;
    std::fclose(file);
    return result;
}
