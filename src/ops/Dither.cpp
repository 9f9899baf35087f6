// Dithering to black and white: point-wise thresholds (fixed, random, ordered, clustered),
// Floyd-Steinberg error diffusion and the brightness-preserving global threshold.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ops/ColourReduction.h"
#include "ops/Extended.h"
#include "ops/RandomDraws.h"
#include "system/MemoryBudget.h"
#include "system/Parallel.h"
#include "image/TargaImage.h"

namespace {

// The thresholds of the two 4 x 4 matrices in sixteenths, rows y mod 4, columns x mod 4.
const int c_orderedMatrix[4][4] = {{2, 16, 3, 13}, {10, 6, 11, 7}, {4, 14, 1, 15}, {12, 8, 9, 5}};
const int c_clusterMatrix[4][4] = {{12, 6, 10, 4}, {1, 16, 14, 7}, {8, 13, 15, 2}, {3, 9, 5, 11}};

// Below alpha 128 (alpha / 255 < 0.5) a pixel counts as transparent.
const unsigned c_opaqueAlpha = 128;

// Grays every pixel and decides it by itself: below alpha 128 it becomes transparent black,
// otherwise opaque white when is_white(x, y, gray, alpha) holds, else opaque black.  A row's
// gray levels are taken a span at a time; the decision has no branch.
template <class Is_White>
void Dither_Each_Pixel(TargaImage& image, const Is_White& is_white) {
    const size_t row_bytes = Row_Bytes(image);
    For_Row_Bands(image.width, image.height, [&](size_t first, size_t end) {
        for (size_t y = first; y < end; ++y) {
            For_Gray_Spans(image.pixels + y * row_bytes, static_cast<size_t>(image.width),
                           [&](unsigned char* p, const unsigned char* grays, size_t n, size_t offset) {
                               for (size_t i = 0; i < n; ++i, p += 4) {
                                   const unsigned alpha = Alpha_Of_Pixel(p);
                                   const bool opaque = alpha >= c_opaqueAlpha;
                                   const bool white = opaque & is_white(static_cast<int>(offset + i), static_cast<int>(y),
                                                                        grays[i], alpha);
                                   Set_Gray_Pixel(p, white ? 255 : 0, opaque ? 255 : 0);
                               }
                           });
        }
    });
}

// Intensity gray / alpha against a threshold k / 16: both are exact ratios and rounding is
// monotonic, so the comparison is exactly 16 * gray >= k * alpha.
bool Dither_By_Matrix(TargaImage& image, const int (&matrix)[4][4]) {
    if (Has_No_Pixels(image)) return true;
    if (!image.Own_Pixels()) return false;
    Dither_Each_Pixel(image, [&matrix](int x, int y, unsigned gray, unsigned alpha) {
        return 16 * gray >= static_cast<unsigned>(matrix[y & 3][x & 3]) * alpha;
    });
    return true;
}

// ---- Floyd-Steinberg ---------------------------------------------------------------------

// old + error * k / 16 in double, stored as a float.
inline float Add_Share(float old, float error, int k) {
    return static_cast<float>(static_cast<double>(old) + static_cast<double>(error) * k / 16.0);
}

// A row's starting entries: the intensity gray / alpha (one correctly rounded float
// division) for pixels of alpha 128 or more, 0 for the others.
void Start_Row(const unsigned char* row_pixels, int width, float* entries) {
    For_Gray_Spans(row_pixels, static_cast<size_t>(width),
                   [entries](const unsigned char* p, const unsigned char* grays, size_t n, size_t offset) {
                       for (size_t i = 0; i < n; ++i, p += 4) {
                           const unsigned alpha = Alpha_Of_Pixel(p);
                           entries[offset + i] = alpha >= c_opaqueAlpha
                                                     ? static_cast<float>(grays[i]) / static_cast<float>(alpha)
                                                     : 0.0f;
                       }
                   });
}

// Quantizes one row in the scanning direction step (+1 or -1), passing each error on: 7/16
// ahead in the row, then (below, when there is a next row) 1/16 ahead, 5/16 straight down and
// 3/16 behind.  Shares that would leave the image are dropped.
void Diffuse_Row(float* row, float* next, int width, int step) {
    const int first = step > 0 ? 0 : width - 1;
    for (int x = first; x >= 0 && x < width; x += step) {
        const float v = row[x];
        float error;
        if (v >= 0.5f) {
            error = v - 1.0f;
            row[x] = 1.0f;
        } else {
            error = v;
            row[x] = 0.0f;
        }
        const int ahead = x + step, behind = x - step;
        const bool has_ahead = ahead >= 0 && ahead < width, has_behind = behind >= 0 && behind < width;
        if (has_ahead) row[ahead] = Add_Share(row[ahead], error, 7);
        if (next == nullptr) continue;
        if (has_ahead) next[ahead] = Add_Share(next[ahead], error, 1);
        next[x] = Add_Share(next[x], error, 5);
        if (has_behind) next[behind] = Add_Share(next[behind], error, 3);
    }
}

// ---- Brightness-preserving ----------------------------------------------------------------

// Pixels by (gray, alpha) key, gray * 256 + alpha.
const int c_keys = 65536;

// A value of the brightness dither and how many pixels have it.
struct Value_Count {
    float value;
    uint64_t count;
};

// The value of a pixel: gray / 255 * alpha / 255 from left to right in extended precision,
// rounded to float.
float Brightness_Value(int gray, int alpha) {
    const Extended full = Extended::Of_Whole(255);
    return (Extended::Of_Whole(static_cast<uint64_t>(gray)) / full * Extended::Of_Whole(static_cast<uint64_t>(alpha)) / full)
        .To_Float();
}

// The element at position k of the ascending order of all pixels' values.
float Value_At_Position(const uint64_t* pixels_per_key, const float* value_of_key, Value_Count* scratch, uint64_t k) {
    int distinct = 0;
    for (int key = 0; key < c_keys; ++key)
        if (pixels_per_key[key] != 0) scratch[distinct++] = Value_Count{value_of_key[key], pixels_per_key[key]};
    std::sort(scratch, scratch + distinct, [](const Value_Count& a, const Value_Count& b) { return a.value < b.value; });
    uint64_t below = 0;
    for (int i = 0; i < distinct; ++i) {
        below += scratch[i].count;
        if (k < below) return scratch[i].value;
    }
    return scratch[distinct - 1].value;  // not reached: k < the number of pixels
}

}  // namespace

