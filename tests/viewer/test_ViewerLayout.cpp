// The viewer's geometry: full-size placement while the window fits in the room, a scrolling
// view with the scrollbars it needs once it does not.
#include <gtest/gtest.h>

#include <string>

#include "viewer/ViewerLayout.h"

namespace {

std::string Describe(const ViewerLayout& l) {
    return "window " + std::to_string(l.windowWidth) + "x" + std::to_string(l.windowHeight) +
           ", view " + std::to_string(l.viewWidth) + "x" + std::to_string(l.viewHeight) + " at " +
           std::to_string(l.viewLeft) + "," + std::to_string(l.viewTop) + ", bars " +
           (l.horizontalBar ? "H" : "-") + (l.verticalBar ? "V" : "-") + ", scroll to " +
           std::to_string(l.maxScrollX) + "," + std::to_string(l.maxScrollY);
}

struct LayoutCase {
    int imageWidth, imageHeight, roomWidth, roomHeight;
    const char* expected;
};

TEST(Plan_Viewer_Layout, PlacesTheImageAndTheScrollbars) {
    const LayoutCase cases[] = {
        // No image, and images whose window fits: the full-size placement.
        {0, 0, 1280, 1024, "window 350x100, view 0x0 at 175,50, bars --, scroll to 0,0"},
        {100, 40, 1280, 1024, "window 350x100, view 100x40 at 125,50, bars --, scroll to 0,0"},
        {101, 40, 1280, 1024, "window 350x100, view 101x40 at 124,50, bars --, scroll to 0,0"},
        {800, 600, 1280, 1024, "window 800x650, view 800x600 at 0,50, bars --, scroll to 0,0"},
        {1280, 974, 1280, 1024, "window 1280x1024, view 1280x974 at 0,50, bars --, scroll to 0,0"},
        // One pixel more either way: a bar along that side; the other only if the first
        // takes the room the image needed.
        {1281, 10, 1280, 1024, "window 1280x100, view 1280x10 at 0,50, bars H-, scroll to 1,0"},
        {1281, 958, 1280, 1024, "window 1280x1024, view 1280x958 at 0,50, bars H-, scroll to 1,0"},
        {1281, 959, 1280, 1024,
         "window 1280x1024, view 1264x958 at 0,50, bars HV, scroll to 17,1"},
        {300, 975, 1280, 1024, "window 350x1024, view 300x974 at 17,50, bars -V, scroll to 0,1"},
        {1264, 975, 1280, 1024,
         "window 1280x1024, view 1264x974 at 0,50, bars -V, scroll to 0,1"},
        {1265, 975, 1280, 1024,
         "window 1280x1024, view 1264x958 at 0,50, bars HV, scroll to 1,17"},
        {4096, 4096, 1280, 1024,
         "window 1280x1024, view 1264x958 at 0,50, bars HV, scroll to 2832,3138"},
        // A room below the least window size is taken as the least size.
        {400, 400, 200, 80, "window 350x100, view 334x34 at 0,50, bars HV, scroll to 66,366"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.imageWidth) + "x" + std::to_string(c.imageHeight));
        EXPECT_EQ(Describe(Plan_Viewer_Layout(c.imageWidth, c.imageHeight, c.roomWidth,
                                              c.roomHeight, 16)),
                  c.expected);
    }
}

}  // namespace
