// PLACEHOLDER: replaced by the family's implementation.
#include "TargaImage.h"
bool TargaImage::Rotate(float) { return false; }
