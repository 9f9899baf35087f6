// The command reference in the README and the manual page names exactly the keywords of the
// command table, in its order, each with its argument form, so the documents cannot drift from
// the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "support/TestSupport.h"

namespace {

// One row as a document gives it: the keyword, and the argument form that is compared with the
// command table's form.
struct Documented {
    std::string keyword;
    std::string form;
};

// Each char goes to std::tolower as an unsigned char, because a negative char value passed to it
// is undefined behaviour.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Only blanks are stripped, not tabs. A line of nothing but blanks gives "".
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The README's reference table: rows "| `keyword` | FORM | ..." after "## Command reference".
std::vector<Documented> Readme_Commands(const std::string& readme) {
    std::vector<Documented> found;
    // Without the heading, find gives npos and substr throws std::out_of_range, so the test errors
    // instead of passing on an empty list.
    std::istringstream lines(readme.substr(readme.find("## Command reference")));
    std::string line;
    bool in_table = false;
    while (std::getline(lines, line)) {
        // The first line read is the reference heading itself, so the loop stops only at a later
        // level-two heading.
        if (line.compare(0, 3, "## ") == 0 && line.find("Command reference") == std::string::npos) break;
        if (line.compare(0, 11, "| Keyword |") == 0) {
            in_table = true;
            continue;
        }
        if (!in_table) continue;
        // The "|---" separator keeps the table open. Any other line that is not a row closes it
        // until another "| Keyword |" header appears.
        if (line.compare(0, 3, "| `") != 0) {
            if (line.compare(0, 4, "|---") != 0) in_table = false;
            continue;
        }
        // For "| `resize` | WIDTH [HEIGHT] | ..." the keyword runs from index 3 to the closing
        // backtick, giving "resize". The form lies between the next two bars, giving "WIDTH
        // [HEIGHT]".
        const size_t close = line.find('`', 3);
        const size_t bar = line.find('|', close);
        const size_t next = line.find('|', bar + 1);
        found.push_back({line.substr(3, close - 3), Trim(line.substr(bar + 1, next - bar - 1))});
    }
    return found;
}

// Removes troff's font changes (\fR, \fP, \fI, \fB) and quotes.
std::string Plain_Troff(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // A font change such as \fB is three characters: i += 2 plus the loop's ++i skips all of
        // them.
        if (text[i] == '\\' && i + 2 < text.size() && text[i + 1] == 'f') {
            i += 2;
            continue;
        }
        // Only the backslash of "\-" is dropped; the next pass keeps the hyphen.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') continue;
        if (text[i] != '"') plain += text[i];
    }
    return Trim(plain);
}

// The manual page's COMMANDS section: each ".TP" followed by ".B keyword" or
// ".BI keyword " form"".
std::vector<Documented> Manual_Commands(const std::string& page) {
    std::vector<Documented> found;
    std::istringstream lines(page.substr(page.find(".SH COMMANDS")));
    std::string line, previous;
    // Consumes the ".SH COMMANDS" line itself, so the ".SH " test below does not end the loop at
    // once.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (line.compare(0, 4, ".SH ") == 0) break;
        if (previous == ".TP" && (line.compare(0, 3, ".B ") == 0 || line.compare(0, 4, ".BI ") == 0)) {
            const std::string rest = Plain_Troff(line.substr(line.find(' ') + 1));
            const size_t blank = rest.find(' ');
            // Given "scale  FACTOR", the keyword is "scale" and the trimmed form is "FACTOR". A
            // line with no blank gives an empty form.
            found.push_back({rest.substr(0, blank), blank == std::string::npos ? "" : Trim(rest.substr(blank + 1))});
        }
        previous = line;
    }
    return found;
}

void Expect_Table(const std::vector<Documented>& documented, const char* where, bool any_case) {
    // ASSERT stops here when the counts differ, so documented[i] below is never read past its end.
    ASSERT_EQ(documented.size(), Command_Count()) << where << " lists another number of commands";
    for (size_t i = 0; i < Command_Count(); ++i) {
        const Command& command = Command_At(i);
        EXPECT_EQ(documented[i].keyword, command.keyword) << where << ", row " << i;
        const std::string form = any_case ? Lower(command.form) : command.form;
        EXPECT_EQ(any_case ? Lower(documented[i].form) : documented[i].form, form)
            << where << ": the argument form of " << command.keyword;
    }
}

}  // namespace

TEST(CommandDocs, ReadmeReferenceIsTheCommandTable) {
    Expect_Table(Readme_Commands(Read_File(std::string(PIXMILL_SOURCE_DIR) + "/README.md")), "README.md", false);
}

TEST(CommandDocs, ManualPageIsTheCommandTable) {
    Expect_Table(Manual_Commands(Read_File(std::string(PIXMILL_SOURCE_DIR) + "/docs/pixmill.1")), "docs/pixmill.1",
                 true);
}
