// The zoomed rows: copies of reduced rows, or image pixels converted once and repeated.
#include "viewer/ZoomedRows.h"

#include <cstring>

#include "image/TargaImage.h"

void Zoomed_Row(const TargaImage& image, const Reduced_Copies& reduced, int zoom, int x, int y, int count,
                unsigned char* rgb, std::vector<unsigned char>& span) {
    // Zoomed out, a reduced copy's row is already three-byte straight colour, so the span is
    // copied as it stands from copy -zoom, x pixels in.
    if (zoom < 0) {
        std::memcpy(rgb, reduced.Row(-zoom, y) + static_cast<size_t>(x) * 3, static_cast<size_t>(count) * 3);
        return;
    }
    // These are the image columns under the first and last screen pixel; at zoom 2 with x 5 and
    // count 6, firstX is 5 >> 2 = 1 and lastX is 10 >> 2 = 2.
    const int firstX = x >> zoom, lastX = (x + count - 1) >> zoom;
    const unsigned char* pixels = image.pixels + (static_cast<size_t>(y >> zoom) * image.width + firstX) * 4;
    if (zoom == 0) {
        Straighten_Pixels(pixels, static_cast<size_t>(count), rgb);
        return;
    }
    // Each image column is converted once into span; screen pixel i then takes the column (x + i)
    // >> zoom, e.g. i 3 gives 8 >> 2 - 1 = span pixel 1.
    span.resize(static_cast<size_t>(lastX - firstX + 1) * 3);
    Straighten_Pixels(pixels, static_cast<size_t>(lastX - firstX + 1), span.data());
    for (int i = 0; i < count; ++i)
        std::memcpy(rgb + static_cast<size_t>(i) * 3, &span[static_cast<size_t>(((x + i) >> zoom) - firstX) * 3], 3);
}
