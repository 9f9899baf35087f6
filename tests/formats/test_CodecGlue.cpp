// The one way a reader or writer fails: the reason left with Fail, reported once by the entry
// that ran it, as the format's line; nothing for no reason or a cancelled command, and never a
// reason left over from an earlier failure.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formats/CodecGlue.h"
#include "support/TestSupport.h"
#include "system/Progress.h"

namespace {

// A non-null pixel buffer returned by the success case, so the reported load can be compared by
// address with a direct call.
unsigned char c_pixel[4] = {1, 2, 3, 255};

}  // namespace

TEST(CodecGlue, AFailuresReasonIsReportedOnceAsTheFormatsLine) {
    // Each case pairs a loader with a saver and gives the whole standard output of both reports; a
    // reason's line breaks become spaces, so "bad\nheader\n" prints as "bad header" and
    // "disk\r\nfull" as "disk  full".
    const struct Case {
        const char* what;
        std::function<unsigned char*()> load;
        std::function<bool()> save;
        std::string said;
    } cases[] = {
        {"a reason", [] { return static_cast<unsigned char*>(Fail("file ends inside the pixels")); },
         [] { return static_cast<bool>(Fail("not enough memory")); },
         "XYZ Error: file ends inside the pixels\nXYZ Save Error: not enough memory\n"},
        {"a library's text over two lines", [] { return static_cast<unsigned char*>(Fail("bad\nheader\n")); },
         [] { return static_cast<bool>(Fail(std::string("disk\r\nfull"))); },
         "XYZ Error: bad header\nXYZ Save Error: disk  full\n"},
        {"no text from the library", [] { return static_cast<unsigned char*>(Fail(static_cast<const char*>(nullptr))); },
         [] { return false; }, "XYZ Error: image data cannot be read\n"},
        {"an empty reason", [] { return static_cast<unsigned char*>(Fail("")); },
         [] { return static_cast<bool>(Fail("")); }, ""},
        {"success after a failure", [] { return c_pixel; }, [] { return true; }, ""},
    };
    for (const Case& c : cases) {
        // A stale reason before every case; no expected output contains it, so a reporter never
        // prints a reason left from earlier, even on success or on a failure with no reason of its
        // own.
        Fail("left over from before");
        unsigned char* loaded = nullptr;
        bool saved = true;
        const std::string said = Capture_Stdout([&] {
            loaded = Load_Reported("XYZ", c.load);
            saved = Save_Reported("XYZ", c.save);
        });
        EXPECT_EQ(said, c.said) << c.what;
        EXPECT_EQ(Failure_Reason(), "") << c.what << ": the reason is gone once reported";
        // Direct calls, outside the reporters, give the raw result: each reporter returns what its
        // function returned.
        EXPECT_EQ(loaded, c.load()) << c.what;
        EXPECT_EQ(saved, c.save()) << c.what;
    }
}

TEST(CodecGlue, ACancelledCommandsFailureSaysNothing) {
    Progress progress;
    const Progress_Scope scope(&progress);
    // Begin_Command then Cancel, inside the scope, mark the command cancelled, so the reasons
    // given to Fail below are not printed.
    progress.Begin_Command();
    progress.Cancel();
    const std::string said = Capture_Stdout([] {
        Load_Reported("XYZ", [] { return static_cast<unsigned char*>(Fail("cancelled")); });
        Save_Reported("XYZ", [] { return static_cast<bool>(Fail("cancelled")); });
    });
    progress.End_Command();
    EXPECT_EQ(said, "");
}
