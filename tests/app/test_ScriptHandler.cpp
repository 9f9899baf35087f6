// The command interpreter: keyword lookup, the no-image guard, argument checks, messages and
// script files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Commands.h"
#include "support/CommandCheck.h"
#include "support/SlotFixture.h"

namespace {

const std::string c_noImage = "No image to operate on.  Use \"load\" command to load image.\n";

class ScriptHandlerTest : public Slot_Test {
protected:
    // Runs a line on a fresh 3 x 2 picture: it must fail, print `out` and leave the picture
    // as it was.
    void Expect_Refused(const std::string& line, const std::string& out) {
        slot_ = Make_Uniform(3, 2, 10, 20, 30, 255);
        const Bytes before = Pixels_Of(*slot_);
        const Outcome outcome = Run_Command(line, slot_);
        EXPECT_FALSE(outcome.result) << line;
        EXPECT_EQ(outcome.out, out) << line;
        ASSERT_NE(slot_, nullptr) << line;
        EXPECT_EQ(Pixels_Of(*slot_), before) << line;
        delete slot_;
        slot_ = nullptr;
    }
};

std::string With(std::string text, const std::string& placeholder, const std::string& value) {
    const size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
    return text;
}


}  // namespace

TEST_F(ScriptHandlerTest, MessagesWithAnEmptySlot) {
    struct Case {
        const char* line;
        bool result;
        std::string out;
    } cases[] = {
        {"", true, ""},
        {" \t\r", true, ""},                       // delimiters only: like an empty line
        {"# gray", true, ""},                      // a comment, even naming a command
        {" \t#", true, ""},
        {"gray # and a remark", false, c_noImage}, // only a whole line is a comment
        {"gray", false, c_noImage},
        {"save out.tga", false, c_noImage},        // the guard comes before the argument
        {"scale", false, c_noImage},
        {"comp-over x.tga", false, c_noImage},
        {"blue-screen", false, c_noImage},
        {"GRAY", false, "Unable to parse command:  GRAY\n"},
        {"  frobnicate  now", false, "Unable to parse command:    frobnicate  now\n"},
        {"load", false, "No filename given.\nUnable to load image:  \n"},
        {"run", false, "No filename given.\n"},
        {"run /nonexistent/script.pix", false, "Unable to open file:  /nonexistent/script.pix\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Run_Command(c.line, slot_);
        EXPECT_EQ(outcome.result, c.result) << c.line;
        EXPECT_EQ(outcome.out, c.out) << c.line;
        EXPECT_EQ(slot_, nullptr);
    }
}

TEST_F(ScriptHandlerTest, ArgumentChecksWithAnImage) {
    struct Case {
        const char* line;
        std::string out;
    } cases[] = {
        {"save", "No filename given.\n"},
        {"scale", "Invalid scaling factor.\n"},
        {"scale 0", "Invalid scaling factor.\n"},
        {"scale -2", "Invalid scaling factor.\n"},
        {"scale big", "Invalid scaling factor.\n"},
        {"scale 1e-50", "Invalid scaling factor.\n"},  // positive as a double, 0 as a float
        {"scale nan", "Invalid scaling factor.\n"},
        {"rotate", "Invalid rotation angle.\n"},
        {"rotate 0", "Invalid rotation angle.\n"},
        {"rotate north", "Invalid rotation angle.\n"},
        {"rotate inf", "Invalid rotation angle.\n"},
        {"rotate nan", "Invalid rotation angle.\n"},
        {"comp-over", "No filename given.\nNo filename given.\n"},
        {"comp-xor", "No filename given.\nNo filename given.\n"},
        {"diff", "No filename given.\nUnable to load image:  \n"},
    };
    for (const Case& c : cases) Expect_Refused(c.line, c.out);
}

// A load that fails keeps the picture the slot held, pixels and size, and says why.
TEST_F(ScriptHandlerTest, FailedLoadKeepsTheCurrentImage) {
    Write_File(Path("broken.tga"), std::string(10, 'x'));
    const std::string lines[] = {"load", "load /nonexistent/picture.tga", "load " + Path("broken.tga")};
    for (const std::string& line : lines) {
        slot_ = Make_Uniform(2, 3, 1, 2, 3, 255);
        const Bytes before = Pixels_Of(*slot_);
        const TargaImage* held = slot_;
        const Outcome outcome = Run_Command(line, slot_);
        EXPECT_FALSE(outcome.result) << line;
        ASSERT_EQ(slot_, held) << line;
        EXPECT_EQ(slot_->width, 2) << line;
        EXPECT_EQ(slot_->height, 3) << line;
        EXPECT_EQ(Pixels_Of(*slot_), before) << line;
        EXPECT_NE(outcome.out.find("Unable to load image:  "), std::string::npos) << outcome.out;
        delete slot_;
        slot_ = nullptr;
    }
}

// A script stops at a failed load with the picture it had made so far still in the slot.
TEST_F(ScriptHandlerTest, ScriptStoppedByAFailedLoadKeepsItsPicture) {
    slot_ = Make_Uniform(2, 2, 200, 100, 50, 255);
    Write_File(Path("a.pix"), "gray\nload /nonexistent/picture.tga\nhalf\n");
    TargaImage* expected = Make_Uniform(2, 2, 200, 100, 50, 255);
    ASSERT_TRUE(expected->To_Grayscale());
    const Outcome outcome = Run_Script(Path("a.pix"), slot_);
    EXPECT_FALSE(outcome.result);
    ASSERT_NE(slot_, nullptr);
    EXPECT_EQ(slot_->width, 2);
    EXPECT_EQ(Pixels_Of(*slot_), Pixels_Of(*expected));
    delete expected;
}

TEST_F(ScriptHandlerTest, KeywordAndArgumentSplitting) {
    // Leading blanks and tabs, tab as separator, CR before LF.
    for (const char* line : {"\t  scale\t-1", "scale   -1\r", "scale -1\r\n", "scale -1 \t"}) {
        slot_ = Make_Uniform(1, 1, 0, 0, 0, 255);
        EXPECT_EQ(Run_Command(line, slot_).out, "Invalid scaling factor.\n") << line;
        delete slot_;
        slot_ = nullptr;
    }
}

TEST_F(ScriptHandlerTest, ScriptStopsAtTheFirstFailure) {
    Write_File(Path("a.pix"), "\nscale -1\nGRAY\n");
    slot_ = Make_Uniform(1, 1, 0, 0, 0, 255);
    const Outcome outcome = Run_Script(Path("a.pix"), slot_);
    EXPECT_FALSE(outcome.result);
    // The third line never ran; the failing line is named.
    EXPECT_EQ(outcome.out, "Invalid scaling factor.\n  at " + Path("a.pix") + " line 2\n");
}

TEST_F(ScriptHandlerTest, LinesOfAScript) {
    struct Case {
        std::string contents;
        bool result;
        std::string out;
    } cases[] = {
        {"", true, ""},
        {"\n\n\r\n \t \n", true, ""},
        {"nope\r\nnever\r\n", false, "Unable to parse command:  nope\r\n  at SCRIPT line 1\n"},
        // A last line without a line feed runs like every other line.
        {"\nlast", false, "Unable to parse command:  last\n  at SCRIPT line 2\n"},
        {std::string(999, ' ') + "\nbad", false, "Unable to parse command:  bad\n  at SCRIPT line 2\n"},
        // A NUL byte: a picture named as a script, say; nothing of it runs.
        {std::string("gray\n\x89PNG\0\0", 12), false, "Unable to read file:  SCRIPT: not a text file\n"},
    };
    for (const Case& c : cases) {
        Write_File(Path("s.pix"), c.contents);
        const Outcome outcome = Run_Script(Path("s.pix"), slot_);
        EXPECT_EQ(outcome.result, c.result) << c.contents.size();
        EXPECT_EQ(outcome.out, With(c.out, "SCRIPT", Path("s.pix"))) << c.contents.size();
    }
}

TEST_F(ScriptHandlerTest, OverlongLineIsReportedAndEndsTheScript) {
    Write_File(Path("long.pix"), std::string(1000, ' ') + "gray\nbad\n");
    const Outcome outcome = Run_Script(Path("long.pix"), slot_);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "Script line longer than 999 characters:  " + Path("long.pix") + "\n");
}

