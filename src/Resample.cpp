// PLACEHOLDER: replaced by the family's implementation.
#include "TargaImage.h"
bool TargaImage::Half_Size() { return false; }
bool TargaImage::Double_Size() { return false; }
bool TargaImage::Resize(float) { return false; }
