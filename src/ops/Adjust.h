// Everyday colour adjustments: brightness, contrast, gamma, levels, saturation, invert and
// auto-level, each on the straight colour of every pixel that is not fully transparent.
//
// A pixel's stored (premultiplied) channel c is read as its straight colour s exactly as
// RGBA_To_RGB reads it (Straight_Colour_Table); the adjustment gives a double v, which becomes
// the byte Round_Colour(v) (nearest whole number, a half rounded up, clamped to 0..255); that
// byte is stored back premultiplied as RGB_To_RGBA stores it, floor(byte * alpha / 255).  Alpha
// never changes and pixels whose alpha is 0 keep their bytes.  Red, green and blue alike.
#ifndef PIXMILL_ADJUST_H
#define PIXMILL_ADJUST_H

#include <cstddef>

#include "ops/Rounding.h"

class TargaImage;

// A function of one straight channel value: the new value of every byte 0..255.
struct Colour_Curve {
    unsigned char value[256];
};

// The curves of the adjustments that depend on a channel's own value only.
Colour_Curve Brightness_Curve(int amount);                       // s + amount
Colour_Curve Contrast_Curve(double factor);                      // (s - 127.5) * factor + 127.5
Colour_Curve Gamma_Curve(double gamma);                          // 255 * (s / 255)^(1 / gamma)
Colour_Curve Levels_Curve(int black, int white, double gamma);   // see Adjust_Levels
Colour_Curve Invert_Curve();                                     // 255 - s

// Puts every colour channel of every pixel whose alpha is not 0 through the curve.
bool Apply_Colour_Curve(TargaImage& image, const Colour_Curve& curve);

// "brightness N", -255 <= N <= 255.
bool Adjust_Brightness(TargaImage& image, int amount);
// "contrast F", F >= 0 (1 leaves the picture as it is, 0 makes it 127.5, rounded to 128).
bool Adjust_Contrast(TargaImage& image, double factor);
// "gamma G", G > 0 (above 1 brightens).
bool Adjust_Gamma(TargaImage& image, double gamma);
// "levels B W G", 0 <= B < W <= 255, G > 0:
// 255 * ((min(max(s, B), W) - B) / (W - B))^(1 / G).
bool Adjust_Levels(TargaImage& image, int black, int white, double gamma);
// "saturation F", F >= 0: L + F * (s - L) with L = 0.299 R + 0.587 G + 0.114 B of the pixel's
// straight colour, summed in that order in double.
bool Adjust_Saturation(TargaImage& image, double factor);
// What the saturation kernels (Kernels.h) read: the factor, each weight's product with every
// byte, and the tables from stored to straight colour and back, at [alpha * 256 + byte].
struct Saturation_Plan {
    double factor;
    double red_share[256], green_share[256], blue_share[256];
    const unsigned char* straight;
    const unsigned char* stored;
};
// The plain kernel: saturation of `count` pixels in place.
void Saturate_Span_Plain(unsigned char* pixels, size_t count, const Saturation_Plan& plan);

// "invert": 255 - s.
bool Invert_Colours(TargaImage& image);

// The smallest and largest straight red, green or blue value of the pixels whose alpha is not
// 0; false when there is no such pixel.
bool Colour_Range(const TargaImage& image, int& lowest, int& highest);
// "auto-level": levels lowest highest 1 with Colour_Range's values (one stretch for the three
// channels, so hues stay); nothing when they are equal or no pixel is visible.
bool Auto_Level(TargaImage& image);

#endif
