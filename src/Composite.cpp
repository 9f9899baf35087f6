// PLACEHOLDER: replaced by the family's implementation.
#include "TargaImage.h"
bool TargaImage::Comp_Over(TargaImage*) { return false; }
bool TargaImage::Comp_In(TargaImage*) { return false; }
bool TargaImage::Comp_Out(TargaImage*) { return false; }
bool TargaImage::Comp_Atop(TargaImage*) { return false; }
bool TargaImage::Comp_Xor(TargaImage*) { return false; }
bool TargaImage::Difference(TargaImage*) { return false; }
bool TargaImage::Blue_Screen() { return false; }
