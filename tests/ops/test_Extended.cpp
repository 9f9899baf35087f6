// Extended-precision arithmetic: worked roundings that hold on every processor (ties both ways,
// a carry out of the significand, a subtraction of a value too small to keep), and, where long
// double is the 80-bit format (x86), the same bits as long double for every brightness value of
// the brightness dither and for operations on values of every size and sign.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "ops/Extended.h"

namespace {

struct Bits {
    bool negative;
    uint64_t significand;
    int exponent;
};

::testing::AssertionResult Has_Bits(const Extended& value, const Bits& bits) {
    if (value.Negative() == bits.negative && value.Significand() == bits.significand && value.Exponent() == bits.exponent)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (value.Negative() ? "-" : "+") << std::hex << value.Significand() << std::dec
                                         << " * 2^" << value.Exponent();
}

Extended Whole(uint64_t n) { return Extended::Of_Whole(n); }
Extended Of(double d) { return Extended::Of_Double(d); }

const uint64_t c_allOnes = ~uint64_t(0);

}  // namespace

TEST(Extended, WorkedRoundingsOnEveryProcessor) {
    const Extended third = Whole(1) / Whole(3);
    const struct {
        const char* name;
        Extended value;
        Bits bits;
    } cases[] = {
        {"1/3, rounded up", third, {false, 0xAAAAAAAAAAAAAAABu, -65}},
        {"2/3", Whole(2) / Whole(3), {false, 0xAAAAAAAAAAAAAAABu, -64}},
        {"1 - 1/3: a tie, kept even", Whole(1) - third, {false, 0xAAAAAAAAAAAAAAAAu, -64}},
        {"(2^63 + 1) 3: a tie, up to even", Whole((uint64_t(1) << 63) + 1) * Whole(3), {false, 0xC000000000000002u, 1}},
        {"(2^63 + 3) 3: a tie, kept even", Whole((uint64_t(1) << 63) + 3) * Whole(3), {false, 0xC000000000000004u, 1}},
        {"(2^64 - 1) 3: below the half", Whole(c_allOnes) * Whole(3), {false, 0xBFFFFFFFFFFFFFFFu, 2}},
        {"(2^64 - 1)^2", Whole(c_allOnes) * Whole(c_allOnes), {false, 0xFFFFFFFFFFFFFFFEu, 64}},
        {"2^64 - 1 + 1/2: a tie that carries out", Whole(c_allOnes) + Of(0.5), {false, uint64_t(1) << 63, 1}},
        {"2^64 - 2 + 1/2: a tie, kept even", Whole(c_allOnes - 1) + Of(0.5), {false, c_allOnes - 1, 0}},
        {"1 - 2^-70: back to 1", Whole(1) - Of(0x1p-70), {false, uint64_t(1) << 63, -63}},
        {"1 - 2^-64 - 2^-100", Whole(1) - Of(0x1p-64) - Of(0x1p-100), {false, c_allOnes, -64}},
        {"2^-100 - 1: back to -1", Of(0x1p-100) - Whole(1), {true, uint64_t(1) << 63, -63}},
        {"2^-64 - 1", Of(0x1p-64) - Whole(1), {true, c_allOnes, -64}},
        {"-3 / 2", Of(-3.0) / Whole(2), {true, 0xC000000000000000u, -63}},
        {"5 - 5", Whole(5) - Of(5.0), {false, 0, 0}},
        {"0 / 7", Whole(0) / Whole(7), {false, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_TRUE(Has_Bits(c.value, c.bits)) << c.name;

    // The brightness dither's threshold position for a sum of 1 over 3 pixels: just below 2.
    const Extended position = (Whole(1) - Of(1.0) / Whole(3)) * Whole(3);
    EXPECT_TRUE(Has_Bits(position, {false, c_allOnes, -63}));
    EXPECT_EQ(position.Whole_Part(), 1u);
    EXPECT_EQ(Whole(c_allOnes).Whole_Part(), c_allOnes);
    EXPECT_EQ(Of(0.75).Whole_Part(), 0u);
    EXPECT_EQ(Of(0x1p-80).Whole_Part(), 0u);

    // To float: to nearest, ties to even, a carry that stays exact.
    EXPECT_EQ(third.To_Float(), 1.0f / 3.0f);
    EXPECT_EQ((Whole((1u << 24) + 1)).To_Float(), 16777216.0f);                  // a tie, kept even
    EXPECT_EQ((Whole((1u << 24) + 3)).To_Float(), 16777220.0f);                  // a tie, up to even
    EXPECT_EQ((Whole((uint64_t(1) << 40) - 1)).To_Float(), 1099511627776.0f);  // carries to 2^40
    EXPECT_EQ(Of(-2.5).To_Float(), -2.5f);
    EXPECT_EQ(Extended().To_Float(), 0.0f);
}

TEST(Extended, TheSameBitsAsTheX87Format) {
#if LDBL_MANT_DIG != 64
    GTEST_SKIP() << "long double is not the 80-bit format on this processor: the worked roundings stand in";
#else
    const auto bits_of = [](long double value) {
        Bits bits{value != 0 && std::signbit(value), 0, 0};  // a zero's sign is not kept
        if (value != 0) {
            int exponent = 0;
            bits.significand = static_cast<uint64_t>(std::ldexp(std::frexp(std::fabs(value), &exponent), 64));
            bits.exponent = exponent - 64;
        }
        return bits;
    };
    // Every value of the brightness dither, gray / 255 * alpha / 255, to float.
    for (int gray = 0; gray < 256; ++gray)
        for (int alpha = 0; alpha < 256; ++alpha) {
            const long double expected = static_cast<long double>(gray) / 255 * alpha / 255;
            const Extended value = Whole(gray) / Whole(255) * Whole(alpha) / Whole(255);
            ASSERT_TRUE(Has_Bits(value, bits_of(expected))) << gray << " " << alpha;
            ASSERT_EQ(value.To_Float(), static_cast<float>(expected)) << gray << " " << alpha;
        }
    // Doubles of every sign and size, whole numbers near 2^64, and near-equal pairs that cancel.
    std::mt19937_64 random(27);
    std::uniform_int_distribution<int> exponents(-80, 80);
    std::uniform_real_distribution<double> fractions(-1.0, 1.0);
    const auto any = [&](int kind) -> long double {
        switch (kind) {
            case 0: return std::ldexp(fractions(random), exponents(random));
            case 1: return static_cast<long double>(random());
            default: return static_cast<long double>(random() % 1000);
        }
    };
    const auto extended_of = [](long double v) {
        if (v == std::floor(v) && v >= 0 && v < 0x1p64L) return Whole(static_cast<uint64_t>(v));
        return Of(static_cast<double>(v));
    };
    for (int i = 0; i < 200000; ++i) {
        const long double a = any(i % 3), b_far = any(i / 3 % 3);
        // Every fourth pair nearly cancels: b differs from a in its last few bits.
        const long double b = i % 4 == 0 ? static_cast<long double>(static_cast<double>(a) * (1 + 0x1p-50)) : b_far;
        const Extended x = extended_of(a), y = extended_of(b);
        const std::string operands = std::to_string(static_cast<double>(a)) + ", " + std::to_string(static_cast<double>(b));
        ASSERT_TRUE(Has_Bits(x + y, bits_of(a + b))) << "sum of " << operands;
        ASSERT_TRUE(Has_Bits(x - y, bits_of(a - b))) << "difference of " << operands;
        ASSERT_TRUE(Has_Bits(x * y, bits_of(a * b))) << "product of " << operands;
        if (b != 0) {
            ASSERT_TRUE(Has_Bits(x / y, bits_of(a / b))) << "quotient of " << operands;
        }
        const long double product = std::fabs(a * b);
        if (product >= 0x1p-126L && product < 0x1p127L) {  // a normal float
            ASSERT_EQ((x * y).To_Float(), static_cast<float>(a * b)) << "product of " << operands;
        }
    }
#endif
}
