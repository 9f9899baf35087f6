// The zoom's arithmetic in exact integers: every length and position is a whole number of
// screen pixels, so the view never drifts from the image by a rounding.
#include "viewer/Zoom.h"

#include <algorithm>

int Clamp_Zoom_Exponent(int exponent) {
    return std::max(c_leastZoomExponent, std::min(exponent, c_largestZoomExponent));
}

long long Zoomed_Length(int length, int exponent) {
    if (length <= 0) return 0;
    if (exponent >= 0) return static_cast<long long>(length) << exponent;
    const long long block = 1LL << -exponent;
    return (length + block - 1) / block;
}

long long Image_Coordinate(long long shown, int exponent) {
    return exponent >= 0 ? shown >> exponent : shown << -exponent;
}

int Fit_Zoom_Exponent(int width, int height, int roomWidth, int roomHeight, int least) {
    for (int exponent = c_largestZoomExponent; exponent > least; --exponent)
        if (Zoomed_Length(width, exponent) <= roomWidth &&
            Zoomed_Length(height, exponent) <= roomHeight)
            return exponent;
    return least;
}

// The point is (scroll + anchor) / 2^from image pixels from the edge; at the new zoom it lies
// (scroll + anchor) * 2^(to - from) screen pixels from it, rounded down when zooming out.
long long Anchored_Scroll(long long scroll, int anchor, int from, int to) {
    const long long point = scroll + anchor;
    const long long moved = to >= from ? point << (to - from) : point >> (from - to);
    return moved - anchor;
}

std::string Zoom_Text(int exponent) {
    if (exponent >= 0) return std::to_string(100LL << exponent) + "%";
    // 100 / 2^k has k decimals at most: 100 * 10^k / 2^k = 100 * 5^k exactly.
    const int places = -exponent;
    long long scaled = 100;
    for (int i = 0; i < places; ++i) scaled *= 5;
    std::string digits = std::to_string(scaled);
    digits.insert(0, static_cast<size_t>(std::max(0, places + 1 - static_cast<int>(digits.size()))), '0');
    std::string text = digits.substr(0, digits.size() - places) + "." + digits.substr(digits.size() - places);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text + "%";
}
