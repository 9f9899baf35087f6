// PLACEHOLDER: replaced by the family's implementation.
#include "TargaImage.h"
bool TargaImage::Filter_Image(float**, int, int, bool) { return false; }
bool TargaImage::Filter_Box() { return false; }
bool TargaImage::Filter_Bartlett() { return false; }
bool TargaImage::Filter_Gaussian() { return false; }
bool TargaImage::Filter_Edge() { return false; }
bool TargaImage::Filter_Enhance() { return false; }
