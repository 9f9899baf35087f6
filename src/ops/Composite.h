// Compositing beyond the Porter-Duff members of TargaImage: the picture over a plain colour.
#ifndef PIXMILL_OPS_COMPOSITE_H
#define PIXMILL_OPS_COMPOSITE_H

class TargaImage;

// The picture over an opaque background of the colour (red, green, blue), with the arithmetic
// of comp-over over an opaque picture of that colour.  The result is opaque: its alpha is 255,
// where that arithmetic's floor of a sum in floating point gives 254 for ten alpha values.
bool Flatten(TargaImage& image, unsigned char red, unsigned char green, unsigned char blue);

#endif
