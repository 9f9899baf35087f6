// Sizes that keep a picture's aspect ratio: the height that goes with a new width (what
// "resize WIDTH" makes), and the largest size within a box that is never larger than the picture
// (what "fit" and "thumbnail" make), with the operation that resizes to it.
#ifndef PIXMILL_FIT_H
#define PIXMILL_FIT_H

class TargaImage;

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

#endif
