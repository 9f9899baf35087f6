// Sizes that keep the aspect ratio, and the "fit" operation.
#include "ops/Fit.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "image/TargaImage.h"

int Aspect_Height(int width, int height, int new_width) {
    // Twice the exact height, truncated, then halved with a half rounded up: the nearest whole
    // height without a division that rounds twice.
    const int64_t twice = 2 * int64_t(height) * new_width / width;
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>((twice + 1) / 2, 1), INT_MAX));
}

Picture_Size Fit_Size(int width, int height, int box_width, int box_height) {
    if (width <= box_width && height <= box_height) return {width, height};
    // box_width / width <= box_height / height, without rounding.
    if (int64_t(box_width) * height <= int64_t(box_height) * width)
        return {box_width, Aspect_Height(width, height, box_width)};
    return {Aspect_Height(height, width, box_height), box_height};
}

bool Fit(TargaImage& image, int box_width, int box_height) {
    if (image.width < 1 || image.height < 1) return true;  // an empty picture fits any box
    const Picture_Size size = Fit_Size(image.width, image.height, box_width, box_height);
    if (size.width == image.width && size.height == image.height) return true;
    return image.Resize_To(size.width, size.height);
}
