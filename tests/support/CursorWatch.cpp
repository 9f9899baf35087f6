// The cursor watch: one connection to the X server, asked for the cursor image on demand.
#include "support/CursorWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

// Closes the connection only when Connect stored one, so a watch that never connected or failed to
// connect is destroyed without touching X.
CursorWatch::~CursorWatch() {
    if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

bool CursorWatch::Connect(const std::string& display, std::string& why) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        why = "cannot connect to " + display;
        return false;
    }
    int event_base = 0, error_base = 0;
    // The extension is checked before display_ is set, so a stored connection always has XFIXES
    // and a failed check leaves the watch unconnected.
    if (!XFixesQueryExtension(connection, &event_base, &error_base)) {
        XCloseDisplay(connection);
        why = "the X server has no XFIXES extension";
        return false;
    }
    display_ = connection;
    return true;
}

std::string CursorWatch::Shape() {
    if (display_ == nullptr) return "";
    XFixesCursorImage* image = XFixesGetCursorImage(static_cast<Display*>(display_));
    if (image == nullptr) return "";
    // The string begins "WxH@xhot,yhot:", so a 2x1 cursor with its hot spot at 0,0 starts
    // "2x1@0,0:" and is followed by 8 pixel bytes.
    std::string shape = std::to_string(image->width) + "x" + std::to_string(image->height) + "@" +
                        std::to_string(image->xhot) + "," + std::to_string(image->yhot) + ":";
    // Widened to size_t before multiplying, so the product is taken in size_t rather than in the
    // width field's own type.
    const size_t count = static_cast<size_t>(image->width) * image->height;
    for (size_t i = 0; i < count; ++i) {
        const unsigned long pixel = image->pixels[i];  // ARGB in the low 32 bits
        // Writes alpha, red, green, blue, the most significant byte first, four characters per
        // pixel.
        for (int shift = 24; shift >= 0; shift -= 8)
            shape += static_cast<char>((pixel >> shift) & 0xFF);
    }
    // The image from XFixesGetCursorImage is freed once its bytes are copied into the string.
    XFree(image);
    return shape;
}
