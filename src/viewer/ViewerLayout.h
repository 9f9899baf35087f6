// Where the viewer puts the window, the image and the scrollbars: the image at its full size
// when the window fits on the screen, otherwise a window as large as the screen allows with a
// scrolling view of the image below the command pane.
#ifndef PIXMILL_VIEWERLAYOUT_H
#define PIXMILL_VIEWERLAYOUT_H

const int c_buttonPaneHeight = 50;
const int c_minWindowWidth = 350;
const int c_minWindowHeight = 100;

struct ViewerLayout {
    int windowWidth = c_minWindowWidth;
    int windowHeight = c_minWindowHeight;
    // The window rectangle that shows image pixels (empty without an image).  When the image
    // scrolls, it shows the part that starts at the scroll position.
    int viewLeft = 0;
    int viewTop = c_buttonPaneHeight;
    int viewWidth = 0;
    int viewHeight = 0;
    bool horizontalBar = false;  // along the bottom edge, below the view
    bool verticalBar = false;    // along the right edge, beside the view
    int maxScrollX = 0;          // the largest scroll position in each direction
    int maxScrollY = 0;

    bool Scrolls() const { return horizontalBar || verticalBar; }
};

// The layout for an image of the given size (0 by 0 without an image) when the window may be
// at most roomWidth by roomHeight (the screen's work area less the window frame; never taken
// below the least window size).  barSize is the thickness of a scrollbar.
ViewerLayout Plan_Viewer_Layout(int imageWidth, int imageHeight, int roomWidth, int roomHeight,
                                int barSize);

#endif
