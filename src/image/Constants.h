// Constants shared by the viewer, the command interpreter and the image operations.
#ifndef PIXMILL_CONSTANTS_H
#define PIXMILL_CONSTANTS_H

// The value of pi used to turn degrees into radians; the single-precision 3.14159 is part of
// every rotation's result.
const float c_pi = 3.14159f;

#endif
