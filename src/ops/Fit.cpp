// Sizes that keep the aspect ratio, and the "fit" and "thumbnail" operations.
#include "ops/Fit.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "image/PictureSource.h"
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

int Thumbnail_Denominator(const Picture_Source& source, Picture_Size target) {
    for (int denominator : {8, 4, 2}) {
        // libjpeg's reduced sides, each rounded up.
        const int64_t across = (int64_t(source.stored_width) + denominator - 1) / denominator;
        const int64_t down = (int64_t(source.stored_height) + denominator - 1) / denominator;
        const int64_t width = source.Quarter_Turned() ? down : across;
        const int64_t height = source.Quarter_Turned() ? across : down;
        // Twice the target on each side leaves the resize enough pixels that the small decode
        // costs nothing visible.
        if (width >= 2 * int64_t(target.width) && height >= 2 * int64_t(target.height)) return denominator;
    }
    return 1;
}

bool Thumbnail(TargaImage& image, int box_width, int box_height) {
    const std::shared_ptr<const Picture_Source> source = image.Source();
    if (source == nullptr || image.width < 1 || image.height < 1) return Fit(image, box_width, box_height);
    const int denominator = Thumbnail_Denominator(*source, Fit_Size(image.width, image.height, box_width, box_height));
    if (denominator == 1 && !image.Pixels_Pending()) return Fit(image, box_width, box_height);
    int width = 0, height = 0;
    unsigned char* decoded = source->Decode(denominator, &width, &height);
    if (decoded == nullptr) return false;
    if (denominator == 1) {
        // The picture as loaded, decoded: it stays the file's unless the fit changes it.
        image.Fill_Pending(decoded);
        return Fit(image, box_width, box_height);
    }
    TargaImage reduced;
    reduced.Adopt_Pixels(decoded, width, height);
    if (!Fit(reduced, box_width, box_height)) return false;
    image.Adopt_Pixels(reduced.pixels, reduced.width, reduced.height);
    reduced.pixels = nullptr;  // now the image's
    return true;
}
