// Where messages go: standard output by default (the program's own diagnostics standard error), a
// thread's sink while one is installed.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/ScriptHandler.h"
#include "image/TargaImage.h"
#include "support/TestSupport.h"
#include "system/Messages.h"

namespace {

using Lines = std::vector<std::pair<Message_Kind, std::string>>;

Message_Sink Collect_Into(Lines* lines) {
    return [lines](Message_Kind kind, const std::string& line) { lines->emplace_back(kind, line); };
}

}  // namespace

TEST(Messages, ASinkTakesACommandsLinesAndNestedSinksRestoreTheOuterOne) {
    TargaImage* slot = nullptr;
    Lines outer, inner;
    std::string printed = Capture_Stdout([&] {
        Message_Sink_Scope outer_scope(Collect_Into(&outer));
        CScriptHandler::HandleCommand("load", slot);  // two lines, from the loader and the interpreter
        {
            Message_Sink_Scope inner_scope(Collect_Into(&inner));
            CScriptHandler::HandleCommand("gray", slot);
        }
        CScriptHandler::HandleCommand("frobnicate", slot);
    });
    EXPECT_EQ(printed, "");
    const Lines expected_outer = {{Message_Kind::Error, "No filename given."},
                                  {Message_Kind::Error, "Unable to load image:  "},
                                  {Message_Kind::Error, "Unable to parse command:  frobnicate"}};
    EXPECT_EQ(outer, expected_outer);
    const Lines expected_inner = {
        {Message_Kind::Error, "No image to operate on.  Use \"load\" command to load image."}};
    EXPECT_EQ(inner, expected_inner);

    // With every scope gone, lines are printed again.
    printed = Capture_Stdout([&] { CScriptHandler::HandleCommand("gray", slot); });
    EXPECT_EQ(printed, "No image to operate on.  Use \"load\" command to load image.\n");
}

TEST(Messages, ASinkCatchesOnlyItsOwnThreadsLines) {
    Lines mine;
    std::string printed = Capture_Stdout([&] {
        Message_Sink_Scope scope(Collect_Into(&mine));
        std::thread other([] { Report_Error("from another thread"); });
        other.join();
        Report(Message_Kind::Warning, "from this thread");
    });
    EXPECT_EQ(printed, "from another thread\n");
    const Lines expected = {{Message_Kind::Warning, "from this thread"}};
    EXPECT_EQ(mine, expected);
}

// The program's own words about its run go to standard error when no sink takes them, and the
// others to standard output; a sink takes both kinds alike.
TEST(Messages, DiagnosticsGoToStandardErrorAndTheRestToStandardOutput) {
    std::ostringstream errors;
    std::streambuf* const old = std::cerr.rdbuf(errors.rdbuf());
    const std::string printed = Capture_Stdout([] {
        Report(Message_Kind::Diagnostic, "usage");
        Report_Error("an error");
        Report(Message_Kind::Note, "a note");
    });
    std::cerr.rdbuf(old);
    EXPECT_EQ(printed, "an error\na note\n");
    EXPECT_EQ(errors.str(), "usage\n");

    Lines caught;
    const std::string with_sink = Capture_Stdout([&] {
        Message_Sink_Scope scope(Collect_Into(&caught));
        Report(Message_Kind::Diagnostic, "summary");
    });
    EXPECT_EQ(with_sink, "");
    const Lines expected = {{Message_Kind::Diagnostic, "summary"}};
    EXPECT_EQ(caught, expected);
}