TEST_F(ScriptHandlerTest, RunNestsOnTheSameSlotAndPassesFailureOut) {
    Write_File(Path("inner.pix"), "scale -3\n");
    Write_File(Path("outer.pix"), "run " + Path("inner.pix") + "\nnever\n");
    slot_ = Make_Uniform(1, 1, 0, 0, 0, 255);
    const Outcome outcome = Run_Script(Path("outer.pix"), slot_);
    EXPECT_FALSE(outcome.result);
    // Only the innermost script names its line.
    EXPECT_EQ(outcome.out, "Invalid scaling factor.\n  at " + Path("inner.pix") + " line 1\n");
}

TEST_F(ScriptHandlerTest, SelfRunningScriptEndsWithAMessage) {
    Write_File(Path("self.pix"), "run " + Path("self.pix") + "\n");
    const Outcome outcome = Run_Script(Path("self.pix"), slot_);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "Scripts nested too deeply (more than 64 levels of \"run\"):  " + Path("self.pix") +
                               "\n  at " + Path("self.pix") + " line 1\n");
    // The bound is per nesting, not per run: a fresh script runs afterwards.
    Write_File(Path("ok.pix"), "\n");
    EXPECT_TRUE(Run_Script(Path("ok.pix"), slot_).result);
}

// Scripts 1 .. n, each running the next; the last turns the image gray.  n levels of scripts
// work up to 64; at 65 the last "run" fails, and with it every level above.
TEST_F(ScriptHandlerTest, SixtyFourLevelsOfScriptsRunAndTheNextFails) {
    for (int levels : {64, 65}) {
        for (int k = 1; k < levels; ++k)
            Write_File(Path("level" + std::to_string(k) + ".pix"), "run " + Path("level" + std::to_string(k + 1) + ".pix") + "\n");
        Write_File(Path("level" + std::to_string(levels) + ".pix"), "gray\n");
        delete slot_;
        slot_ = Make_Uniform(1, 1, 200, 100, 0, 255);
        const Outcome outcome = Run_Script(Path("level1.pix"), slot_);
        const bool deepest_ran = Pixels_Of(*slot_) != Bytes{200, 100, 0, 255};
        if (levels == 64) {
            EXPECT_TRUE(outcome.result);
            EXPECT_EQ(outcome.out, "");
            EXPECT_TRUE(deepest_ran);
        } else {
            EXPECT_FALSE(outcome.result);
            EXPECT_EQ(outcome.out, "Scripts nested too deeply (more than 64 levels of \"run\"):  " + Path("level65.pix") +
                                       "\n  at " + Path("level64.pix") + " line 1\n");
            EXPECT_FALSE(deepest_ran);
        }
    }
}

