// Arithmetic in the precision of the 80-bit extended format: a 64-bit significand, every step
// rounded to nearest with ties to even, on any processor.  Long double has that format only on
// x86; elsewhere it is a double, or 128 bits wide (64-bit ARM), and a result defined in extended
// precision would come out differently there.  Holds the finite values that the operations using
// it meet, far inside the format's exponent range: no infinities, NaNs or subnormals.
#ifndef PIXMILL_EXTENDED_H
#define PIXMILL_EXTENDED_H

#include <cstdint>

class Extended {
public:
    Extended() = default;  // zero
    // Both exact: every 64-bit integer and every finite double is an extended value.
    static Extended Of_Whole(uint64_t whole);
    static Extended Of_Double(double value);

    friend Extended operator+(const Extended& a, const Extended& b);
    friend Extended operator-(const Extended& a, const Extended& b);
    friend Extended operator*(const Extended& a, const Extended& b);
    friend Extended operator/(const Extended& a, const Extended& b);  // b is not zero

    bool Positive() const { return !negative_ && significand_ != 0; }
    // The value is -1 if Negative() times Significand() * 2^Exponent(); the significand's top bit
    // is set unless the value is zero.
    bool Negative() const { return negative_; }
    uint64_t Significand() const { return significand_; }
    int Exponent() const { return exponent_; }
    // Rounded to the nearest float, ties to even.
    float To_Float() const;
    // The whole part, toward zero, of a value from 0 to below 2^64.
    uint64_t Whole_Part() const;

private:
    static Extended Rounded(bool negative, unsigned __int128 magnitude, int exponent, bool sticky);

    bool negative_ = false;
    uint64_t significand_ = 0;
    int exponent_ = 0;
};

#endif
