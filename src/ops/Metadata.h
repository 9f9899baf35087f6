// What a picture carries besides its pixels: removing the camera data, converting the colours
// to sRGB through the picture's profile, and the facts `info` prints.
#ifndef PIXMILL_OPS_METADATA_H
#define PIXMILL_OPS_METADATA_H

#include <string>
#include <vector>

class TargaImage;

// Removes the EXIF block and the XMP packet; the colour profile stays (it says what the colours
// are).  Nothing changes for a picture without either.
bool Strip_Metadata(TargaImage& image);

// Converts the colours of a picture whose profile is not sRGB to sRGB with Little CMS
// (relative colorimetric, on the straight colour, the alpha kept) and removes the profile; an
// sRGB profile is removed, the pixels kept; a picture without a profile is left as it is.  A
// profile Little CMS cannot use leaves the picture unchanged, with a message saying why.
bool Convert_To_Srgb(TargaImage& image);

// The facts `info` prints, one "key: value" line each: size, alpha (none, binary or partial),
// the number of distinct stored RGBA values, the profile, EXIF (its size, camera model and date
// where present), XMP and the file it was loaded from.
std::vector<std::string> Image_Info_Lines(const TargaImage& image);

#endif