TEST_F(ScriptHandlerTest, UnreadableScript) {
    EXPECT_EQ(Run_Script(dir_, slot_).out, "Unable to read file:  " + dir_ + "\n");
    bool result = true;
    const std::string out = Capture_Stdout([&] { result = CScriptHandler::HandleScriptFile(nullptr, slot_); });
    EXPECT_FALSE(result);
    EXPECT_EQ(out, "No filename given.\n");
}

namespace {

// A name in double quotes, with its quotes and backslashes escaped.
std::string Quoted(const std::string& name) {
    std::string quoted = "\"";
    for (char ch : name) {
        if (ch == '"' || ch == '\\') quoted += '\\';
        quoted += ch;
    }
    return quoted + "\"";
}

const char* const c_oddName = "my \"best\"  photo \\ 2.tga";  // two blanks, quotes, a backslash

Bytes Uniform_Pixels(int count, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    Bytes bytes;
    for (int i = 0; i < count; ++i) bytes.insert(bytes.end(), {r, g, b, a});
    return bytes;
}

}  // namespace

// Every command that takes a file reads a quoted name with blanks, quotes and backslashes and
// does with it what it does with the same file under a plain name.
TEST_F(ScriptHandlerTest, QuotedFileNamesInEveryFileTakingCommand) {
    const Bytes photo = {10, 20, 30, 255, 40, 50, 60, 128, 0, 0, 0, 0, 1, 2, 3, 100};
    const Bytes other = {200, 0, 0, 255, 0, 0, 0, 0, 0, 60, 0, 128, 9, 9, 9, 9};
    Write_File(Path("plain.tga"), Tga_Of(2, 2, other));
    Write_File(Path(c_oddName), Tga_Of(2, 2, other));
    Write_File(Path("plain.pix"), "flip\n");
    Write_File(Path(c_oddName) + ".pix", "flip\n");
    const char* const lines[] = {"load FILE", "run SCRIPT", "comp-over FILE", "comp-in FILE", "comp-out FILE",
                                 "comp-atop FILE", "comp-xor FILE", "diff FILE", "place FILE 1 0",
                                 "place FILE -1 0"};
    for (const char* line : lines) {
        const std::string plain_line = With(With(line, "FILE", Path("plain.tga")), "SCRIPT", Path("plain.pix"));
        const std::string quoted_line =
            With(With(line, "FILE", Quoted(Path(c_oddName))), "SCRIPT", Quoted(Path(c_oddName) + ".pix"));
        TargaImage* expected = Make_Image(2, 2, photo);
        const Outcome plain = Run_Command(plain_line, expected);
        slot_ = Make_Image(2, 2, photo);
        const Outcome quoted = Run_Command(quoted_line, slot_);
        EXPECT_TRUE(plain.result) << line << ": " << plain.out;
        EXPECT_TRUE(quoted.result) << line << ": " << quoted.out;
        EXPECT_EQ(quoted.out, "") << line;
        ASSERT_NE(slot_, nullptr) << line;
        EXPECT_EQ(Pixels_Of(*slot_), Pixels_Of(*expected)) << line;
        EXPECT_NE(Pixels_Of(*slot_), photo) << line << ": nothing happened";
        delete expected;
        delete slot_;
        slot_ = nullptr;
    }
    // "save" writes the file of the unquoted name.
    slot_ = Make_Image(2, 2, photo);
    EXPECT_TRUE(Run_Command("save " + Quoted(Path("saved " + std::string(c_oddName))), slot_).result);
    const std::string saved = Read_File(Path("saved " + std::string(c_oddName)));
    ASSERT_GT(saved.size(), 18u);
    EXPECT_EQ(saved[2], 2) << "an uncompressed true-colour TGA file";
}

