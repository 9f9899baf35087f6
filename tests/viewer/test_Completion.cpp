// Tab completion: keywords from their first letters, file names from a folder built in the
// test, with folders, blanks and quotes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/Commands.h"
#include "support/TestSupport.h"
#include "viewer/Completion.h"

namespace {

const std::vector<Completion_Keyword> c_keywords = {
    {"load", true},           {"save", true},        {"gray", false},        {"dither-thresh", false},
    {"dither-rand", false},   {"dither-fs", false},  {"half", false},        {"place", true},
};

struct Case {
    const char* typed;
    const char* text;                  // after Tab
    std::vector<std::string> choices;  // what a second Tab lists
};

class CompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = Make_Temp_Dir();
        for (const char* name : {"photo one.jpg", "photo two.jpg", "pic.tga", "say \"hi\".png",
                                 "back\\slash x.png", ".hidden.tga", "caf\xC3\xA9.png", "caf\xC3\xA8.png",
                                 "album/inside.png", "album/second.png", "my pictures/a b.tga"})
            Write_Named(name);
        mkdir((dir_ + "/empty").c_str(), 0755);
    }
    void TearDown() override { Remove_Tree(dir_); }

    void Write_Named(const std::string& name) {
        const size_t slash = name.find('/');
        if (slash != std::string::npos) mkdir((dir_ + "/" + name.substr(0, slash)).c_str(), 0755);
        Write_File(dir_ + "/" + name, "x");
    }

    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            const Completion completion = Complete_Command(c.typed, c_keywords, dir_);
            EXPECT_EQ(completion.text, c.text);
            EXPECT_EQ(completion.choices, c.choices);
        }
    }

    std::string dir_;
};

TEST_F(CompletionTest, KeywordsFromTheirFirstLetters) {
    Check({
        {"dith", "dither-", {"dither-fs", "dither-rand", "dither-thresh"}},
        {"dither-f", "dither-fs ", {"dither-fs"}},
        {"g", "gray ", {"gray"}},
        {"  ha", "  half ", {"half"}},  // leading blanks stay
        {"", "", {"dither-fs", "dither-rand", "dither-thresh", "gray", "half", "load", "place", "save"}},
        {"zoom", "zoom", {}},
        {"Gray", "Gray", {}},  // keywords are case-sensitive
    });
}

TEST_F(CompletionTest, FileNamesAfterAKeywordThatTakesOne) {
    Check({
        {"load pi", "load pic.tga ", {"pic.tga"}},
        {"load p", "load \"p", {"photo one.jpg", "photo two.jpg", "pic.tga"}},  // a blank in one choice
        {"load  pic", "load  pic.tga ", {"pic.tga"}},
        {"load al", "load album/", {"album/"}},  // a folder stays open
        {"load album/", "load album/", {"inside.png", "second.png"}},
        {"load album/s", "load album/second.png ", {"second.png"}},
        {"load em", "load empty/", {"empty/"}},
        {"load empty/", "load empty/", {}},
        {"place al", "place album/", {"album/"}},
        {"load nothing", "load nothing", {}},
        {"gray pi", "gray pi", {}},            // takes no file
        {"load pic.tga 3", "load pic.tga 3", {}},  // the name is finished
        {"load .h", "load .hidden.tga ", {".hidden.tga"}},
    });
}

TEST_F(CompletionTest, NamesWithBlanksAndQuotesComeQuoted) {
    Check({
        {"load photo o", "load photo o", {}},  // a plain word ended at the blank
        {"load \"photo o", "load \"photo one.jpg\" ", {"photo one.jpg"}},
        {"load phot", "load \"photo ", {"photo one.jpg", "photo two.jpg"}},
        {"load my", "load \"my pictures/", {"my pictures/"}},
        {"load \"my pictures/", "load \"my pictures/a b.tga\" ", {"a b.tga"}},
        {"load sa", "load \"say \\\"hi\\\".png\" ", {"say \"hi\".png"}},
        {"load \"say \\\"", "load \"say \\\"hi\\\".png\" ", {"say \"hi\".png"}},
        {"load ba", "load \"back\\\\slash x.png\" ", {"back\\slash x.png"}},
        {"load \"pic.tga\"", "load \"pic.tga\"", {}},  // closed: finished
        {"load \"pi", "load \"pic.tga\" ", {"pic.tga"}},  // opened with a quote: stays quoted
    });
}

// The common start never ends inside a character: "caf" is shared, the next byte is too, but
// the two accented letters differ in their second byte.
TEST_F(CompletionTest, TheCommonStartEndsOnAWholeCharacter) {
    Check({{"load ca", "load caf", {"caf\xC3\xA8.png", "caf\xC3\xA9.png"}}});
}

TEST_F(CompletionTest, AnAbsoluteFolderIsReadAsItIs) {
    const std::string typed = "load " + dir_ + "/albu";
    const Completion completion = Complete_Command(typed, c_keywords, "/nonexistent");
    EXPECT_EQ(completion.text, "load " + dir_ + "/album/");
}

TEST(Completion, ANameAsTheCommandLineReadsItBack) {
    EXPECT_EQ(Name_As_Typed("pic.tga"), "pic.tga");
    EXPECT_EQ(Name_As_Typed("back\\slash.tga"), "back\\slash.tga");  // plain: a backslash is itself
    EXPECT_EQ(Name_As_Typed("my photo.jpg"), "\"my photo.jpg\"");
    EXPECT_EQ(Name_As_Typed("a \"b\" c\\d.png"), "\"a \\\"b\\\" c\\\\d.png\"");
    EXPECT_EQ(Name_As_Typed("\"quoted.png"), "\"\\\"quoted.png\"");
    // The command line reads each back as the name it was made from.
    for (const char* name : {"pic.tga", "back\\slash.tga", "my photo.jpg", "a \"b\" c\\d.png", "\"quoted.png",
                             "tab\there.png", "caf\xC3\xA9 1.png", "end\\"}) {
        SCOPED_TRACE(name);
        const Command_Line line = Parse_Command_Line("load " + Name_As_Typed(name));
        EXPECT_EQ(line.refusal, "");
        ASSERT_EQ(line.Count(), 1u);
        EXPECT_EQ(std::string(line.Word(0)), name);
    }
}

TEST(Completion, TheWindowsKeywordsHoldTheTableAndTheHistoryCommands) {
    const std::vector<Completion_Keyword>& keywords = Window_Keywords();
    auto find = [&](const std::string& word) {
        for (const Completion_Keyword& k : keywords)
            if (k.keyword == word) return &k;
        return static_cast<const Completion_Keyword*>(nullptr);
    };
    ASSERT_NE(find("undo"), nullptr);
    ASSERT_NE(find("load"), nullptr);
    EXPECT_TRUE(find("load")->takes_file);
    EXPECT_TRUE(find("place")->takes_file);
    EXPECT_FALSE(find("gray")->takes_file);
}

}  // namespace
