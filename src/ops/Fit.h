// Sizes that keep a picture's aspect ratio: the height that goes with a new width (what
// "resize WIDTH" makes), and the largest size within a box that is never larger than the picture
// (what "fit" and "thumbnail" make), with the operation that resizes to it.
#ifndef PIXMILL_FIT_H
#define PIXMILL_FIT_H

class TargaImage;
struct Picture_Source;

struct Picture_Size {
    int width;
    int height;
};

// The height that keeps width x height's aspect ratio at new_width: the nearest whole number,
// a half rounded up, at least 1 (and at most INT_MAX; the resize refuses what is too large).
// width and new_width must be at least 1.
int Aspect_Height(int width, int height, int new_width);

// The largest size within box_width x box_height that keeps the aspect ratio and is never
// larger than the picture: the picture's own size when it already fits; otherwise, when
// box_width / width <= box_height / height (compared exactly), box_width wide with the height
// Aspect_Height gives, else box_height high with the width found the same way.  All sides at
// least 1.
Picture_Size Fit_Size(int width, int height, int box_width, int box_height);

// "fit W H": the picture resized (with the engine of "resize") to Fit_Size, unchanged when it
// already fits.  W and H must be at least 1.
bool Fit(TargaImage& image, int box_width, int box_height);

// The reduced decode "thumbnail" asks of a JPEG for a result of `target` (Fit_Size of the upright
// picture): the largest denominator d of 8, 4 and 2 whose decode, ceil(side / d) of each stored
// side, is at least twice the target on each side once turned upright; 1 (full size) when none is.
int Thumbnail_Denominator(const Picture_Source& source, Picture_Size target);

// "thumbnail W H": the result of "fit W H", but when the image is still the picture just loaded
// from a JPEG (its source is kept), that file decoded again at Thumbnail_Denominator's scale,
// upright, and then fit W H.  W and H must be at least 1.  A decode that fails leaves the
// image unchanged after the loader's message (and marks the source damaged).
bool Thumbnail(TargaImage& image, int box_width, int box_height);

#endif
