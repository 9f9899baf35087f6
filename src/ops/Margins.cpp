// Transparent margins added ("pad") and a border of the corner's colour removed ("trim").
#include "ops/Margins.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/Constants.h"
#include "image/TargaImage.h"
#include "system/Messages.h"
#include "system/Parallel.h"
#include "system/Progress.h"

namespace {

// A pixel's four bytes as one word; may_alias because the buffer is bytes everywhere else.
typedef uint32_t __attribute__((may_alias)) Pixel;

const Pixel* Row_Of(const TargaImage& image, int y) {
    return reinterpret_cast<const Pixel*>(image.pixels) + static_cast<size_t>(y) * image.width;
}

// How many pixels of the run differ from `corner`: no early exit, so that it vectorises; a
// row is only counted whole while the border is being measured.
size_t Count_Different(const Pixel* run, int count, Pixel corner) {
    size_t different = 0;
    for (int i = 0; i < count; ++i) different += run[i] != corner;
    return different;
}

}  // namespace

bool Pad(TargaImage& image, int left, int top, int right, int bottom) {
    const int64_t new_width = int64_t(image.width) + left + right;
    const int64_t new_height = int64_t(image.height) + top + bottom;
    if (new_width > c_maxFileSide || new_height > c_maxFileSide) {
        Report_Error("Image too large to pad: a side would exceed 65535 pixels.");
        return false;
    }
    if (new_width == image.width && new_height == image.height) return true;
    if (new_width < 1 || new_height < 1) return true;  // an empty picture with margins on one axis only
    const int width = static_cast<int>(new_width), height = static_cast<int>(new_height);
    unsigned char* buffer = TargaImage::Allocate_Pixels(width, height);
    if (buffer == nullptr) return Report_Out_Of_Memory();
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    const size_t source_row_bytes = static_cast<size_t>(image.width) * 4;
    const size_t left_bytes = static_cast<size_t>(left) * 4;
    const unsigned char* const source = image.pixels;
    const int source_height = image.pixels != nullptr ? image.height : 0;
    For_Row_Bands(width, height, [&](size_t first_row, size_t end_row) {
        for (size_t y = first_row; y < end_row; ++y) {
            unsigned char* const row = buffer + y * row_bytes;
            const int64_t source_y = static_cast<int64_t>(y) - top;
            if (source_y < 0 || source_y >= source_height) {
                std::memset(row, 0, row_bytes);
                continue;
            }
            std::memset(row, 0, left_bytes);
            std::memcpy(row + left_bytes, source + static_cast<size_t>(source_y) * source_row_bytes, source_row_bytes);
            std::memset(row + left_bytes + source_row_bytes, 0, row_bytes - left_bytes - source_row_bytes);
        }
    });
    if (Cancel_Requested()) {
        std::free(buffer);
        return false;
    }
    image.Adopt_Pixels(buffer, width, height);
    return true;
}

Trim_Box Find_Trim_Box(const TargaImage& image) {
    const Trim_Box whole = {0, 0, image.width, image.height};
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return whole;
    const int width = image.width;
    const Pixel corner = Row_Of(image, 0)[0];
    int top = 0;
    while (top < image.height && Count_Different(Row_Of(image, top), width, corner) == 0) ++top;
    if (top == image.height) return whole;  // one colour
    int bottom = image.height - 1;
    while (Count_Different(Row_Of(image, bottom), width, corner) == 0) --bottom;
    // The rows between hold at least one other pixel (the first and the last surely): each
    // row is looked at only as far as the border found so far.
    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const Pixel* const row = Row_Of(image, y);
        int x = 0;
        while (x < left && row[x] == corner) ++x;
        left = std::min(left, x);
        int z = width - 1;
        while (z > right && row[z] == corner) --z;
        right = std::max(right, z);
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

bool Trim(TargaImage& image) {
    const Trim_Box box = Find_Trim_Box(image);
    if (box.width == image.width && box.height == image.height) return true;
    return image.Crop(box.x, box.y, box.width, box.height);
}
