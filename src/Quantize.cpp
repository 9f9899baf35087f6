// PLACEHOLDER: replaced by the family's implementation.
#include "TargaImage.h"
bool TargaImage::To_Grayscale() { return false; }
bool TargaImage::Quant_Uniform() { return false; }
bool TargaImage::Quant_Populosity() { return false; }
bool TargaImage::Quant_Median() { return false; }
