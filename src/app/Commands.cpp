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
#include "formats/ImageFormats.h"
#include "ops/Adjust.h"
#include "ops/Blur.h"
#include "ops/Compare.h"
#include "ops/Composite.h"
#include "ops/Fit.h"
#include "ops/Margins.h"
#include "ops/Metadata.h"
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

// An operation of ops/ that takes no argument.
template <bool (*Operation)(TargaImage&)>
bool Apply(const Command_Line&, TargaImage*& image) {
    return Operation(*image);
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

// The refusal of an argument outside its range: the row's usage line, the image unchanged.
bool Refuse(const Command_Line& line) {
    Report_Error(line.command->Usage());
    return false;
}

// A finite number of at least `least` (or above it when `open`); strtod also reads "inf" and
// "nan", which no command takes.
bool In_Range(double value, double least, bool open, double most = HUGE_VAL) {
    return std::isfinite(value) && (open ? value > least : value >= least) && value <= most;
}

// "fit W H": sides of at least one pixel.
bool Fit_To(const Command_Line& line, TargaImage*& image) {
    if (line.Integer(0) < 1 || line.Integer(1) < 1) return Refuse(line);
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

// Where "place" measures X and Y from: each axis from its start, from its end, or from the
// centred position.
enum class Place_From { Start, End, Centre };

struct Place_Corner {
    const char* word;
    Place_From across;
    Place_From down;
};

const Place_Corner c_placeCorners[] = {
    {"top-left", Place_From::Start, Place_From::Start},
    {"top-right", Place_From::End, Place_From::Start},
    {"bottom-left", Place_From::Start, Place_From::End},
    {"bottom-right", Place_From::End, Place_From::End},
    {"centre", Place_From::Centre, Place_From::Centre},
    {"center", Place_From::Centre, Place_From::Centre},  // the other usual spelling
};

// The logo's top-left coordinate on one axis, offset inwards from where `from` measures:
// from the end, picture - logo - offset; from the centre, floor((picture - logo) / 2) + offset.
// Kept within int: a position that far out is outside the picture either way.
int Place_Position(Place_From from, int picture, int logo, int offset) {
    const int64_t room = int64_t(picture) - logo;
    int64_t position = offset;
    if (from == Place_From::End) position = room - offset;
    if (from == Place_From::Centre) position = (room >= 0 ? room / 2 : -((1 - room) / 2)) + offset;
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(position, INT_MIN), INT_MAX));
}

// "place FILE X Y [CORNER]": the arguments are all read before the file is.
bool Place(const Command_Line& line, TargaImage*& image) {
    if (line.Word(0) == nullptr) return Refuse(line);
    const Place_Corner* corner = &c_placeCorners[0];
    if (line.Word(3) != nullptr) {
        corner = nullptr;
        for (const Place_Corner& known : c_placeCorners)
            if (line.words[3] == known.word) corner = &known;
        if (corner == nullptr) return Refuse(line);
    }
    TargaImage* logo = Load_Second_Image(line.Word(0), Report_Not_Loaded_For_Compositing);
    if (logo == nullptr) return false;
    const int x = Place_Position(corner->across, image->width, logo->width, line.Integer(1));
    const int y = Place_Position(corner->down, image->height, logo->height, line.Integer(2));
    const bool result = image->Place(logo, x, y);
    delete logo;
    return result;
}

bool Brightness(const Command_Line& line, TargaImage*& image) {
    const int amount = line.Integer(0);
    if (amount < -255 || amount > 255) return Refuse(line);
    return Adjust_Brightness(*image, amount);
}

bool Contrast(const Command_Line& line, TargaImage*& image) {
    if (!In_Range(line.Number(0), 0.0, false)) return Refuse(line);
    return Adjust_Contrast(*image, line.Number(0));
}

bool Gamma(const Command_Line& line, TargaImage*& image) {
    if (!In_Range(line.Number(0), 0.0, true)) return Refuse(line);
    return Adjust_Gamma(*image, line.Number(0));
}

// "levels B W [G]": G is 1 when left out.
bool Levels(const Command_Line& line, TargaImage*& image) {
    const int black = line.Integer(0), white = line.Integer(1);
    const double gamma = line.Count() > 2 ? line.Number(2) : 1.0;
    if (black < 0 || white > 255 || black >= white || !In_Range(gamma, 0.0, true)) return Refuse(line);
    return Adjust_Levels(*image, black, white, gamma);
}

bool Saturation(const Command_Line& line, TargaImage*& image) {
    if (!In_Range(line.Number(0), 0.0, false)) return Refuse(line);
    return Adjust_Saturation(*image, line.Number(0));
}

bool Invert(const Command_Line&, TargaImage*& image) { return Invert_Colours(*image); }

