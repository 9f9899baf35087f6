// Reading a command line once: the row, the arguments as the command gets them, the refusal of
// a malformed line, and the columns the window and help read.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/Commands.h"

namespace {

struct Case {
    const char* line;
    const char* keyword;                 // "" for a blank line; the row's keyword otherwise
    std::vector<std::string> words;      // the arguments as read
    std::vector<double> numbers;         // the numbers as read (checked when given)
    const char* refusal;                 // "" when the line is well formed
};

}  // namespace

TEST(ParseCommandLine, ReadsEachLineOnceIntoItsParts) {
    const Case cases[] = {
        {"", "", {}, {}, ""},
        {"  # save x.tga", "", {}, {}, ""},
        {"save \"my photo.png\"", "save", {"my photo.png"}, {}, ""},
        {"save \"a \\\"b\\\" \\\\c\"\t", "save", {"a \"b\" \\c"}, {}, ""},
        {"load a\"b.tga", "load", {"a\"b.tga"}, {}, ""},
        {"save", "save", {}, {}, ""},  // the command answers a missing name itself
        {"scale abc", "scale", {"abc"}, {0}, ""},  // no number at all: 0, which scale refuses
        {"scale 5e-1", "scale", {"5e-1"}, {0.5}, ""},
        {"scale", "scale", {}, {}, ""},
        {"resize 10", "resize", {"10"}, {10}, ""},
        {"resize +10 -3", "resize", {"+10", "-3"}, {10, -3}, ""},
        {"crop 1 2 3 4", "crop", {"1", "2", "3", "4"}, {1, 2, 3, 4}, ""},
        {"place \"a b.tga\" 3 -4", "place", {"a b.tga", "3", "-4"}, {0, 3, -4}, ""},
        {"save web/my photo.jpg", "save", {}, {}, "Usage:  save FILE  (a name with blanks goes in double quotes)"},
        {"scale 50%", "scale", {}, {}, "Usage:  scale FACTOR, e.g. scale 0.5 for half size"},
        {"half 3", "half", {}, {}, "Usage:  half"},
        {"resize", "resize", {}, {}, "Usage:  resize WIDTH [HEIGHT], in whole pixels"},
        {"crop 1 2 3 4.0", "crop", {}, {}, "Usage:  crop X Y WIDTH HEIGHT, in whole pixels"},
        {"save \"open", "save", {}, {}, "File name without its closing quote:  save \"open"},
        {"save \"a\"b", "save", {}, {}, "Text right after a quoted file name:  save \"a\"b"},
    };
    for (const Case& c : cases) {
        const Command_Line parsed = Parse_Command_Line(c.line);
        EXPECT_EQ(parsed.text, c.line);
        EXPECT_EQ(parsed.refusal, c.refusal) << c.line;
        if (c.keyword[0] == '\0') {
            EXPECT_TRUE(parsed.Blank()) << c.line;
            EXPECT_EQ(parsed.command, nullptr) << c.line;
            continue;
        }
        ASSERT_NE(parsed.command, nullptr) << c.line;
        EXPECT_STREQ(parsed.command->keyword, c.keyword);
        if (parsed.refusal.empty()) {
            EXPECT_EQ(parsed.words, c.words) << c.line;
            if (!c.numbers.empty()) {
                EXPECT_EQ(parsed.numbers, c.numbers) << c.line;
            }
        }
    }
    // An unknown keyword keeps the line for its message.
    const Command_Line unknown = Parse_Command_Line("frobnicate now");
    EXPECT_EQ(unknown.command, nullptr);
    EXPECT_FALSE(unknown.Blank());
    EXPECT_EQ(unknown.keyword, "frobnicate");
}

// What the window does with a line comes from the table's columns.
TEST(CommandTable, ColumnsTheWindowAndHelpRead) {
    struct Row {
        const char* keyword;
        Picture_Effect effect;
        bool takes_file;
        const char* synopsis;
    } rows[] = {
        {"load", Picture_Effect::Replaces, true, "load FILE"},
        {"save", Picture_Effect::Names, true, "save FILE"},
        {"undo", Picture_Effect::Undo, false, "undo"},
        {"redo", Picture_Effect::Redo, false, "redo"},
        {"gray", Picture_Effect::Changes, false, "gray"},
        {"resize", Picture_Effect::Changes, false, "resize WIDTH [HEIGHT]"},
        {"place", Picture_Effect::Changes, true, "place FILE X Y [CORNER]"},
        {"compare", Picture_Effect::Leaves, true, "compare FILE"},
    };
    for (const Row& row : rows) {
        const Command* command = Find_Command(row.keyword);
        ASSERT_NE(command, nullptr) << row.keyword;
        EXPECT_EQ(command->effect, row.effect) << row.keyword;
        EXPECT_EQ(command->Takes_File(), row.takes_file) << row.keyword;
        EXPECT_EQ(command->Synopsis(), row.synopsis);
    }
    // Every row is whole: a unique keyword, letters the reader knows, a usage line that starts
    // with its keyword, and a summary.
    std::set<std::string> seen;
    for (size_t i = 0; i < Command_Count(); ++i) {
        const Command& command = Command_At(i);
        EXPECT_TRUE(seen.insert(command.keyword).second) << command.keyword;
        EXPECT_EQ(std::strspn(command.arguments, "FINnW["), std::strlen(command.arguments)) << command.keyword;
        EXPECT_EQ(std::string(command.usage).compare(0, std::strlen(command.keyword), command.keyword), 0)
            << command.keyword;
        EXPECT_GT(std::strlen(command.summary), 0u) << command.keyword;
        EXPECT_NE(command.run, nullptr) << command.keyword;
    }
}
