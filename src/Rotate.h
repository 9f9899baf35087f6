// The free helpers of "rotate": degrees to radians, and the mapping of one output pixel.
#ifndef PIXMILL_ROTATE_H
#define PIXMILL_ROTATE_H

#include "TargaImage.h"

// degrees * 3.14159 / 180, formed in double and rounded to single precision once.
float DegreesToRadians(float degrees);
// Output pixel (x, y) of the source turned by the angle (radians): the four bytes written to
// destination.
void rotmap(int x, int y, float radians, const TargaImage& source, unsigned char* destination);

#endif
