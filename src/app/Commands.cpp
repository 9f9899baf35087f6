// The command table and the small functions that read each command's arguments.
#include "app/Commands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/ScriptHandler.h"
#include "image/TargaImage.h"
#include "system/Messages.h"
#include "system/Progress.h"

namespace {

const char* const c_sWhiteSpace = " \t\n\r";

// Says how a command is written; -1 for the callers that return a count.
int Report_Usage(const char* form) {
    Report_Error(std::string("Usage:  ") + form);
    return -1;
}

// An operation that takes no argument.
template <bool (TargaImage::*Operation)()>
bool Plain(Command_Words&, TargaImage*& image) {
    return (image->*Operation)();
}

// Reads from min_count to max_count whole numbers into values and returns how many: each word
// decimal digits after an optional sign, within the range of int, and no word after them.
// Otherwise reports the command's form and returns -1.
int Read_Integers(Command_Words& words, int* values, int min_count, int max_count, const char* form) {
    int count = 0;
    for (const char* word = words.Next(); word != nullptr; word = words.Next()) {
        if (count == max_count) return Report_Usage(form);
        // strtol alone would skip blanks and read "0x10" or "12px" in part.
        const char* digits = word + (word[0] == '+' || word[0] == '-');
        if (digits[0] == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) return Report_Usage(form);
        errno = 0;
        const long value = std::strtol(word, nullptr, 10);
        if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return Report_Usage(form);
        values[count++] = static_cast<int>(value);
    }
    return count >= min_count ? count : Report_Usage(form);
}

// What a command adds when its file did not load; the loader has already said why.
typedef void (*Load_Failure_Report)(const char* filename);

void Report_Not_Loaded(const char* filename) {
    Report_Error(std::string("Unable to load image:  ") + (filename != nullptr ? filename : ""));
}

// The compositing commands answer a missing name with the loader's "No filename given." said a
// second time, as they always have.
void Report_Not_Loaded_For_Compositing(const char* filename) {
    if (filename == nullptr)
        Report_Error("No filename given.");
    else
        Report_Not_Loaded(filename);
}

// Loads the second image of a command that takes one, for that command only; null, after the
// loader's line and the command's, when it does not load (a cancelled load adds nothing).
TargaImage* Load_Second_Image(char* filename, Load_Failure_Report report_failure) {
    // Loading the second image, then the operation.
    Plan_Passes(2);
    TargaImage* second = TargaImage::Load_Image(filename);
    if (second == nullptr && !Cancel_Requested()) report_failure(filename);
    return second;
}

// An operation that takes a second image, loaded from the named file.
template <bool (TargaImage::*Operation)(TargaImage*), Load_Failure_Report Report_Failure>
bool With_Second_Image(Command_Words& words, TargaImage*& image) {
    char* filename;
    if (!words.Next_Name(filename)) return false;
    TargaImage* second = Load_Second_Image(filename, Report_Failure);
    if (second == nullptr) return false;
    const bool result = (image->*Operation)(second);
    delete second;
    return result;
}

bool Load(Command_Words& words, TargaImage*& image) {
    char* filename;
    if (!words.Next_Name(filename)) return false;  // the current image stays
    return Load_Current_Image(filename, image);
}

bool Save(Command_Words& words, TargaImage*& image) {
    char* filename;
    if (!words.Next_Name(filename)) return false;
    if (filename == nullptr) {
        Report_Error("No filename given.");
        return false;
    }
    return image->Save_Image(filename);
}

bool Run(Command_Words& words, TargaImage*& image) {
    char* filename;
    if (!words.Next_Name(filename)) return false;
    return CScriptHandler::HandleScriptFile(filename, image);
}

// Reads a decimal number the way atof does and narrows it to float; no number reads as 0.
float Read_Float(const char* text) { return text != nullptr ? static_cast<float>(std::atof(text)) : 0.0f; }

// The operations check their own arguments: a factor or an angle read from a word that is no
// number is 0, which they refuse.
bool Scale(Command_Words& words, TargaImage*& image) { return image->Resize(Read_Float(words.Next())); }

bool Rotate(Command_Words& words, TargaImage*& image) { return image->Rotate(Read_Float(words.Next())); }

// "resize W H", or "resize W" with the height that keeps the aspect ratio.
bool Resize_To(Command_Words& words, TargaImage*& image) {
    int size[2] = {0, 0};
    const int count = Read_Integers(words, size, 1, 2, "resize WIDTH [HEIGHT], in whole pixels");
    if (count < 0) return false;
    if (count == 1) {
        if (size[0] < 1 || image->width < 1) return image->Resize_To(size[0], size[0]);
        // The nearest whole height, a half rounded up, and at least one row.
        const int64_t twice = 2 * int64_t(image->height) * size[0] / image->width;
        size[1] = static_cast<int>(std::min<int64_t>(std::max<int64_t>((twice + 1) / 2, 1), INT_MAX));
    }
    return image->Resize_To(size[0], size[1]);
}

bool Crop(Command_Words& words, TargaImage*& image) {
    int box[4] = {0, 0, 0, 0};
    if (Read_Integers(words, box, 4, 4, "crop X Y WIDTH HEIGHT, in whole pixels") < 0) return false;
    return image->Crop(box[0], box[1], box[2], box[3]);
}

bool Turn(Command_Words& words, TargaImage*& image) {
    int degrees = 0;
    if (Read_Integers(words, &degrees, 1, 1, "turn 90, turn 180 or turn 270") < 0) return false;
    return image->Turn(degrees);
}

// "place FILE X Y": the arguments are checked before the file is read.
bool Place(Command_Words& words, TargaImage*& image) {
    const char* const form = "place FILE X Y, X and Y in whole pixels";
    char* filename;
    if (!words.Next_Name(filename)) return false;
    if (filename == nullptr) {
        Report_Usage(form);
        return false;
    }
    int offset[2] = {0, 0};
    if (Read_Integers(words, offset, 2, 2, form) < 0) return false;
    TargaImage* logo = Load_Second_Image(filename, Report_Not_Loaded_For_Compositing);
    if (logo == nullptr) return false;
    const bool result = image->Place(logo, offset[0], offset[1]);
    delete logo;
    return result;
}

using A = Argument_Kind;
using N = Image_Need;

const Command c_commands[] = {
    {"load", A::File, N::Nothing, Load},
    {"save", A::File, N::Image, Save},
    {"run", A::File, N::Nothing, Run},
    {"gray", A::None, N::Image, Plain<&TargaImage::To_Grayscale>},
    {"quant-unif", A::None, N::Image, Plain<&TargaImage::Quant_Uniform>},
    {"quant-pop", A::None, N::Image, Plain<&TargaImage::Quant_Populosity>},
    {"quant-med", A::None, N::Image, Plain<&TargaImage::Quant_Median>},
    {"dither-thresh", A::None, N::Image, Plain<&TargaImage::Dither_Threshold>},
    {"dither-rand", A::None, N::Image, Plain<&TargaImage::Dither_Random>},
    {"dither-order", A::None, N::Image, Plain<&TargaImage::Dither_Ordered>},
    {"dither-fs", A::None, N::Image, Plain<&TargaImage::Dither_FS>},
    {"dither-bright", A::None, N::Image, Plain<&TargaImage::Dither_Bright>},
    {"dither-cluster", A::None, N::Image, Plain<&TargaImage::Dither_Cluster>},
    {"filter-box", A::None, N::Image, Plain<&TargaImage::Filter_Box>},
    {"filter-bartlett", A::None, N::Image, Plain<&TargaImage::Filter_Bartlett>},
    {"filter-gauss", A::None, N::Image, Plain<&TargaImage::Filter_Gaussian>},
    {"filter-edge", A::None, N::Image, Plain<&TargaImage::Filter_Edge>},
    {"filter-enhance", A::None, N::Image, Plain<&TargaImage::Filter_Enhance>},
    {"half", A::None, N::Image, Plain<&TargaImage::Half_Size>},
    {"double", A::None, N::Image, Plain<&TargaImage::Double_Size>},
    {"scale", A::Number, N::Image, Scale},
    {"comp-over", A::File, N::Image, With_Second_Image<&TargaImage::Comp_Over, Report_Not_Loaded_For_Compositing>},
    {"comp-in", A::File, N::Image, With_Second_Image<&TargaImage::Comp_In, Report_Not_Loaded_For_Compositing>},
    {"comp-out", A::File, N::Image, With_Second_Image<&TargaImage::Comp_Out, Report_Not_Loaded_For_Compositing>},
    {"comp-atop", A::File, N::Image, With_Second_Image<&TargaImage::Comp_Atop, Report_Not_Loaded_For_Compositing>},
    {"comp-xor", A::File, N::Image, With_Second_Image<&TargaImage::Comp_Xor, Report_Not_Loaded_For_Compositing>},
    {"diff", A::File, N::Image, With_Second_Image<&TargaImage::Difference, Report_Not_Loaded>},
    {"blue-screen", A::None, N::Image, Plain<&TargaImage::Blue_Screen>},
    {"rotate", A::Number, N::Image, Rotate},
    {"resize", A::Integers, N::Image, Resize_To},
    {"crop", A::Integers, N::Image, Crop},
    {"turn", A::Integers, N::Image, Turn},
    {"flip", A::None, N::Image, Plain<&TargaImage::Flip>},
    {"mirror", A::None, N::Image, Plain<&TargaImage::Mirror>},
    {"place", A::File_And_Integers, N::Image, Place},
};

}  // namespace

