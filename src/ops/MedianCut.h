// The median cut: a box of colours divided again and again across its widest channel, and the
// mean colour of every final box a palette entry.  Written over the element type, so that the
// quantizer cuts packed colours and tests can cut lists of pixel numbers with the same code.
#ifndef PIXMILL_MEDIANCUT_H
#define PIXMILL_MEDIANCUT_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "system/Progress.h"

// How many pixels of a box have each value, per channel.
struct Channel_Counts {
    uint64_t count[3][256];
};

// The median cut over a box of elements (packed colours or pixel numbers).  Where a box is
// divided depends only on the chosen channel's values: the sorted box is cut at the change of
// value nearest its middle position, so all that is needed is that channel's histogram, and
// the two parts are exactly the elements below and from a split value, which a partition in
// place collects.  Means and ranges do not depend on order, so neither does the palette.
template <class Element, class Colour_Of>
class Median_Cut {
public:
    Median_Cut(unsigned char* palette, int& num_colors) : palette_(palette), num_colors_(num_colors) {}

    // Splits the box depth levels deep, lower part first, appending the mean of every final
    // box.  counts is the box's histogram; it is used up.
    // A cancelled command stops cutting: its palette is dropped.
    void Split(Element* box, size_t size, int depth, Channel_Counts& counts) {
        Channel_Counts lower;
        size_t lower_size = 0;
        if (Cancel_Requested() || !Divide(box, size, depth, counts, lower, lower_size)) return;
        Count_Done(size);
        Split(box, lower_size, depth - 1, lower);
        Split(box + lower_size, size - lower_size, depth - 1, counts);
    }

    // One step: a box at depth 0 or of one colour gets its mean appended (false).  Otherwise
    // it is divided in place (true): its first lower_size elements form the lower part, whose
    // histogram goes to lower, and counts becomes the upper part's histogram.
    bool Divide(Element* box, size_t size, int depth, Channel_Counts& counts, Channel_Counts& lower,
                size_t& lower_size) {
        if (size == 0) return false;
        if (depth <= 0) {
            Append_Mean(counts, size);
            return false;
        }
        // Red first; green, then blue, replace it only with a strictly wider range.
        int channel = 0, widest = Range_Of(counts.count[0]);
        for (int c = 1; c < 3; ++c) {
            const int range = Range_Of(counts.count[c]);
            if (range > widest) {
                widest = range;
                channel = c;
            }
        }
        if (widest <= 0) {
            Append_Mean(counts, size);
            return false;
        }
        const int split_value = Split_Value(counts.count[channel], size);
        std::memset(&lower, 0, sizeof lower);
        lower_size = Partition(box, size, channel, split_value, lower);
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) counts.count[c][v] -= lower.count[c][v];
        return true;
    }

private:
    static int Range_Of(const uint64_t* histogram) {
        int low = 0, high = 255;
        while (low < 255 && histogram[low] == 0) ++low;
        while (high > 0 && histogram[high] == 0) --high;
        return high - low;
    }

    // The least value of the upper part.  The sorted box holds value m at position size / 2,
    // in the run [first, end).  The box is cut at the nearer end of that run (first when the
    // distances tie), never at position 0 or size.
    static int Split_Value(const uint64_t* histogram, size_t size) {
        const size_t mid = size / 2;
        size_t first = 0;
        int m = 0;
        while (first + histogram[m] <= mid) first += histogram[m++];
        const size_t end = first + histogram[m];
        const bool below_exists = first > 0, above_exists = end < size;
        if (below_exists && (!above_exists || mid - first <= end - mid - 1)) return m;
        return m + 1;
    }

    size_t Partition(Element* box, size_t size, int channel, int split_value, Channel_Counts& lower) const {
        const Colour_Of colour;
        size_t i = 0, j = size;
        for (;;) {
            while (i < j && colour(box[i], channel) < split_value) Count(box[i++], lower);
            while (i < j && colour(box[j - 1], channel) >= split_value) --j;
            if (i == j) return i;
            std::swap(box[i], box[j - 1]);
            Count(box[i++], lower);
            --j;
        }
    }

    static void Count(Element element, Channel_Counts& counts) {
        const Colour_Of colour;
        ++counts.count[0][colour(element, 0)];
        ++counts.count[1][colour(element, 1)];
        ++counts.count[2][colour(element, 2)];
    }

    // Each channel's mean, floor(sum / size) in double; the sums are exact integers.
    void Append_Mean(const Channel_Counts& counts, size_t size) {
        unsigned char* entry = palette_ + static_cast<size_t>(num_colors_) * 3;
        for (int c = 0; c < 3; ++c) {
            uint64_t sum = 0;
            for (int v = 0; v < 256; ++v) sum += counts.count[c][v] * static_cast<uint64_t>(v);
            const double mean = std::floor(static_cast<double>(sum) / static_cast<double>(size));
            entry[c] = static_cast<unsigned char>(std::min(255.0, std::max(0.0, mean)));
        }
        ++num_colors_;
    }

    unsigned char* palette_;
    int& num_colors_;
};

#endif