bool Auto_Level_Colours(const Command_Line&, TargaImage*& image) { return Auto_Level(*image); }

bool Blur(const Command_Line& line, TargaImage*& image) {
    if (!In_Range(line.Number(0), 0.0, true, c_maxBlurSigma)) return Refuse(line);
    return Gaussian_Blur(*image, line.Number(0));
}

bool Sharpen(const Command_Line& line, TargaImage*& image) {
    if (!In_Range(line.Number(0), 0.0, true, c_maxBlurSigma) || !In_Range(line.Number(1), 0.0, false))
        return Refuse(line);
    return Unsharp_Mask(*image, line.Number(0), line.Number(1));
}

bool Pad_Margins(const Command_Line& line, TargaImage*& image) {
    for (size_t i = 0; i < 4; ++i)
        if (line.Integer(i) < 0) return Refuse(line);
    return Pad(*image, line.Integer(0), line.Integer(1), line.Integer(2), line.Integer(3));
}

bool Trim_Border(const Command_Line&, TargaImage*& image) { return Trim(*image); }

// "compare FILE": the file is loaded, and reported on, as "diff" loads it.
bool Compare_With(const Command_Line& line, TargaImage*& image) {
    TargaImage* other = Load_Second_Image(line.Word(0), Report_Not_Loaded);
    if (other == nullptr) return false;
    const bool result = Compare(*image, *other);
    delete other;
    return result;
}

// "help": every command in table order, or one command at length.
bool Help(const Command_Line& line, TargaImage*&) {
    if (line.Word(0) == nullptr) {
        for (const std::string& text : Help_Lines()) Report(Message_Kind::Note, text);
        return true;
    }
    const Command* command = Find_Command(line.Word(0));
    if (command == nullptr) {
        Report_Error(std::string("No command named \"") + line.Word(0) + "\".");
        const char* near = Nearest_Keyword(line.Word(0));
        if (near != nullptr) Report(Message_Kind::Note, std::string("Did you mean \"") + near + "\"?");
        return false;
    }
    Report(Message_Kind::Note, command->Synopsis());
    Report(Message_Kind::Note, std::string("  ") + command->summary);
    if (command->arguments[0] != '\0') Report(Message_Kind::Note, "  " + command->Usage());
    return true;
}

// "info": the facts about the picture, a line each.
bool Info(const Command_Line&, TargaImage*& image) {
    for (const std::string& fact : Image_Info_Lines(*image)) Report(Message_Kind::Note, fact);
    return true;
}

// "quality N", 1 to 100: the following JPEG and lossy WebP saves.
bool Quality(const Command_Line& line, TargaImage*&) {
    const int quality = line.Integer(0);
    if (quality < 1 || quality > 100) {
        Report_Error(line.command->Usage());
        return false;
    }
    Set_Lossy_Quality(quality);
    return true;
}