TEST_F(ScriptHandlerTest, UnquotedNamesReadAsBefore) {
    const Bytes photo = {10, 20, 30, 255};
    // A quote or backslash inside an unquoted word is part of the name; a blank ends it.
    for (const std::string name : {"a\"b.tga", "a\\b.tga", "a\\\"b\".tga", "b\\\\.tga"}) {
        Write_File(Path(name), Tga_Of(1, 1, photo));
        slot_ = Make_Image(1, 1, {0, 0, 0, 0});
        EXPECT_TRUE(Run_Command("load " + Path(name), slot_).result) << name;
        ASSERT_NE(slot_, nullptr) << name;
        EXPECT_EQ(Pixels_Of(*slot_), photo) << name;
        delete slot_;
        slot_ = nullptr;
    }
    // A quoted name that is empty or holds a lone backslash names what it holds.
    slot_ = Make_Uniform(1, 1, 1, 2, 3, 255);
    EXPECT_EQ(Run_Command("load \"\"", slot_).out,
              "TGA Error: cannot open file: No such file or directory\nUnable to load image:  \n");
    EXPECT_EQ(Run_Command("comp-over \"" + dir_ + "/x\\y\"", slot_).out,
              "TGA Error: cannot open file: " + dir_ + "/x\\y: No such file or directory\nUnable to load image:  " + dir_ +
                  "/x\\y\n");
}

