// Reads the shape of the mouse cursor that an X server shows, through its XFIXES extension:
// a test can tell when a window changes the cursor.
#ifndef PIXMILL_CURSORWATCH_H
#define PIXMILL_CURSORWATCH_H

#include <string>

class CursorWatch {
public:
    CursorWatch() = default;
    CursorWatch(const CursorWatch&) = delete;
    CursorWatch& operator=(const CursorWatch&) = delete;
    ~CursorWatch();

    // Connects to the display; false and the reason when that or the extension fails.
    bool Connect(const std::string& display, std::string& why);
    // The cursor shown now, as its size, hot spot and pixels in one string; empty on failure.
    std::string Shape();

private:
    void* display_ = nullptr;
};

#endif
