// Fuzz target for the command interpreter: a byte string becomes two small pictures of
// different sizes, two scripts and a sequence of command lines (extreme scale factors and
// angles, sizes, rectangles and offsets at the ends of the int range, compositing with and
// placing the other picture, files that claim far more pixels than they hold, quoted and badly
// quoted file names, nested "run"s), run on one image slot.  No input may crash, and a command
// that fails (other than "load" and "run", which are allowed to leave the slot changed) leaves
// the image as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "system/MemoryBudget.h"
#include "app/Commands.h"
#include "app/ScriptHandler.h"
#include "image/TargaImage.h"
#include "formats/tga/TgaInternal.h"
#include "support/TgaBytes.h"

namespace {

// The process stands for a machine with 4 MiB to spare above the budget's margin, so that the
// extreme factors are refused for memory instead of taking gigabytes; pictures that grow past
// c_maxPixels end the input, so that every run stays fast.
const uint64_t c_memoryCeiling = uint64_t(68) << 20;
const uint64_t c_maxPixels = uint64_t(1) << 16;
const int c_maxSide = 24;
const char* const c_oddName = "odd \"name\" \\ one.tga";
const size_t c_maxLines = 24;

const char* const c_factors[] = {"0", "-1", "nan", "inf", "-inf", "1e-30", "1e30", "65536", "65535",
                                 "2730", "2731", "0.5", "1", "1.5", "2", "3", "0.01", "0.333", "big"};
const char* const c_angles[] = {"0", "nan", "inf", "-inf", "1e30", "-1e30", "90", "45", "30",
                                "-17.5", "360", "1e-40", "720.25", "x"};
// Whole-number arguments: small sides and offsets, the turns, the ends of the size limit and
// of int, and words that are not whole numbers.
const char* const c_integers[] = {"0",     "1",     "-1",         "2",           "3",          "5",
                                  "-7",    "24",    "-24",        "90",          "180",        "270",
                                  "65535", "65536", "2147483647", "-2147483648", "2147483648", "+4",
                                  "007",   "1.5",   "x",          "0x10",        "-",          "4px"};

// Reads the input a byte at a time; zeros once it is used up.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    unsigned Next() { return position_ < size_ ? data_[position_++] : 0; }
    bool Done() const { return position_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Scratch files in memory-backed /dev/shm where there is one, named for this process.
struct Files {
    std::string dir;
    std::string Path(const char* name) const { return dir + "/" + name; }
};

const Files& Scratch() {
    static const Files files = [] {
        Files f;
        f.dir = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/fuzz_commands." +
                std::to_string(getpid());
        std::system(("mkdir -p '" + f.dir + "'").c_str());
        return f;
    }();
    return files;
}

void Write(const std::string& path, const std::string& contents) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);
}

// A picture of the given size whose bytes come from a small generator; with `translucent`
// alpha varies too.
std::string Picture_File(int width, int height, unsigned seed, bool translucent) {
    std::vector<unsigned char> pixels(size_t(width) * height * 4);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        pixels[i] = static_cast<unsigned char>(state >> 24);
        if (i % 4 == 3 && !translucent) pixels[i] = 255;
    }
    std::vector<unsigned char> file;
    tga_write_memory(&file, width, height, pixels.data(), TGA_FORMAT_RGBA, seed % 2 == 1, TGA_ROWS_TOP_FIRST);
    return std::string(file.begin(), file.end());
}

// A header that claims width x height pixels of 32 bits, followed by only a few.
std::string Claiming_File(unsigned width, unsigned height) {
    Tga_File file;
    file.width = width;
    file.height = height;
    file.depth = 32;
    file.descriptor = 8;
    file.body.assign(40, 0x7f);
    return As_String(file.Build());
}

// A file argument: one of the scratch files plainly named, the one whose name holds blanks,
// quotes and a backslash (quoted, or quoted badly), a missing one, or none.
std::string File_Argument(unsigned choice) {
    const char* const names[] = {"first.tga", "second.tga", "saved.tga", "claim.tga", "short.tga", "missing.tga"};
    const unsigned count = sizeof(names) / sizeof(names[0]);
    const unsigned pick = choice % (count + 4);
    if (pick == count) return "";
    if (pick > count) {
        std::string quoted = "\"";
        for (char ch : Scratch().Path(c_oddName)) {
            if (ch == '"' || ch == '\\') quoted += '\\';
            quoted += ch;
        }
        if (pick == count + 1) return " " + quoted + "\"";
        return pick == count + 2 ? " " + quoted : " " + quoted + "\"x";  // unclosed; text after the quote
    }
    return " " + Scratch().Path(names[pick]);
}

// count whole-number arguments, more or fewer now and then.
std::string Integer_Arguments(Input& input, int count) {
    const unsigned shape = input.Next();
    if (shape % 16 == 0) --count;
    if (shape % 16 == 1) ++count;
    std::string words;
    const unsigned choices = sizeof(c_integers) / sizeof(c_integers[0]);
    for (int k = 0; k < count; ++k) {
        const unsigned pick = input.Next();
        words += " " + (pick < choices ? std::string(c_integers[pick]) : std::to_string(int(pick - choices) - 100));
    }
    return words;
}

// A word for a W argument: the words commands take, and some they do not.
const char* const c_words[] = {"top-left", "top-right", "bottom-left", "bottom-right", "centre", "center",
                               "gray", "help", "x", "-", "\"q\""};

