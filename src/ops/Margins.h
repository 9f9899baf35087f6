// Margins: transparent borders added round the picture, and the border of one colour taken off.
#ifndef PIXMILL_MARGINS_H
#define PIXMILL_MARGINS_H

class TargaImage;

// "pad L T R B": transparent (all four bytes 0) margins of those widths on the left, top, right
// and bottom; every width at least 0.  Refused ("Image too large to pad: a side would exceed
// 65535 pixels.") when a side would grow past c_maxFileSide.  An empty picture becomes a
// transparent one of the margins' size when both its sides are at least 1.
bool Pad(TargaImage& image, int left, int top, int right, int bottom);

// The rectangle that "trim" keeps.
struct Trim_Box {
    int x, y, width, height;
};
// The smallest rectangle holding every pixel whose four bytes differ from the top-left
// pixel's; the whole picture when there is none (a picture of one colour stays as it is).
Trim_Box Find_Trim_Box(const TargaImage& image);

// "trim": crops the picture to Find_Trim_Box.
bool Trim(TargaImage& image);

#endif
