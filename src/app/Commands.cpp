// The command table, the one reading of a command line, and the small functions that hand each
// command's arguments to its operation.
#include "app/Commands.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/ScriptHandler.h"
#include "image/PictureSource.h"
#include "image/TargaImage.h"
#include "ops/Fit.h"
#include "system/Messages.h"
#include "system/Progress.h"

namespace {

const char* const c_sWhiteSpace = " \t\n\r";

// ---- Reading a line ------------------------------------------------------------------------

// Walks a line word by word; a file name may be quoted.
class Word_Reader {
public:
    explicit Word_Reader(const std::string& line) : line_(line) {}

    // The next word; false at the end of the line.
    bool Next(std::string& word) {
        position_ += std::strspn(line_.c_str() + position_, c_sWhiteSpace);
        if (position_ >= line_.size()) return false;
        const size_t length = std::strcspn(line_.c_str() + position_, c_sWhiteSpace);
        word.assign(line_, position_, length);
        position_ += length;
        return true;
    }

    // The next word read as a file name: one that opens with a double quote runs to the closing
    // quote, blanks and all; inside it \" stands for a quote and \\ for a backslash, and every
    // other character, a lone backslash too, for itself.  False at the end of the line; a
    // missing closing quote or text right after it fills `refusal`.
    bool Next_Name(std::string& name, std::string& refusal) {
        position_ += std::strspn(line_.c_str() + position_, c_sWhiteSpace);
        if (position_ >= line_.size()) return false;
        if (line_[position_] != '"') return Next(name);
        name.clear();
        size_t from = position_ + 1;
        for (;; ++from) {
            if (from >= line_.size()) {
                refusal = "File name without its closing quote:  " + line_;
                return true;
            }
            const char ch = line_[from];
            if (ch == '"') break;
            if (ch == '\\' && from + 1 < line_.size() && (line_[from + 1] == '"' || line_[from + 1] == '\\')) ++from;
            name += line_[from];
        }
        position_ = from + 1;
        if (position_ < line_.size() && std::strchr(c_sWhiteSpace, line_[position_]) == nullptr)
            refusal = "Text right after a quoted file name:  " + line_;
        return true;
    }

private:
    const std::string& line_;
    size_t position_ = 0;
};

// Decimal digits after an optional sign, within the range of int (strtol alone would skip
// blanks and read "0x10" or "12px" in part).
bool Read_Whole_Number(const std::string& word, double& value) {
    const char* digits = word.c_str() + (word[0] == '+' || word[0] == '-');
    if (digits[0] == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) return false;
    errno = 0;
    const long number = std::strtol(word.c_str(), nullptr, 10);
    if (errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
    value = static_cast<double>(number);
    return true;
}

// A number as strtod reads it.  `whole` is false when strtod stops inside the word ("50%",
// "0.5x", "1,5"); `started` false when it reads nothing at all ("abc").
void Read_Decimal(const std::string& word, double& value, bool& started, bool& whole) {
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    started = end != word.c_str();
    whole = *end == '\0';
    if (!started) value = 0.0;
}

// Reads the arguments after the keyword by the row's letters; the first fault ends the reading
// with its refusal.
void Read_Arguments(const Command& command, Word_Reader& reader, Command_Line& parsed) {
    bool optional = false;
    std::string word;
    for (const char* letter = command.arguments; *letter != '\0'; ++letter) {
        if (*letter == '[') {
            optional = true;
            continue;
        }
        const bool present = *letter == 'F' ? reader.Next_Name(word, parsed.refusal) : reader.Next(word);
        if (!parsed.refusal.empty()) return;
        if (!present) {
            // A file name or a lenient number the command answers itself.
            if (!optional && *letter != 'F' && *letter != 'n') parsed.refusal = command.Usage();
            return;
        }
        double value = 0.0;
        bool fits = true;
        if (*letter == 'I') {
            fits = Read_Whole_Number(word, value);
        } else if (*letter == 'N' || *letter == 'n') {
            bool started = false, whole = false;
            Read_Decimal(word, value, started, whole);
            fits = *letter == 'n' ? (!started || whole) : (started && whole);
        }
        if (!fits) {
            parsed.refusal = command.Usage();
            return;
        }
        parsed.words.push_back(word);
        parsed.numbers.push_back(value);
    }
    if (reader.Next(word)) parsed.refusal = command.Usage();  // nothing may follow the last argument
}

// ---- The commands ----------------------------------------------------------------------------

// An operation that takes no argument.
template <bool (TargaImage::*Operation)()>
bool Plain(const Command_Line&, TargaImage*& image) {
    return (image->*Operation)();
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
TargaImage* Load_Second_Image(const char* filename, Load_Failure_Report report_failure) {
    // Loading the second image, then the operation.
    Plan_Passes(2);
    std::string name = filename != nullptr ? filename : "";
    TargaImage* second = TargaImage::Load_Image(filename != nullptr ? &name[0] : nullptr);
    if (second == nullptr && !Cancel_Requested()) report_failure(filename);
    return second;
}

// An operation that takes a second image, loaded from the named file.
template <bool (TargaImage::*Operation)(TargaImage*), Load_Failure_Report Report_Failure>
bool With_Second_Image(const Command_Line& line, TargaImage*& image) {
    TargaImage* second = Load_Second_Image(line.Word(0), Report_Failure);
    if (second == nullptr) return false;
    const bool result = (image->*Operation)(second);
    delete second;
    return result;
}

bool Load(const Command_Line& line, TargaImage*& image) { return Load_Current_Image(line.Word(0), image); }

bool Save(const Command_Line& line, TargaImage*& image) {
    if (line.Word(0) == nullptr) {
        Report_Error("No filename given.");
        return false;
    }
    std::string name = line.words[0];
    return image->Save_Image(&name[0]);
}

bool Run(const Command_Line& line, TargaImage*& image) { return CScriptHandler::HandleScriptFile(line.Word(0), image); }

// The operations check their own factor and angle: a word that is no number reads as 0, which
// they refuse.  The number is narrowed to single precision as the operations take it.
bool Scale(const Command_Line& line, TargaImage*& image) { return image->Resize(static_cast<float>(line.Number(0))); }

bool Rotate(const Command_Line& line, TargaImage*& image) { return image->Rotate(static_cast<float>(line.Number(0))); }

// "resize W H", or "resize W" with the height that keeps the aspect ratio.
bool Resize_To(const Command_Line& line, TargaImage*& image) {
    const int width = line.Integer(0);
    if (line.Count() == 2) return image->Resize_To(width, line.Integer(1));
    if (width < 1 || image->width < 1) return image->Resize_To(width, width);
    return image->Resize_To(width, Aspect_Height(image->width, image->height, width));
}

// "fit W H": sides of at least one pixel.
bool Fit_To(const Command_Line& line, TargaImage*& image) {
    if (line.Integer(0) < 1 || line.Integer(1) < 1) {
        Report_Error(line.command->Usage());
        return false;
    }
    return Fit(*image, line.Integer(0), line.Integer(1));
}

// "thumbnail W H": sides of at least one pixel.
bool Thumbnail_To(const Command_Line& line, TargaImage*& image) {
    if (line.Integer(0) < 1 || line.Integer(1) < 1) {
        Report_Error(line.command->Usage());
        return false;
    }
    return Thumbnail(*image, line.Integer(0), line.Integer(1));
}

bool Crop(const Command_Line& line, TargaImage*& image) {
    return image->Crop(line.Integer(0), line.Integer(1), line.Integer(2), line.Integer(3));
}

bool Turn(const Command_Line& line, TargaImage*& image) { return image->Turn(line.Integer(0)); }

// "place FILE X Y": the arguments are all read before the file is.
bool Place(const Command_Line& line, TargaImage*& image) {
    if (line.Word(0) == nullptr) {
        Report_Error(line.command->Usage());
        return false;
    }
    TargaImage* logo = Load_Second_Image(line.Word(0), Report_Not_Loaded_For_Compositing);
    if (logo == nullptr) return false;
    const bool result = image->Place(logo, line.Integer(1), line.Integer(2));
    delete logo;
    return result;
}

// Scripts keep no history: the window answers these rows itself.
bool Window_Only(const Command_Line& line, TargaImage*&) {
    Report_Error("\"" + line.keyword + "\" works only in the window: scripts keep no history of the picture.");
    return false;
}

using N = Image_Need;
using E = Picture_Effect;

#define FILE_USAGE(keyword, name) keyword " " name "  (a name with blanks goes in double quotes)"

const Command c_commands[] = {
    {"load", "F", "FILE", FILE_USAGE("load", "FILE"), "make the picture in FILE the current image", N::Nothing,
     E::Replaces, Load},
    {"save", "F", "FILE", FILE_USAGE("save", "FILE"),
     "write the current image to FILE, in the format its extension names (TGA otherwise)", N::Image, E::Names, Save},
    {"run", "F", "SCRIPT", FILE_USAGE("run", "SCRIPT"), "run the commands of the script file SCRIPT", N::Nothing,
     E::Changes, Run},
    {"gray", "", "", "gray", "gray levels", N::Image, E::Changes, Plain<&TargaImage::To_Grayscale>},
    {"quant-unif", "", "", "quant-unif", "256 colours: uniform quantization", N::Image, E::Changes,
     Plain<&TargaImage::Quant_Uniform>},
    {"quant-pop", "", "", "quant-pop", "256 colours: the most popular ones", N::Image, E::Changes,
     Plain<&TargaImage::Quant_Populosity>},
    {"quant-med", "", "", "quant-med", "256 colours: median cut", N::Image, E::Changes,
     Plain<&TargaImage::Quant_Median>},
    {"dither-thresh", "", "", "dither-thresh", "black and white by a threshold at one half", N::Image, E::Changes,
     Plain<&TargaImage::Dither_Threshold>},
    {"dither-rand", "", "", "dither-rand", "black and white with random noise", N::Image, E::Changes,
     Plain<&TargaImage::Dither_Random>},
    {"dither-order", "", "", "dither-order", "black and white with an ordered 4 x 4 matrix", N::Image, E::Changes,
     Plain<&TargaImage::Dither_Ordered>},
    {"dither-fs", "", "", "dither-fs", "black and white with error diffusion", N::Image, E::Changes,
     Plain<&TargaImage::Dither_FS>},
    {"dither-bright", "", "", "dither-bright", "black and white keeping the average brightness", N::Image,
     E::Changes, Plain<&TargaImage::Dither_Bright>},
    {"dither-cluster", "", "", "dither-cluster", "black and white with a clustered-dot matrix", N::Image,
     E::Changes, Plain<&TargaImage::Dither_Cluster>},
    {"filter-box", "", "", "filter-box", "5 x 5 box blur", N::Image, E::Changes, Plain<&TargaImage::Filter_Box>},
    {"filter-bartlett", "", "", "filter-bartlett", "5 x 5 Bartlett (tent) blur", N::Image, E::Changes,
     Plain<&TargaImage::Filter_Bartlett>},
    {"filter-gauss", "", "", "filter-gauss", "5 x 5 Gaussian blur", N::Image, E::Changes,
     Plain<&TargaImage::Filter_Gaussian>},
    {"filter-edge", "", "", "filter-edge", "5 x 5 edge detection", N::Image, E::Changes,
     Plain<&TargaImage::Filter_Edge>},
    {"filter-enhance", "", "", "filter-enhance", "5 x 5 edge enhancement", N::Image, E::Changes,
     Plain<&TargaImage::Filter_Enhance>},
    {"half", "", "", "half", "half size", N::Image, E::Changes, Plain<&TargaImage::Half_Size>},
    {"double", "", "", "double", "double size", N::Image, E::Changes, Plain<&TargaImage::Double_Size>},
    {"scale", "n", "FACTOR", "scale FACTOR, e.g. scale 0.5 for half size", "any size by a factor above 0", N::Image,
     E::Changes, Scale},
    {"comp-over", "F", "FILE", FILE_USAGE("comp-over", "FILE"), "the current image over FILE's picture", N::Image,
     E::Changes, With_Second_Image<&TargaImage::Comp_Over, Report_Not_Loaded_For_Compositing>},
    {"comp-in", "F", "FILE", FILE_USAGE("comp-in", "FILE"), "the current image in FILE's picture", N::Image,
     E::Changes, With_Second_Image<&TargaImage::Comp_In, Report_Not_Loaded_For_Compositing>},
    {"comp-out", "F", "FILE", FILE_USAGE("comp-out", "FILE"), "the current image out of FILE's picture", N::Image,
     E::Changes, With_Second_Image<&TargaImage::Comp_Out, Report_Not_Loaded_For_Compositing>},
    {"comp-atop", "F", "FILE", FILE_USAGE("comp-atop", "FILE"), "the current image atop FILE's picture", N::Image,
     E::Changes, With_Second_Image<&TargaImage::Comp_Atop, Report_Not_Loaded_For_Compositing>},
    {"comp-xor", "F", "FILE", FILE_USAGE("comp-xor", "FILE"), "the current image xor FILE's picture", N::Image,
     E::Changes, With_Second_Image<&TargaImage::Comp_Xor, Report_Not_Loaded_For_Compositing>},
    {"diff", "F", "FILE", FILE_USAGE("diff", "FILE"), "the difference between the current image and FILE's picture",
     N::Image, E::Changes, With_Second_Image<&TargaImage::Difference, Report_Not_Loaded>},
    {"blue-screen", "", "", "blue-screen", "make the blue background transparent", N::Image, E::Changes,
     Plain<&TargaImage::Blue_Screen>},
    {"rotate", "n", "DEGREES", "rotate DEGREES, e.g. rotate 30 for 30 degrees clockwise",
     "turn by any angle, clockwise; the corners become transparent", N::Image, E::Changes, Rotate},
    {"resize", "I[I", "WIDTH [HEIGHT]", "resize WIDTH [HEIGHT], in whole pixels",
     "to a size in pixels; the height keeps the aspect ratio when left out", N::Image, E::Changes, Resize_To},
    {"crop", "IIII", "X Y WIDTH HEIGHT", "crop X Y WIDTH HEIGHT, in whole pixels",
     "keep the rectangle whose top-left pixel is X, Y", N::Image, E::Changes, Crop},
    {"turn", "I", "DEGREES", "turn 90, turn 180 or turn 270", "an exact quarter or half turn clockwise",
     N::Image, E::Changes, Turn},
    {"flip", "", "", "flip", "upside down", N::Image, E::Changes, Plain<&TargaImage::Flip>},
    {"mirror", "", "", "mirror", "left to right", N::Image, E::Changes, Plain<&TargaImage::Mirror>},
    {"place", "FII", "FILE X Y", "place FILE X Y, X and Y in whole pixels",
     "draw FILE's picture over the current image with its top-left pixel at X, Y", N::Image, E::Changes, Place},
    {"fit", "II", "WIDTH HEIGHT", "fit WIDTH HEIGHT, in whole pixels from 1",
     "shrink to fit within WIDTH x HEIGHT, keeping the aspect ratio; never enlarges", N::Image, E::Changes, Fit_To},
    {"thumbnail", "II", "WIDTH HEIGHT", "thumbnail WIDTH HEIGHT, in whole pixels from 1",
     "fit WIDTH x HEIGHT; a JPEG just loaded is decoded at a reduced size first", N::Picture, E::Changes,
     Thumbnail_To},
    {"undo", "", "", "undo", "the window only: back to the picture before the last change", N::Nothing, E::Undo,
     Window_Only},
    {"redo", "", "", "redo", "the window only: forward again after undo", N::Nothing, E::Redo, Window_Only},
};

#undef FILE_USAGE

}  // namespace

std::string Command::Usage() const { return std::string("Usage:  ") + usage; }

std::string Command::Synopsis() const { return form[0] == '\0' ? keyword : std::string(keyword) + " " + form; }

Command_Line Parse_Command_Line(const char* line) {
    Command_Line parsed;
    parsed.text = line != nullptr ? line : "";
    if (parsed.text[std::strspn(parsed.text.c_str(), c_sWhiteSpace)] == '#') return parsed;  // a comment
    Word_Reader reader(parsed.text);
    if (!reader.Next(parsed.keyword)) return parsed;  // a line of delimiters only, like an empty line
    parsed.command = Find_Command(parsed.keyword.c_str());
    if (parsed.command != nullptr) Read_Arguments(*parsed.command, reader, parsed);
    return parsed;
}

// The new picture replaces the current one only once it has loaded: a mistyped name must not
// cost the user the picture they were working on.
bool Load_Current_Image(const char* filename, TargaImage*& image) {
    std::string name = filename != nullptr ? filename : "";
    TargaImage* loaded = TargaImage::Load_Image_Later(filename != nullptr ? &name[0] : nullptr);
    if (loaded == nullptr) {
        if (!Cancel_Requested()) Report_Not_Loaded(filename);  // a cancel is not a failure to report
        return false;
    }
    if (loaded->Pixels_Pending())
        loaded->Keep_Before(image);  // until its pixels are decoded
    else
        delete image;
    image = loaded;
    return true;
}

namespace {

// The picture from before the load of a pending picture whose file failed, in its place; the
// loader has said why, this adds the load's own line (a cancel is no failure to report).
void Put_Back_Before(TargaImage*& image) {
    if (!Cancel_Requested()) Report_Not_Loaded(image->Source()->name.c_str());
    TargaImage* before = image->Take_Before();
    delete image;
    image = before;
}

}  // namespace

bool Decode_Pending_Picture(TargaImage*& image) {
    if (image == nullptr || !image->Pixels_Pending()) return true;
    int width = 0, height = 0;
    unsigned char* pixels = image->Source()->Decode(1, &width, &height);
    if (pixels != nullptr && Cancel_Requested()) {  // a decode's last row may end on a cancel
        std::free(pixels);
        pixels = nullptr;
    }
    if (pixels != nullptr && (width != image->width || height != image->height)) {
        std::free(pixels);  // not the picture the header promised: the file changed under it
        pixels = nullptr;
    }
    if (pixels == nullptr) {
        // A cancelled decode leaves the picture waiting; one the file cannot give is a failed load.
        if (!Cancel_Requested()) Put_Back_Before(image);
        return false;
    }
    image->Fill_Pending(pixels);
    return true;
}

void Drop_Pending_Picture(TargaImage*& image) {
    if (image != nullptr && image->Pixels_Pending()) Put_Back_Before(image);
}

bool Give_Up_Damaged_Picture(TargaImage*& image) {
    if (image == nullptr || !image->Pixels_Pending() || !image->Source()->damaged) return false;
    Put_Back_Before(image);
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
