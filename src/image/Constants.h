// Constants shared by the viewer, the command interpreter and the image operations.
#ifndef PIXMILL_CONSTANTS_H
#define PIXMILL_CONSTANTS_H

// The value of pi used to turn degrees into radians; the single-precision 3.14159 is part of
// every rotation's result.
const float c_pi = 3.14159f;

// No side of a picture is longer than this: what a TGA header can hold, kept for every format
// and for every command that grows the picture, so that every picture can be saved and read
// back.
const int c_maxFileSide = 65535;

#endif
