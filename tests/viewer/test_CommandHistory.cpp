// The command box's history: what is recorded, and where Up and Down lead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/CommandHistory.h"

namespace {

// One key on a box that shows `box`: 'U' for Up, 'D' for Down, anything else is a line
// entered (recorded, and left in the box as Enter leaves it).  Returns what the box shows.
std::string Press(CommandHistory& history, const std::string& box, const std::string& key) {
    std::string line = box;
    if (key == "U") {
        history.Older(box, line);
    } else if (key == "D") {
        history.Newer(line);
    } else {
        history.Add(key);
        line = key;
    }
    return line;
}

struct HistoryCase {
    const char* what;
    std::vector<std::string> keys;
    std::vector<std::string> shown;  // the box after each key
};

TEST(CommandHistory, StepsThroughEnteredLinesNewestFirst) {
    const HistoryCase cases[] = {
        {"nothing entered: the keys change nothing", {"U", "D"}, {"", ""}},
        {"the box still shows the newest line, so Up goes to the one before",
         {"a", "b", "c", "U", "U", "U", "U"},
         {"a", "b", "c", "b", "a", "a", "a"}},
        {"Down goes back to newer lines and then to what the box held",
         {"a", "b", "U", "D", "D", "D"},
         {"a", "b", "a", "b", "b", "b"}},
        {"empty lines and a repeat of the newest are not recorded",
         {"a", "", "b", "b", "U", "U"},
         {"a", "", "b", "b", "a", "a"}},
        {"entering a recalled line records it again as the newest",
         {"a", "b", "U", "a", "U", "U"},
         {"a", "b", "a", "a", "b", "a"}},
    };
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.what);
        CommandHistory history;
        std::string box;
        std::vector<std::string> shown;
        for (const std::string& key : c.keys) shown.push_back(box = Press(history, box, key));
        EXPECT_EQ(shown, c.shown);
    }
}

// A line typed but not entered comes back after the newest line.
TEST(CommandHistory, DownAfterTheNewestBringsBackTheTypedText) {
    CommandHistory history;
    history.Add("load a.tga");
    history.Add("gray");
    std::string line;
    ASSERT_TRUE(history.Older("half", line));
    EXPECT_EQ(line, "gray");
    ASSERT_TRUE(history.Older(line, line));
    EXPECT_EQ(line, "load a.tga");
    EXPECT_FALSE(history.Older(line, line));
    ASSERT_TRUE(history.Newer(line));
    EXPECT_EQ(line, "gray");
    ASSERT_TRUE(history.Newer(line));
    EXPECT_EQ(line, "half");
    EXPECT_FALSE(history.Newer(line));
}

TEST(CommandHistory, KeepsTheNewestLinesUpToTheLimit) {
    CommandHistory history;
    for (size_t i = 0; i <= c_historyLimit; ++i) history.Add("line " + std::to_string(i));
    std::string line, oldest;
    size_t steps = 0;
    while (history.Older("", line)) {
        oldest = line;
        ++steps;
    }
    EXPECT_EQ(steps, c_historyLimit);
    EXPECT_EQ(oldest, "line 1");
}

}  // namespace