// A badly quoted name is refused before anything is done: "load" keeps the current image.
TEST_F(ScriptHandlerTest, BadlyQuotedNamesAreRefused) {
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"load \"my photo.tga", "File name without its closing quote:  "},
        {"load \"my photo.tga\\\"", "File name without its closing quote:  "},
        {"save \"a\"b", "Text right after a quoted file name:  "},
        {"run \"a\"\"b\"", "Text right after a quoted file name:  "},
        {"comp-over \"x", "File name without its closing quote:  "},
        {"diff \"x\".tga", "Text right after a quoted file name:  "},
        {"place \"logo.tga 1 2", "File name without its closing quote:  "},
    };
    for (const Case& c : cases) {
        slot_ = Make_Uniform(2, 1, 10, 20, 30, 255);
        const Outcome outcome = Run_Command(c.line, slot_);
        EXPECT_FALSE(outcome.result) << c.line;
        EXPECT_EQ(outcome.out, std::string(c.message) + c.line + "\n");
        ASSERT_NE(slot_, nullptr) << c.line;
        EXPECT_EQ(Pixels_Of(*slot_), Uniform_Pixels(2, 10, 20, 30, 255)) << c.line;
        delete slot_;
        slot_ = nullptr;
    }
}

// Whole numbers only, as many as the command takes: anything else is refused with the
// command's form and the image kept.
TEST_F(ScriptHandlerTest, StrictWholeNumberArguments) {
    const std::string resize = "Usage:  resize WIDTH [HEIGHT], in whole pixels\n";
    const std::string crop = "Usage:  crop X Y WIDTH HEIGHT, in whole pixels\n";
    const std::string turn = "Usage:  turn 90, turn 180 or turn 270\n";
    const std::string place =
        "Usage:  place FILE X Y [CORNER], X and Y in whole pixels inwards from CORNER: top-left (the default), top-right, bottom-left, bottom-right or centre\n";
    const std::string size = "Invalid size: each side from 1 to 65535 pixels.\n";
    Write_File(Path("logo.tga"), Tga_Of(1, 1, {1, 2, 3, 255}));
    const std::string logo = Path("logo.tga");
    struct Case {
        std::string line;
        std::string out;
    } cases[] = {
        {"resize", resize},
        {"resize 2.5", resize},
        {"resize 10 20 30", resize},
        {"resize 10px", resize},
        {"resize 1e3", resize},
        {"resize 0x10", resize},
        {"resize +", resize},
        {"resize 2147483648", resize},
        {"resize 99999999999999999999", resize},
        {"resize 0", size},
        {"resize -4 3", size},
        {"resize 3 0", size},
        {"resize 65536 2", size},
        {"resize 2 65536", size},
        {"crop", crop},
        {"crop 1 2 3", crop},
        {"crop 1 2 3 4 5", crop},
        {"crop 1 2 3 four", crop},
        {"crop 1 2 3 4.0", crop},
        {"crop - 2 3 4", crop},
        {"crop 0 0 0 1", "Crop: the rectangle holds no pixel of the image.\n"},
        {"crop 5 0 1 1", "Crop: the rectangle holds no pixel of the image.\n"},
        {"turn", turn},
        {"turn ninety", turn},
        {"turn 90.0", turn},
        {"turn 90 180", turn},
        {"turn 45", "Invalid turn: 90, 180 or 270 degrees.\n"},
        {"turn -90", "Invalid turn: 90, 180 or 270 degrees.\n"},
        {"place", place},
        {"place " + logo, place},
        {"place " + logo + " 1", place},
        {"place " + logo + " 1 2 3", place},
        {"place " + logo + " 1 y", place},
        {"place " + logo + " 0.5 0", place},
        {"place " + Path("missing.tga") + " 0 0", "TGA Error: cannot open file: " + Path("missing.tga") +
                                                      ": No such file or directory\nUnable to load image:  " +
                                                      Path("missing.tga") + "\n"},
    };
    for (const Case& c : cases) {
        slot_ = Make_Uniform(3, 2, 10, 20, 30, 255);
        const Outcome outcome = Run_Command(c.line, slot_);
        EXPECT_FALSE(outcome.result) << c.line;
        EXPECT_EQ(outcome.out, c.out) << c.line;
        ASSERT_NE(slot_, nullptr) << c.line;
        EXPECT_EQ(slot_->width, 3) << c.line;
        EXPECT_EQ(Pixels_Of(*slot_), Uniform_Pixels(6, 10, 20, 30, 255)) << c.line;
        delete slot_;
        slot_ = nullptr;
    }
}