bool TargaImage::Dither_Threshold() {
    if (Has_No_Pixels(*this)) return true;
    if (!Own_Pixels()) return false;
    // Intensity gray / alpha >= 0.5, exactly 2 * gray >= alpha.
    Dither_Each_Pixel(*this, [](int, int, unsigned gray, unsigned alpha) { return 2 * gray >= alpha; });
    return true;
}

namespace {
thread_local Random_Draw_Scope* t_drawScope = nullptr;
}  // namespace

Random_Draw_Scope::Random_Draw_Scope() : data_(), previous_(t_drawScope) {
    // A 128-byte table seeded with 1 is the generator and state rand() starts a process with.
    initstate_r(1, table_, sizeof table_, &data_);
    t_drawScope = this;
}

Random_Draw_Scope::~Random_Draw_Scope() { t_drawScope = previous_; }

int Random_Draw_Scope::Next() {
    if (t_drawScope == nullptr) return std::rand();
    int32_t draw = 0;
    random_r(&t_drawScope->data_, &draw);
    return draw;
}

bool TargaImage::Dither_Random() {
    if (Has_No_Pixels(*this)) return true;
    if (!Own_Pixels()) return false;
    // One draw of the unseeded generator (or of the thread's Random_Draw_Scope) per pixel of
    // alpha 128 or more, in buffer order, so this runs on one thread, a row at a time.
    Begin_Pass(static_cast<uint64_t>(height));
    const size_t row_bytes = Row_Bytes(*this);
    For_Row_Steps(0, height, Rows_Per_Progress_Step(width), [&](size_t first, size_t end) {
        For_Gray_Spans(pixels + first * row_bytes, (end - first) * static_cast<size_t>(width),
                       [](unsigned char* p, const unsigned char* grays, size_t n, size_t) {
                           for (size_t i = 0; i < n; ++i, p += 4) {
                               const unsigned alpha = p[3];
                               if (alpha < c_opaqueAlpha) {
                                   Set_Gray_Pixel(p, 0, 0);
                                   continue;
                               }
                               const double intensity = static_cast<double>(grays[i]) / static_cast<double>(alpha);
                               const double draw = static_cast<double>(Random_Draw_Scope::Next());
                               // The offset r / (2^31 - 1) * 0.4 - 0.2, added in this order.
                               const bool white = draw / 2147483647.0 * 0.4 + intensity - 0.2 >= 0.5;
                               Set_Gray_Pixel(p, white ? 255 : 0, 255);
                           }
                       });
    });
    return true;
}

bool TargaImage::Dither_Ordered() { return Dither_By_Matrix(*this, c_orderedMatrix); }

