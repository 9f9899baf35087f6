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
// flooring and then clamping (a value that is not a number gives 0, as the vector kernels'
// maximum with 0 does).  Packed red first, in the low byte.
inline uint32_t Pixel_Values_To_Bytes(const float values[4]) {
    uint32_t packed = 0;
    for (int c = 0; c < 4; ++c) {
        double scaled = static_cast<double>(values[c]) * 255.0;
        scaled = scaled > 0.0 ? scaled : 0.0;
        scaled = scaled < 255.0 ? scaled : 255.0;
        packed |= static_cast<uint32_t>(scaled) << (8 * c);
    }
    return packed;
}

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