// Signs, leading zeros and the ends of the int range are whole numbers like any other.
TEST_F(ScriptHandlerTest, WholeNumbersThatAreAccepted) {
    struct Case {
        const char* line;
        const char* size;
    } cases[] = {
        {"resize 6 4", "6x4"},     {"resize +006 +4", "6x4"}, {"resize 6", "6x4"},
        {"resize 1", "1x1"},       {"resize 2", "2x1"},       {"resize 4", "4x3"},  // 8/3 rounds to 3
        {"crop -1 -1 3 2", "2x1"}, {"crop 1 0 2147483647 2147483647", "2x2"},
        {"turn 90", "2x3"},        {"turn 0270", "2x3"},      {"turn +180", "3x2"},
        {"flip", "3x2"},           {"mirror", "3x2"},
    };
    for (const Case& c : cases) {
        slot_ = Make_Uniform(3, 2, 10, 20, 30, 255);
        const Outcome outcome = Run_Command(c.line, slot_);
        EXPECT_TRUE(outcome.result) << c.line << ": " << outcome.out;
        ASSERT_NE(slot_, nullptr);
        EXPECT_EQ(std::to_string(slot_->width) + "x" + std::to_string(slot_->height), c.size) << c.line;
        delete slot_;
        slot_ = nullptr;
    }
    // The height that keeps the aspect ratio is held to the same limit as a height given.
    slot_ = Make_Uniform(1, 2, 10, 20, 30, 255);
    EXPECT_EQ(Run_Command("resize 65535", slot_).out, "Invalid size: each side from 1 to 65535 pixels.\n");
    EXPECT_EQ(slot_->width, 1);
}

// Nothing may follow a command's arguments, and a number must be the whole word: such a line is
// refused with the command's usage line before anything is read, written or changed.
TEST_F(ScriptHandlerTest, WordsBeyondTheArgumentsAreRefused) {
    const std::string save = "Usage:  save FILE  (a name with blanks goes in double quotes)\n";
    const std::string scale = "Usage:  scale FACTOR, e.g. scale 0.5 for half size\n";
    const std::string rotate = "Usage:  rotate DEGREES, e.g. rotate 30 for 30 degrees clockwise\n";
    const std::string photo = Path("web") + "/my";
    ASSERT_EQ(::mkdir(Path("web").c_str(), 0755), 0);
    Write_File(Path("logo.tga"), Tga_Of(1, 1, {1, 2, 3, 255}));
    struct Case {
        std::string line;
        std::string out;
    } cases[] = {
        {"save " + photo + " photo.jpg", save},
        {"save " + Path("q.jpg") + " 70", save},
        {"save -quality 70 " + Path("q2.jpg"), save},
        {"save \"" + Path("a b.tga") + "\" more", save},
        {"load " + Path("logo.tga") + " extra", "Usage:  load FILE  (a name with blanks goes in double quotes)\n"},
        {"run " + Path("a.pix") + " b.pix", "Usage:  run SCRIPT  (a name with blanks goes in double quotes)\n"},
        {"comp-over " + Path("logo.tga") + " x", "Usage:  comp-over FILE  (a name with blanks goes in double quotes)\n"},
        {"half 3", "Usage:  half\n"},
        {"gray please", "Usage:  gray\n"},
        {"scale 50%", scale},
        {"scale 0.5x", scale},
        {"scale 1,5", scale},
        {"scale 0.5 0.5", scale},
        {"rotate 90deg", rotate},
        {"rotate 30 ccw", rotate},
        {"place " + Path("logo.tga") + " 1 2 3",
         "Usage:  place FILE X Y [CORNER], X and Y in whole pixels inwards from CORNER: top-left (the default), top-right, bottom-left, bottom-right or centre\n"},
    };
    for (const Case& c : cases) Expect_Refused(c.line, c.out);
    // Nothing was written under any name.
    EXPECT_EQ(All_Names_In(Path("web")), std::vector<std::string>());
    for (const char* name : {"q.jpg", "q2.jpg", "-quality", "a b.tga"})
        EXPECT_NE(::access(Path(name).c_str(), F_OK), 0) << name;
    // Numbers strtod reads whole still work: exponents, signs, hexadecimal.
    for (const char* line : {"scale 5e-1", "scale +0.5", "rotate -90", "scale 0x1p-1"}) {
        slot_ = Make_Uniform(4, 4, 10, 20, 30, 255);
        EXPECT_TRUE(Run_Command(line, slot_).result) << line;
        delete slot_;
        slot_ = nullptr;
    }
}

