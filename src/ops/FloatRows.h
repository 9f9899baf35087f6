// Shared plumbing of the filtering and resampling operations: channel bytes read as floats
// (byte / 255), floats written back as bytes, the mirror rule at borders, and a small cache
// of source rows widened to double.
#ifndef PIXMILL_FLOATROWS_H
#define PIXMILL_FLOATROWS_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "system/Cpu.h"
#include "system/MemoryBudget.h"
#include "image/TargaImage.h"

// The value of a channel byte: byte / 255.0 rounded to single precision, held as a double so
// that a product with a float weight is exact.  One table of 256 entries for every operation.
inline const double* Byte_Values() {
    struct Table {
        double value[256];
        Table() {
            for (int b = 0; b < 256; ++b) value[b] = static_cast<float>(b / 255.0);
        }
    };
    static const Table table;
    return table.value;
}

// One pixel's four channel values written back as bytes: each floor(v * 255) with the product
// exact (a float times 255 fits a double), clamped to 0..255; clamping before truncating equals
// flooring and then clamping.  Packed red first, in the low byte.
inline uint32_t Pixel_Values_To_Bytes(__m128 values) {
    const __m128d scale = _mm_set1_pd(255.0), low_bound = _mm_setzero_pd(), high_bound = _mm_set1_pd(255.0);
    __m128d low = _mm_mul_pd(_mm_cvtps_pd(values), scale);
    __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(values, values)), scale);
    low = _mm_min_pd(_mm_max_pd(low, low_bound), high_bound);
    high = _mm_min_pd(_mm_max_pd(high, low_bound), high_bound);
    const __m128i ints = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
    const __m128i words = _mm_packs_epi32(ints, ints);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// Sums of four channels a pixel held in double registers of any width: a pixel fills two
// registers of SSE2 or one of AVX, and two pixels share one of AVX-512.  The engines' arithmetic
// is written once over the register type Vec, with these few helpers for what differs by width.
template <class Vec>
struct DoubleLanes {
    static constexpr int count = sizeof(Vec) / sizeof(double);
    static constexpr int registers_a_pixel = count < 4 ? 4 / count : 1;
    static constexpr int pixels_a_register = count > 4 ? count / 4 : 1;
};

// Vec's lanes from `values` (any alignment).
template <class Vec>
__attribute__((always_inline)) inline void Load_Lanes(Vec& lanes, const double* values) {
    __builtin_memcpy(&lanes, values, sizeof lanes);
}

// `value` in every lane: one broadcast instruction, where a loop over the lanes is not always
// recognised as one.
__attribute__((always_inline)) inline void Fill_Lanes(__m128d& lanes, double value) { lanes = _mm_set1_pd(value); }
__attribute__((target("avx"))) inline void Fill_Lanes(__m256d& lanes, double value) { lanes = _mm256_set1_pd(value); }

// The four channels of pixel p of a block of sums that already hold floats, as floats.
__attribute__((always_inline)) inline __m128 Pixel_Floats(const __m128d* sums, int p) {
    return _mm_movelh_ps(_mm_cvtpd_ps(sums[2 * p]), _mm_cvtpd_ps(sums[2 * p + 1]));
}
__attribute__((target("avx"))) inline __m128 Pixel_Floats(const __m256d* sums, int p) {
    return _mm256_cvtpd_ps(sums[p]);
}
PIXMILL_AVX512_BEGIN
__attribute__((target("avx512f"))) inline void Fill_Lanes(__m512d& lanes, double value) {
    lanes = _mm512_set1_pd(value);
}
__attribute__((target("avx512f"))) inline __m128 Pixel_Floats(const __m512d* sums, int p) {
    const __m256 pair = _mm512_cvtpd_ps(sums[p / 2]);
    return p % 2 == 0 ? _mm256_castps256_ps128(pair) : _mm256_extractf128_ps(pair, 1);
}
PIXMILL_AVX512_END

// The mirror rule: an index before the start reflects about 0, one past the end about n - 1,
// without repeating the edge pixel (-1 reads 1, n reads n - 2).  Applied again until the index
// lands inside, so images narrower than the reach of a kernel stay in bounds; a dimension of 1
// always reads index 0.  The reflections repeat with period 2n - 2, which gives the same
// index as reflecting step by step, for any distance.
inline int Mirror(int s, int n) {
    if (s >= 0 && s < n) return s;
    if (n <= 1) return 0;
    const long long period = 2LL * n - 2;
    long long t = s < 0 ? -static_cast<long long>(s) : s;
    t %= period;
    if (t >= n) t = period - t;
    return static_cast<int>(t);
}

// A few source rows, each widened to Values (double or float), kept while the rows of a window
// still need them.  A missing row is loaded into a slot that holds none of the rows the caller
// still needs.
template <class Value>
class RowCache {
public:
    RowCache() : storage_(nullptr), tags_(nullptr), slots_(0), length_(0) {}
    ~RowCache() { Release(); }
    RowCache(const RowCache&) = delete;
    RowCache& operator=(const RowCache&) = delete;

    // Room for `slots` rows of `length` Values, zero-filled; false when memory runs out.
    bool Allocate(int slots, size_t length) {
        Release();
        storage_ = static_cast<Value*>(Budget_Calloc(static_cast<size_t>(slots) * length, sizeof(Value)));
        tags_ = static_cast<int*>(Budget_Malloc(static_cast<size_t>(slots) * sizeof(int)));
        if (storage_ == nullptr || tags_ == nullptr) {
            Release();
            return false;
        }
        slots_ = slots;
        length_ = length;
        for (int i = 0; i < slots; ++i) tags_[i] = -1;
        return true;
    }

    // The row r, loaded by load(r, destination) when absent.  The rows in keep[0..count) stay.
    template <class Load>
    const Value* Fetch(int r, const int* keep, int count, Load& load) {
        for (int i = 0; i < slots_; ++i)
            if (tags_[i] == r) return storage_ + length_ * i;
        int slot = 0;
        for (; slot < slots_; ++slot)
            if (!Holds_Any(tags_[slot], keep, count)) break;
        if (slot == slots_) std::abort();  // more rows kept than slots: a caller's bug
        Value* row = storage_ + length_ * slot;
        load(r, row);
        tags_[slot] = r;
        return row;
    }

private:
    static bool Holds_Any(int tag, const int* keep, int count) {
        for (int i = 0; i < count; ++i)
            if (keep[i] == tag) return true;
        return false;
    }
    void Release() {
        std::free(storage_);
        std::free(tags_);
        storage_ = nullptr;
        tags_ = nullptr;
        slots_ = 0;
    }

    Value* storage_;
    int* tags_;
    int slots_;
    size_t length_;
};

#endif
