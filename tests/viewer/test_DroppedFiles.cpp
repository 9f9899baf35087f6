// Dropped URI lists: escapes, several lines, CRLF, and what is passed over.
#include <gtest/gtest.h>

#include <string>

#include "viewer/DroppedFiles.h"

namespace {

// Empty path means no local file should be found in the dropped text.
struct Drop_Case {
    const char* dropped;
    const char* path;
};

TEST(Dropped_Files, TheFirstLocalFileOfTheList) {
    // Escapes decode in either case; a bad or cut-off escape stays as typed; a line decoding to a
    // NUL byte, another host, or another scheme is passed over for the next line; lines starting
    // with # are skipped, and localhost counts as local.
    const Drop_Case cases[] = {
        {"file:///home/ann/pic.png", "/home/ann/pic.png"},
        {"file:///home/ann/my%20photo.jpg\r\n", "/home/ann/my photo.jpg"},
        {"file:///tmp/caf%C3%A9.png", "/tmp/caf\xC3\xA9.png"},               // UTF-8, two escapes
        {"file:///tmp/%e6%97%a5.tga", "/tmp/\xE6\x97\xA5.tga"},              // lower-case hex
        {"file:///a/first.png\r\nfile:///a/second.png\r\n", "/a/first.png"},  // several: the first
        {"# dragged from a browser\r\nfile:///a/b.png\r\n", "/a/b.png"},
        {"http://example.org/x.png\nfile:///a/local.png\n", "/a/local.png"},
        {"file://localhost/srv/x.png", "/srv/x.png"},
        {"file://otherhost/srv/x.png\nfile:///srv/y.png", "/srv/y.png"},
        {"file:///a/100%25.png", "/a/100%.png"},
        {"file:///a/bad%zz.png", "/a/bad%zz.png"},  // not an escape: as it is
        {"file:///a/end%4", "/a/end%4"},
        {"file:///a/zero%00.png\nfile:///a/ok.png", "/a/ok.png"},
        {"/plain/path with blank.png\n", "/plain/path with blank.png"},
        {"file:///a/b.png\0", "/a/b.png"},
        {"", ""},
        {"\r\n\r\n", ""},
        {"just text", ""},
        {"file://", ""},
    };
    for (const Drop_Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        // A list with nothing usable, such as bare text or a lone scheme, gives an empty path.
        EXPECT_EQ(First_Dropped_File(c.dropped), c.path);
    }
}

}  // namespace