// A number for an N or n argument: the factor and angle pools, then a spread of values.
std::string Number_Argument(const std::string& keyword, unsigned pick) {
    if (keyword == "rotate") {
        const unsigned count = sizeof(c_angles) / sizeof(c_angles[0]);
        return pick < count ? c_angles[pick] : std::to_string(pick * 7.5 - 500);
    }
    const unsigned count = sizeof(c_factors) / sizeof(c_factors[0]);
    return pick < count ? c_factors[pick] : std::to_string((pick - count) / 32.0);
}

// The arguments of a row made from the input by its letters (so every keyword of the table is
// exercised with the arguments it takes), one too few or one too many now and then, and now
// and then a word after them.
std::string Arguments(Input& input, const Command& command) {
    const std::string keyword = command.keyword;
    const unsigned shape = input.Next();
    std::string line;
    int letters = 0;
    for (const char* letter = command.arguments; *letter != '\0'; ++letter) {
        if (*letter == '[') {
            if (shape % 2 == 0) break;  // the optional ones left out
            continue;
        }
        ++letters;
        if (shape % 16 == 2 && letter[1] == '\0') break;  // one too few
        const unsigned argument = input.Next();
        switch (*letter) {
        case 'F':
            if (keyword == "run") {
                const char* const scripts[] = {"a.pix", "b.pix", "missing.pix"};
                if (argument % 4 < 3) line += " " + Scratch().Path(scripts[argument % 4]);
            } else if (keyword == "save") {
                if (argument % 4 == 0) line += " " + Scratch().Path("saved.tga");
                if (argument % 4 == 1) line += " " + Scratch().dir;  // a directory: cannot be written
                if (argument % 4 == 2) line += " /nonexistent/dir/out.tga";
            } else {
                line += File_Argument(argument);
            }
            break;
        case 'I':
            line += Integer_Arguments(input, 1);
            break;
        case 'N':
        case 'n':
            line += " " + Number_Argument(keyword, argument);
            break;
        default:
            line += std::string(" ") + c_words[argument % (sizeof(c_words) / sizeof(c_words[0]))];
            break;
        }
    }
    if (shape % 16 == 3 || (letters == 0 && shape % 8 == 4)) line += " 1";  // one too many
    if (shape % 16 == 5) line += " extra words";
    return line;
}

// One command line made from the input.
std::string Make_Line(Input& input) {
    const unsigned choice = input.Next();
    if (choice >= 250) return choice == 250 ? "" : choice == 251 ? "  \t" : "# not a command";
    const Command& command = Command_At(choice % Command_Count());
    return command.keyword + Arguments(input, command);
}

std::string Script(Input& input) {
    std::string script;
    const unsigned lines = input.Next() % 6;
    for (unsigned k = 0; k < lines; ++k) script += Make_Line(input) + "\n";
    return script;
}

struct Snapshot {
    bool present = false;
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

Snapshot Take(const TargaImage* image) {
    Snapshot snapshot;
    if (image == nullptr) return snapshot;
    snapshot.present = true;
    snapshot.width = image->width;
    snapshot.height = image->height;
    if (image->pixels != nullptr)
        snapshot.pixels.assign(image->pixels, image->pixels + TargaImage::Byte_Count(image->width, image->height));
    return snapshot;
}

bool Unchanged(const Snapshot& before, const TargaImage* image) {
    const Snapshot after = Take(image);
    return before.present == after.present && before.width == after.width && before.height == after.height &&
           before.pixels == after.pixels;
}

void Remove_Scratch() { std::system(("rm -rf '" + Scratch().dir + "'").c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Set_Memory_Ceiling(c_memoryCeiling);
    // Commands may name files relative to the working folder ("save 1"): they land in the
    // scratch folder, never in the tree the fuzzer was started from.
    if (chdir(Scratch().dir.c_str()) != 0) std::abort();
    std::atexit(Remove_Scratch);
    std::cout.rdbuf(nullptr);  // the messages are not what is checked here
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const int width1 = 1 + input.Next() % c_maxSide, height1 = 1 + input.Next() % c_maxSide;
    const int width2 = 1 + input.Next() % c_maxSide, height2 = 1 + input.Next() % c_maxSide;
    const unsigned seed = input.Next(), flags = input.Next();
    const Files& files = Scratch();
    Write(files.Path("first.tga"), Picture_File(width1, height1, seed, flags & 1));
    Write(files.Path("second.tga"), Picture_File(width2, height2, seed + 1, flags & 2));
    Write(files.Path(c_oddName), Picture_File(width2, height1, seed + 2, true));
    Write(files.Path("claim.tga"), Claiming_File(32768, 32768));
    Write(files.Path("short.tga"), Claiming_File(40 + flags % 64, 30));
    std::remove(files.Path("saved.tga").c_str());
    Write(files.Path("a.pix"), Script(input));
    Write(files.Path("b.pix"), Script(input));

    TargaImage* image = nullptr;
    std::string first = "load " + files.Path("first.tga");
    CScriptHandler::HandleCommand(first.c_str(), image);
    for (size_t n = 0; n < c_maxLines && !input.Done(); ++n) {
        const std::string line = Make_Line(input);
        const Snapshot before = Take(image);
        const bool result = CScriptHandler::HandleCommand(line.c_str(), image);
        // "load" and "run" may leave the slot changed when they fail.
        const Command_Line parsed = Parse_Command_Line(line);
        const bool may_change = parsed.command != nullptr && (parsed.command->effect == Picture_Effect::Replaces ||
                                                              std::string(parsed.command->keyword) == "run");
        if (!result && !may_change && !Unchanged(before, image)) {
            std::fprintf(stderr, "fuzz_commands: \"%s\" failed and changed the image\n", line.c_str());
            std::abort();
        }
        if (image != nullptr && uint64_t(image->width) * uint64_t(image->height) > c_maxPixels) break;
    }
    delete image;
    return 0;
}