// The window only: scripts keep no history.
TEST_F(ScriptHandlerTest, UndoAndRedoAreTheWindowsOwn) {
    for (const char* line : {"undo", "redo"}) {
        const Outcome outcome = Run_Command(line, slot_);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.out, std::string("\"") + line + "\" works only in the window: scripts keep no history of the picture.\n");
    }
}

// An unknown keyword gets a guess when exactly one keyword is within two edits.
TEST_F(ScriptHandlerTest, CloseKeywordIsSuggested) {
    const struct {
        const char* line;
        const char* suggestion;  // "" for none
    } cases[] = {
        {"grey", "gray"},             // one replaced
        {"gary", "gray"},             // neighbours swapped
        {"dither-f", "dither-fs"},    // one missing
        {"halff 2", "half"},          // one too many; the arguments do not matter
        {"resise 10", "resize"},
        {"comp-ut", ""},              // within two edits of comp-out and comp-in: no guess
        {"frobnicate", ""},
        {"GRAY", ""},                 // four replaced
    };
    for (const auto& c : cases) {
        const std::string expected = std::string("Unable to parse command:  ") + c.line + "\n" +
                                     (c.suggestion[0] != '\0' ? std::string("Did you mean \"") + c.suggestion + "\"?\n" : "");
        EXPECT_EQ(Run_Command(c.line, slot_).out, expected) << c.line;
    }
}

// "help" lists the table; "help KEYWORD" says one command; both work without an image.
TEST_F(ScriptHandlerTest, HelpFromTheCommandTable) {
    const Outcome all = Run_Command("help", slot_);
    EXPECT_TRUE(all.result);
    size_t at = 0;
    for (size_t i = 0; i < Command_Count(); ++i) {
        const Command& command = Command_At(i);
        const size_t found = all.out.find("\n" + command.Synopsis() + " ", at == 0 ? 0 : at - 1);
        const bool first = i == 0 && all.out.compare(0, command.Synopsis().size() + 1, command.Synopsis() + " ") == 0;
        ASSERT_TRUE(first || found != std::string::npos) << command.keyword << " missing or out of order";
        at = first ? 1 : found + 1;
        EXPECT_NE(all.out.find(command.summary), std::string::npos) << command.keyword;
    }
    EXPECT_NE(all.out.find("man pixmill"), std::string::npos);
    EXPECT_EQ(Run_Command("help resize", slot_).out,
              "resize WIDTH [HEIGHT]\n  to a size in pixels; the height keeps the aspect ratio when left out\n"
              "  Usage:  resize WIDTH [HEIGHT], in whole pixels\n");
    const Outcome unknown = Run_Command("help grey", slot_);
    EXPECT_FALSE(unknown.result);
    EXPECT_EQ(unknown.out, "No command named \"grey\".\nDid you mean \"gray\"?\n");
    EXPECT_EQ(Run_Command("help gray half", slot_).out, "Usage:  help [KEYWORD]\n");
    EXPECT_EQ(slot_, nullptr);
}
