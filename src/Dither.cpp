// PLACEHOLDER: replaced by the family's implementation.
#include "TargaImage.h"
// Every dithering method here returns false without reading or changing the pixels, so each call
// reports failure to its caller.
bool TargaImage::Dither_Threshold() { return false; }
bool TargaImage::Dither_Random() { return false; }
bool TargaImage::Dither_Ordered() { return false; }
bool TargaImage::Dither_Cluster() { return false; }
bool TargaImage::Dither_FS() { return false; }
bool TargaImage::Dither_Bright() { return false; }