// "flatten R G B", each 0 to 255.
bool Flatten_Onto(const Command_Line& line, TargaImage*& image) {
    for (size_t i = 0; i < 3; ++i)
        if (line.Integer(i) < 0 || line.Integer(i) > 255) {
            Report_Error(line.command->Usage());
            return false;
        }
    return Flatten(*image, static_cast<unsigned char>(line.Integer(0)), static_cast<unsigned char>(line.Integer(1)),
                   static_cast<unsigned char>(line.Integer(2)));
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
    {"load", "F", "FILE", FILE_USAGE("load", "FILE"), "make the picture in FILE (- reads standard input) the current image", N::Nothing,
     E::Replaces, Load},
    {"save", "F", "FILE", FILE_USAGE("save", "FILE"),
     "write the current image to FILE, in the format its extension names (TGA otherwise); -.png and the like write to standard output",
     N::Image, E::Names, Save},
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
    {"place", "FII[W", "FILE X Y [CORNER]",
     "place FILE X Y [CORNER], X and Y in whole pixels inwards from CORNER: top-left (the default), top-right, "
     "bottom-left, bottom-right or centre",
     "draw FILE's picture over the current image X, Y pixels in from a corner (the top-left one unless named)",
     N::Image, E::Changes, Place},
    {"fit", "II", "WIDTH HEIGHT", "fit WIDTH HEIGHT, in whole pixels from 1",
     "shrink to fit within WIDTH x HEIGHT, keeping the aspect ratio; never enlarges", N::Image, E::Changes, Fit_To},
    {"brightness", "I", "AMOUNT", "brightness AMOUNT, a whole number from -255 to 255",
     "add AMOUNT to every colour channel", N::Image, E::Changes, Brightness},
    {"contrast", "N", "FACTOR", "contrast FACTOR, a number from 0 (1 leaves the picture as it is)",
     "stretch (above 1) or flatten (below 1) the colours about the middle gray", N::Image, E::Changes, Contrast},
    {"gamma", "N", "GAMMA", "gamma GAMMA, a number above 0 (above 1 brightens)",
     "gamma correction: the mid-tones lighter (above 1) or darker (below 1)", N::Image, E::Changes, Gamma},
    {"levels", "II[N", "BLACK WHITE [GAMMA]",
     "levels BLACK WHITE [GAMMA], whole numbers with 0 <= BLACK < WHITE <= 255 and a number above 0",
     "stretch BLACK..WHITE to the full range, with a gamma (1 unless given)", N::Image, E::Changes, Levels},
    {"saturation", "N", "FACTOR", "saturation FACTOR, a number from 0 (0 gray, 1 unchanged)",
     "more (above 1) or less (below 1) colour, keeping each pixel's luminance", N::Image, E::Changes, Saturation},
    {"invert", "", "", "invert", "the negative: every colour channel 255 minus itself", N::Image, E::Changes, Invert},
    {"auto-level", "", "", "auto-level", "stretch the darkest and lightest colour values to 0 and 255", N::Image,
     E::Changes, Auto_Level_Colours},
    {"blur", "N", "SIGMA", "blur SIGMA, a number from 0 to 100", "Gaussian blur of standard deviation SIGMA pixels",
     N::Image, E::Changes, Blur},
    {"sharpen", "NN", "SIGMA AMOUNT", "sharpen SIGMA AMOUNT, SIGMA a number from 0 to 100, AMOUNT from 0",
     "unsharp mask: AMOUNT times the difference from a Gaussian blur of SIGMA added", N::Image, E::Changes,
     Sharpen},
    {"pad", "IIII", "LEFT TOP RIGHT BOTTOM", "pad LEFT TOP RIGHT BOTTOM, in whole pixels from 0",
     "add transparent margins of those widths", N::Image, E::Changes, Pad_Margins},
    {"trim", "", "", "trim", "remove the border of the top-left pixel's colour", N::Image, E::Changes, Trim_Border},
    {"compare", "F", "FILE", FILE_USAGE("compare", "FILE"),
     "print how far the current image differs from FILE's picture (PSNR, largest difference, pixels)", N::Image,
     E::Leaves, Compare_With},
    {"strip", "", "", "strip", "remove the EXIF and XMP data; the colour profile stays", N::Image, E::Changes,
     Apply<Strip_Metadata>},
    {"to-srgb", "", "", "to-srgb", "convert the colours to sRGB through the picture's colour profile, which goes",
     N::Image, E::Changes, Apply<Convert_To_Srgb>},
    {"info", "", "", "info", "print the size, alpha, colours, profile, EXIF, XMP and file of the picture", N::Image,
     E::Leaves, Info},
    {"quality", "I", "N", "quality N, a whole number from 1 to 100",
     "the quality of the following JPEG and lossy WebP saves (90 until set)", N::Nothing, E::Leaves, Quality},
    {"flatten", "III", "R G B", "flatten R G B, whole numbers from 0 to 255",
     "the picture over an opaque background of that colour", N::Image, E::Changes, Flatten_Onto},
    {"help", "[W", "[KEYWORD]", "help [KEYWORD]", "list every command, or say what one does", N::Nothing,
     E::Leaves, Help},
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

std::vector<std::string> Help_Lines() {
    size_t width = 0;
    for (const Command& command : c_commands) width = std::max(width, command.Synopsis().size());
    std::vector<std::string> lines;
    for (const Command& command : c_commands) {
        std::string synopsis = command.Synopsis();
        synopsis.resize(width + 2, ' ');
        lines.push_back(synopsis + command.summary);
    }
    lines.push_back("A file name with blanks goes in double quotes.  \"help KEYWORD\" says more; the manual: man pixmill");
    return lines;
}

namespace {

// Edits between two words: inserting, deleting or replacing one character, or swapping two
// neighbours (optimal string alignment distance).
size_t Edit_Distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The picture from before the load of a pending picture whose file failed, in its place; the
// loader has said why, this adds the load's own line (a cancel is no failure to report).
void Put_Back_Before(TargaImage*& image) {
    if (!Cancel_Requested()) Report_Not_Loaded(image->Source()->name.c_str());
    TargaImage* before = image->Take_Before();
    delete image;
    image = before;
}

}  // namespace

const char* Nearest_Keyword(const std::string& word) {
    // A long word is never within two edits of a keyword; don't spend time on it.
    if (word.size() > 32) return nullptr;
    const char* found = nullptr;
    for (const Command& command : c_commands) {
        if (Edit_Distance(word, command.keyword) > 2) continue;
        if (found != nullptr) return nullptr;  // two candidates: no guess
        found = command.keyword;
    }
    return found;
}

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
