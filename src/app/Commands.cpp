// The command table and the small functions that read each command's arguments.
#include "app/Commands.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/ScriptHandler.h"
#include "image/TargaImage.h"
#include "system/Messages.h"

namespace {

const char* const c_sWhiteSpace = " \t\n\r";

// An operation that takes no argument.
template <bool (TargaImage::*Operation)()>
bool Plain(Command_Words&, TargaImage*& image) {
    return (image->*Operation)();
}

// An operation that takes a second image, loaded from the named file for this command only.
// Without a name the loader says "No filename given." and the command says it again, as it
// always has; "diff" answers a missing name with "Unable to load image:  " instead.
template <bool (TargaImage::*Operation)(TargaImage*), bool c_isDiff = false>
bool With_Second_Image(Command_Words& words, TargaImage*& image) {
    char* filename = words.Next();
    TargaImage* second = TargaImage::Load_Image(filename);
    if (second == nullptr) {
        if (filename == nullptr && !c_isDiff)
            Report_Error("No filename given.");
        else
            Report_Error(std::string("Unable to load image:  ") + (filename != nullptr ? filename : ""));
        return false;
    }
    const bool result = (image->*Operation)(second);
    delete second;
    return result;
}

// The new picture replaces the current one only once it has loaded: a mistyped name must not
// cost the user the picture they were working on.
bool Load(Command_Words& words, TargaImage*& image) {
    char* filename = words.Next();
    TargaImage* loaded = TargaImage::Load_Image(filename);
    if (loaded == nullptr) {
        Report_Error(std::string("Unable to load image:  ") + (filename != nullptr ? filename : ""));
        return false;
    }
    delete image;
    image = loaded;
    return true;
}

bool Save(Command_Words& words, TargaImage*& image) {
    char* filename = words.Next();
    if (filename == nullptr) {
        Report_Error("No filename given.");
        return false;
    }
    return image->Save_Image(filename);
}

bool Run(Command_Words& words, TargaImage*& image) {
    return CScriptHandler::HandleScriptFile(words.Next(), image);
}

// Reads a decimal number the way atof does and narrows it to float; no number reads as 0.
float Read_Float(const char* text) { return text != nullptr ? static_cast<float>(std::atof(text)) : 0.0f; }

bool Scale(Command_Words& words, TargaImage*& image) {
    const float factor = Read_Float(words.Next());
    if (!(factor > 0.0f)) {
        Report_Error("Invalid scaling factor.");
        return false;
    }
    return image->Resize(factor);
}

bool Rotate(Command_Words& words, TargaImage*& image) {
    const float angle = Read_Float(words.Next());
    // An infinite or undefined angle has no sine or cosine to turn by.
    if (angle == 0.0f || !std::isfinite(angle)) {
        Report_Error("Invalid rotation angle.");
        return false;
    }
    return image->Rotate(angle);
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
    {"comp-over", A::File, N::Image, With_Second_Image<&TargaImage::Comp_Over>},
    {"comp-in", A::File, N::Image, With_Second_Image<&TargaImage::Comp_In>},
    {"comp-out", A::File, N::Image, With_Second_Image<&TargaImage::Comp_Out>},
    {"comp-atop", A::File, N::Image, With_Second_Image<&TargaImage::Comp_Atop>},
    {"comp-xor", A::File, N::Image, With_Second_Image<&TargaImage::Comp_Xor>},
    {"diff", A::File, N::Image, With_Second_Image<&TargaImage::Difference, true>},
    {"blue-screen", A::None, N::Image, Plain<&TargaImage::Blue_Screen>},
    {"rotate", A::Number, N::Image, Rotate},
};

}  // namespace

Command_Words::Command_Words(const char* line) : line_(line), text_(line), position_(0) {}

char* Command_Words::Next() {
    position_ += std::strspn(&text_[position_], c_sWhiteSpace);
    if (text_[position_] == '\0') return nullptr;
    char* word = &text_[position_];
    position_ += std::strcspn(word, c_sWhiteSpace);
    if (text_[position_] != '\0') text_[position_++] = '\0';
    return word;
}

const Command* Find_Command(const char* keyword) {
    if (keyword == nullptr) return nullptr;
    for (const Command& command : c_commands)
        if (std::strcmp(keyword, command.keyword) == 0) return &command;
    return nullptr;
}

size_t Command_Count() { return sizeof c_commands / sizeof c_commands[0]; }

const Command& Command_At(size_t index) { return c_commands[index]; }