// The new picture replaces the current one only once it has loaded: a mistyped name must not
// cost the user the picture they were working on.
bool Load_Current_Image(char* filename, TargaImage*& image) {
    TargaImage* loaded = TargaImage::Load_Image(filename);
    if (loaded == nullptr) {
        if (!Cancel_Requested()) Report_Not_Loaded(filename);  // a cancel is not a failure to report
        return false;
    }
    delete image;
    image = loaded;
    return true;
}

Command_Words::Command_Words(const char* line) : line_(line), text_(line), position_(0) {}

char* Command_Words::Next() {
    position_ += std::strspn(&text_[position_], c_sWhiteSpace);
    if (text_[position_] == '\0') return nullptr;
    char* word = &text_[position_];
    position_ += std::strcspn(word, c_sWhiteSpace);
    if (text_[position_] != '\0') text_[position_++] = '\0';
    return word;
}

bool Command_Words::Next_Name(char*& name) {
    name = Next();
    if (name == nullptr || name[0] != '"') return true;
    // Next stopped at the first blank; a quoted name reads on from its opening quote, decoded
    // in place (it only ever shrinks).
    if (text_[position_ - 1] == '\0' && position_ < text_.size()) text_[position_ - 1] = line_[position_ - 1];
    size_t from = static_cast<size_t>(name - &text_[0]) + 1, to = from - 1;
    for (;; ++from) {
        const char ch = text_[from];
        if (ch == '\0') {
            Report_Error(std::string("File name without its closing quote:  ") + line_);
            return false;
        }
        if (ch == '"') break;
        if (ch == '\\' && (text_[from + 1] == '"' || text_[from + 1] == '\\')) ++from;
        text_[to++] = text_[from];
    }
    const char after = text_[from + 1];
    if (after != '\0' && std::strchr(c_sWhiteSpace, after) == nullptr) {
        Report_Error(std::string("Text right after a quoted file name:  ") + line_);
        return false;
    }
    text_[to] = '\0';
    position_ = after == '\0' ? from + 1 : from + 2;
    return true;
}

const Command* Find_Command(const char* keyword) {
    if (keyword == nullptr) return nullptr;
    for (const Command& command : c_commands)
        if (std::strcmp(keyword, command.keyword) == 0) return &command;
    return nullptr;
}

size_t Command_Count() { return sizeof c_commands / sizeof c_commands[0]; }

const Command& Command_At(size_t index) { return c_commands[index]; }
