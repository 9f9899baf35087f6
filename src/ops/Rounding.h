// The one rounding of the adjustments and the Gaussian blur: a double result to a byte.
#ifndef PIXMILL_ROUNDING_H
#define PIXMILL_ROUNDING_H

// The nearest whole number to v, a half rounded up, clamped to 0..255 (not a number: 0).
// Clamping first changes nothing: whatever would round below 0 or above 255 clamps to the same
// end.  v - whole is exact below 2^52, so the half is found without a rounding of its own.
// Written with selects only, so that a loop of them vectorises.
inline unsigned char Round_Colour(double v) {
    const double clamped = v > 0.0 ? (v < 255.0 ? v : 255.0) : 0.0;
    const int whole = static_cast<int>(clamped);
    return static_cast<unsigned char>(whole + (clamped - whole >= 0.5 ? 1 : 0));
}

#endif
