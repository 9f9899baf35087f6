// The pixels a status text makes when the window's status line paints it, painted by the same
// code on the same X server (in a child process, so the test itself never holds a display
// connection): a test compares them with the band of a screenshot to read the status line.
#ifndef PIXMILL_STATUSLINESHOT_H
#define PIXMILL_STATUSLINESHOT_H

#include <string>
#include <vector>

#include "viewer/StatusText.h"

// Three bytes a pixel, `width` by the status line's height, row by row; false and the reason
// when the painting failed.
bool Paint_Status_Line(const std::string& display, int width, const Status_Text& status,
                       std::vector<unsigned char>& rgb, std::string& why);

#endif
