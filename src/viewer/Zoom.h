// The viewer's zoom: powers of two from 1/64 to 32, as an exponent (0 is 100 %).  Zoomed in,
// an image pixel is a square block of screen pixels; zoomed out, a screen pixel stands for a
// square block of image pixels (the blocks at the right and bottom edges may be cut short).
#ifndef PIXMILL_ZOOM_H
#define PIXMILL_ZOOM_H

#include <string>

const int c_leastZoomExponent = -6;   // 1/64
const int c_largestZoomExponent = 5;  // 32

// The exponent kept within the zoom's range.
int Clamp_Zoom_Exponent(int exponent);

// How many screen pixels `length` image pixels take at the zoom: length * 2^exponent, rounded
// up when zoomed out (a part block still takes a screen pixel).
long long Zoomed_Length(int length, int exponent);

// The image pixel under screen coordinate `shown` (counted from the zoomed image's edge): the
// first of the block it stands for when zoomed out.
long long Image_Coordinate(long long shown, int exponent);

// The largest exponent, from `least` up to the largest zoom, at which a width x height image
// fits in room for the picture roomWidth x roomHeight; `least` when it fits at none.
int Fit_Zoom_Exponent(int width, int height, int roomWidth, int roomHeight, int least);

// The scroll position at the zoom `to` that keeps the image point at `anchor` screen pixels
// from the view's edge where it was at the zoom `from` and scroll position `scroll` (not yet
// kept within the image: the caller does that for the new layout).
long long Anchored_Scroll(long long scroll, int anchor, int from, int to);

// The zoom as the status line shows it: "100%", "800%", "12.5%", "1.5625%".
std::string Zoom_Text(int exponent);

#endif
