// The viewer's geometry: unchanged full-size placement for an image whose window fits in the
// room, and the scrolling view with its scrollbars for one that does not.
#include "viewer/ViewerLayout.h"

#include <algorithm>

namespace {

// The window that holds the whole image: at least the least size, the image 50 below the
// top and centred when narrower than the window.
ViewerLayout Full_Size_Layout(int imageWidth, int imageHeight) {
    ViewerLayout layout;
    layout.windowWidth = std::max(imageWidth, c_minWindowWidth);
    layout.windowHeight = std::max(imageHeight + c_buttonPaneHeight, c_minWindowHeight);
    layout.viewLeft = layout.windowWidth > imageWidth ? (layout.windowWidth - imageWidth) / 2 : 0;
    layout.viewWidth = imageWidth;
    layout.viewHeight = imageHeight;
    return layout;
}

}  // namespace

ViewerLayout Plan_Viewer_Layout(int imageWidth, int imageHeight, int roomWidth, int roomHeight,
                                int barSize) {
    imageWidth = std::max(imageWidth, 0);
    imageHeight = std::max(imageHeight, 0);
    roomWidth = std::max(roomWidth, c_minWindowWidth);
    roomHeight = std::max(roomHeight, c_minWindowHeight);
    ViewerLayout layout = Full_Size_Layout(imageWidth, imageHeight);
    if (layout.windowWidth <= roomWidth && layout.windowHeight <= roomHeight) return layout;

    // A bar takes room from the view across it, which can make the other bar needed too.
    const int paneRoom = roomHeight - c_buttonPaneHeight;
    bool horizontal = imageWidth > roomWidth;
    const bool vertical = imageHeight > paneRoom - (horizontal ? barSize : 0);
    if (vertical && !horizontal) horizontal = imageWidth > roomWidth - barSize;
    layout.horizontalBar = horizontal;
    layout.verticalBar = vertical;

    const int hBar = horizontal ? barSize : 0, vBar = vertical ? barSize : 0;
    layout.windowWidth = std::min(std::max(imageWidth + vBar, c_minWindowWidth), roomWidth);
    layout.windowHeight =
        std::min(std::max(imageHeight + c_buttonPaneHeight + hBar, c_minWindowHeight), roomHeight);
    const int areaWidth = std::max(layout.windowWidth - vBar, 0);
    const int areaHeight = std::max(layout.windowHeight - c_buttonPaneHeight - hBar, 0);
    layout.viewWidth = std::min(imageWidth, areaWidth);
    layout.viewHeight = std::min(imageHeight, areaHeight);
    layout.viewLeft = (areaWidth - layout.viewWidth) / 2;
    layout.maxScrollX = imageWidth - layout.viewWidth;
    layout.maxScrollY = imageHeight - layout.viewHeight;
    return layout;
}
