// Extended-precision arithmetic on 64-bit significands: each operation forms its result exactly,
// or exactly enough to round it (a quotient to two bits past the significand and whether
// anything is left over), in 128-bit integers, and rounds that once.
#include "ops/Extended.h"

#include <cmath>

namespace {

using Wide = unsigned __int128;

int Bit_Length(Wide value) {
    const uint64_t high = static_cast<uint64_t>(value >> 64), low = static_cast<uint64_t>(value);
    if (high != 0) return 128 - __builtin_clzll(high);
    return low != 0 ? 64 - __builtin_clzll(low) : 0;
}

}  // namespace

// (magnitude + d) * 2^exponent rounded to a 64-bit significand, d = 0, or, when sticky, some d
// strictly between 0 and 1; a sticky magnitude has at least 66 bits, so that the bits dropped
// tell below, at or above the half.
Extended Extended::Rounded(bool negative, Wide magnitude, int exponent, bool sticky) {
    Extended result;
    const int length = Bit_Length(magnitude);
    if (length == 0) return result;
    if (length <= 64) {
        result.significand_ = static_cast<uint64_t>(magnitude) << (64 - length);
        result.exponent_ = exponent - (64 - length);
    } else {
        const int dropped = length - 64;
        const Wide rest = magnitude & ((Wide(1) << dropped) - 1), half = Wide(1) << (dropped - 1);
        uint64_t kept = static_cast<uint64_t>(magnitude >> dropped);
        exponent += dropped;
        if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) {
            if (++kept == 0) {  // carried out of the top: 2^64 is 2^63 one exponent up
                kept = uint64_t(1) << 63;
                ++exponent;
            }
        }
        result.significand_ = kept;
        result.exponent_ = exponent;
    }
    result.negative_ = negative;
    return result;
}

Extended Extended::Of_Whole(uint64_t whole) { return Rounded(false, whole, 0, false); }

Extended Extended::Of_Double(double value) {
    if (value == 0.0) return Extended();
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);  // in [1/2, 1)
    return Rounded(value < 0.0, static_cast<uint64_t>(std::ldexp(fraction, 64)), exponent - 64, false);
}

Extended operator+(const Extended& a, const Extended& b) {
    if (a.significand_ == 0) return b;
    if (b.significand_ == 0) return a;
    // x has the larger magnitude (significands are normalised, so the larger exponent wins).
    const bool a_larger = a.exponent_ > b.exponent_ || (a.exponent_ == b.exponent_ && a.significand_ >= b.significand_);
    const Extended& x = a_larger ? a : b;
    const Extended& y = a_larger ? b : a;
    // Both placed 62 bits up, so that a sum stays below 2^127; y's bits below the last place
    // kept are only remembered as sticky, which happens only when x's 126 bits dwarf y.
    const Wide x_bits = Wide(x.significand_) << 62, y_full = Wide(y.significand_) << 62;
    const int shift = x.exponent_ - y.exponent_;
    const Wide y_bits = shift < 126 ? y_full >> shift : 0;
    const bool sticky = shift < 126 ? (y_bits << shift) != y_full : true;
    if (x.negative_ == y.negative_) return Extended::Rounded(x.negative_, x_bits + y_bits, x.exponent_ - 62, sticky);
    // The true y lies above y_bits by less than a unit: the difference then lies in the unit
    // below x_bits - y_bits.
    const Wide difference = x_bits - y_bits - (sticky ? 1 : 0);
    return Extended::Rounded(x.negative_, difference, x.exponent_ - 62, sticky);
}

Extended operator-(const Extended& a, const Extended& b) {
    Extended negated = b;
    negated.negative_ = !b.negative_ && b.significand_ != 0;  // zero stays unsigned
    return a + negated;
}

Extended operator*(const Extended& a, const Extended& b) {
    if (a.significand_ == 0 || b.significand_ == 0) return Extended();
    return Extended::Rounded(a.negative_ != b.negative_, Wide(a.significand_) * b.significand_, a.exponent_ + b.exponent_,
                             false);
}

Extended operator/(const Extended& a, const Extended& b) {
    if (a.significand_ == 0) return Extended();
    // a.significand_ * 2^66 / b.significand_, in two steps that stay within 128 bits: a quotient
    // of at least 2^65 (both significands have their top bit set), and its remainder.
    const Wide numerator = Wide(a.significand_) << 64;
    const Wide first = numerator / b.significand_, first_rest = numerator % b.significand_;
    const Wide second = (first_rest << 2) / b.significand_, rest = (first_rest << 2) % b.significand_;
    return Extended::Rounded(a.negative_ != b.negative_, (first << 2) | second, a.exponent_ - b.exponent_ - 66, rest != 0);
}

float Extended::To_Float() const {
    if (significand_ == 0) return 0.0f;
    // 24 significant bits, to nearest with ties to even; 2^24 after a carry is still exact.
    const uint64_t rest = significand_ & ((uint64_t(1) << 40) - 1), half = uint64_t(1) << 39;
    uint64_t kept = significand_ >> 40;
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    const float magnitude = std::ldexp(static_cast<float>(kept), exponent_ + 40);
    return negative_ ? -magnitude : magnitude;
}

uint64_t Extended::Whole_Part() const {
    if (significand_ == 0 || exponent_ <= -64) return 0;
    return exponent_ >= 0 ? significand_ : significand_ >> -exponent_;
}
