// Photos upright: the orientation a camera records (EXIF's tag, TIFF's own tag; values 1 to 8)
// applied to the decoded pixels, so that the image and every file saved from it hold the
// picture as it is meant to be seen, and carry no orientation of their own.
#ifndef PIXMILL_ORIENTATION_H
#define PIXMILL_ORIENTATION_H

#include <cstddef>

// The orientation itself is read from the EXIF block by libexif (ExifBlock.h) or from TIFF's
// own tag by libtiff.

// Turns and mirrors the buffer (malloc'ed, width * height * 4 bytes) to stand upright; the sides
// swap for orientations 5 to 8.  False, with the buffer unchanged, when the memory for the
// turned copy is not there.  Values outside 2 to 8 change nothing.
// False too when the command is cancelled meanwhile, the buffer then half turned, for the caller
// to drop.
bool Orient_Upright(unsigned char** pixels, int* width, int* height, int orientation);

// How many passes of the command's progress Orient_Upright makes for the orientation: 0, 1, or 2
// for the mirrored diagonals (a turn, then a mirror).
int Orientation_Passes(int orientation);

#endif
