// The taps of the resampling tent (radius 2 source pixels) for one output row or column,
// shared by the resampling engine (Resample.cpp) and its kernels.
#ifndef PIXMILL_TENTTAPS_H
#define PIXMILL_TENTTAPS_H

// A tent of radius 2 gives a nonzero weight to at most 4 source pixels per direction.
const int c_tentTaps = 4;

// The source positions that one output row or column draws on, for i from ceil(s - 2) while
// i <= s + 2, with the tent weights 2 - |s - i|.  The samples at distance exactly 2 weigh 0
// and add exactly nothing to a sum, so only the 3 or 4 others are kept; the list is padded
// to 4 with weight 0 on the last index so that columns run one fixed loop.
struct TentTaps {
    int count;  // taps of nonzero weight
    int index[c_tentTaps];
    double weight[c_tentTaps];
};

#endif