bool TargaImage::Dither_Cluster() { return Dither_By_Matrix(*this, c_clusterMatrix); }

bool TargaImage::Dither_FS() {
    if (Has_No_Pixels(*this)) return true;
    // Error reaches only the next row, so two rows of entries suffice: the row being scanned
    // and the one below, which starts from its intensities before it collects any error.
    float* rows = static_cast<float*>(Budget_Malloc(static_cast<size_t>(width) * 2 * sizeof(float)));
    if (rows == nullptr) return Report_Out_Of_Memory();
    if (!Own_Pixels()) {
        std::free(rows);
        return false;
    }
    Begin_Pass(static_cast<uint64_t>(height));
    Pass_Counter counter(Min_Rows_Per_Chunk(width));
    float* row = rows;
    float* next = rows + width;
    const size_t row_bytes = Row_Bytes(*this);
    Start_Row(pixels, width, row);
    for (int y = 0; y < height && counter.Add(1); ++y) {
        unsigned char* p = pixels + static_cast<size_t>(y) * row_bytes;
        const bool last = y + 1 == height;
        if (!last) Start_Row(p + row_bytes, width, next);
        Diffuse_Row(row, last ? nullptr : next, width, y % 2 == 0 ? 1 : -1);
        // An entry above 0 (it is 1 or 0 by now) gives the colour of the pixel's new alpha.
        for (int x = 0; x < width; ++x, p += 4) {
            const unsigned char alpha = p[3] >= c_opaqueAlpha ? 255 : 0;
            Set_Gray_Pixel(p, row[x] > 0.0f ? alpha : 0, alpha);
        }
        std::swap(row, next);
    }
    std::free(rows);
    return true;
}

bool TargaImage::Dither_Bright() {
    if (Has_No_Pixels(*this)) return true;
    // A pixel's value depends only on its gray and alpha, so counts per (gray, alpha) give the
    // sorted order of all values without an array per pixel.
    const size_t bytes = c_keys * (sizeof(uint64_t) + sizeof(float) + sizeof(Value_Count) + 1);
    unsigned char* storage = static_cast<unsigned char*>(Budget_Calloc(1, bytes));
    if (storage == nullptr) return Report_Out_Of_Memory();
    uint64_t* pixels_per_key = reinterpret_cast<uint64_t*>(storage);
    Value_Count* scratch = reinterpret_cast<Value_Count*>(pixels_per_key + c_keys);
    float* value_of_key = reinterpret_cast<float*>(scratch + c_keys);
    unsigned char* white_key = reinterpret_cast<unsigned char*>(value_of_key + c_keys);
    for (int key = 0; key < c_keys; ++key) value_of_key[key] = Brightness_Value(key >> 8, key & 255);

    // Graying, summing and deciding.
    Plan_Passes(3);
    if (!To_Grayscale()) {
        std::free(storage);
        return false;
    }
    // The sum of the values in double, in buffer order: its roundings depend on that order.
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    double sum = 0.0;
    Begin_Pass(static_cast<uint64_t>(height));
    const size_t row_bytes = Row_Bytes(*this);
    For_Row_Steps(0, height, Rows_Per_Progress_Step(width), [&](size_t first, size_t end) {
        const unsigned char* const stop = pixels + end * row_bytes;
        for (const unsigned char* p = pixels + first * row_bytes; p < stop; p += 4) {
            const int key = p[RED] << 8 | p[3];
            sum += value_of_key[key];
            ++pixels_per_key[key];
        }
    });
    if (Cancel_Requested()) {
        std::free(storage);
        return false;
    }
    // k = (1 - sum / n) * n in extended precision, truncated.  Every value is at most 1, so
    // 0 <= k <= n; k = n only when every value is 0, and then no pixel turns white.
    const Extended count = Extended::Of_Whole(n);
    const Extended position = (Extended::Of_Whole(1) - Extended::Of_Double(sum) / count) * count;
    const uint64_t k = position.Positive() ? position.Whole_Part() : 0;
    if (k < n) {
        const float threshold = Value_At_Position(pixels_per_key, value_of_key, scratch, k);
        for (int key = 0; key < c_keys; ++key) white_key[key] = value_of_key[key] >= threshold;
    }
    For_Each_Pixel(*this, [white_key](unsigned char* p) {
        Set_Gray_Pixel(p, white_key[p[RED] << 8 | p[3]] ? 255 : 0, p[3] >= c_opaqueAlpha ? 255 : 0);
    });
    std::free(storage);
    return true;
}
