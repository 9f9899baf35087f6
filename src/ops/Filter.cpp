// The convolution engine and the five 5 x 5 filters: box, Bartlett, Gaussian, edge and enhance.
// Each channel sums its weighted source values in a single-precision accumulator, rows outer.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "ops/Convolution.h"
#include "ops/FloatRows.h"
#include "system/Kernels.h"
#include "system/MemoryBudget.h"
#include "system/Parallel.h"
#include "image/TargaImage.h"
#include "system/Messages.h"

namespace {

const int c_blockLanes = c_convolveBlockPixels * 4;

// The plain convolution of one output row, the definition of every kernel's result: each
// channel's accumulator gets its products in the kernel's order, rows outer, the sum held as a
// double between additions (a float value times a float weight is exact in double) and rounded
// to single precision after every addition.
template <int STEP>
void Convolve_Row_Plain(const double* const* rows, const double* weights, int kw, int kh, int out_width,
                        float* out) {
    for (int x = 0; x < out_width; ++x) {
        double acc[4] = {0.0, 0.0, 0.0, 0.0};
        for (int j = 0; j < kh; ++j) {
            const double* row = rows[j] + static_cast<size_t>(x) * STEP * 4;
            for (int k = 0; k < kw; ++k) {
                const double w = weights[j * kw + k];
                for (int c = 0; c < 4; ++c) acc[c] = static_cast<float>(acc[c] + row[k * 4 + c] * w);
            }
        }
        for (int c = 0; c < 4; ++c) out[static_cast<size_t>(x) * 4 + c] = static_cast<float>(acc[c]);
    }
}

// The padded row's channel values as floats: byte / 255 divided in single precision is the
// correctly rounded quotient, the float that Byte_Values holds.
void Widen_Row_Floats_Plain(const unsigned char* bytes, const int* column_map, int padded, float* row) {
    for (int p = 0; p < padded; ++p)
        for (int c = 0; c < 4; ++c)
            row[static_cast<size_t>(p) * 4 + c] =
                static_cast<float>(bytes[static_cast<size_t>(column_map[p]) * 4 + c]) / 255.0f;
}

// Pixel_Values_To_Bytes along a row; keep_alpha leaves every pixel's alpha byte as it is.
void Store_Row_Bytes_Plain(const float* values, int width, bool keep_alpha, unsigned char* out) {
    for (int x = 0; x < width; ++x) {
        const uint32_t packed = Pixel_Values_To_Bytes(values + static_cast<size_t>(x) * 4);
        std::memcpy(out + static_cast<size_t>(x) * 4, &packed, keep_alpha ? 3 : 4);
    }
}

// The engine's inner loop fills one output row of accumulators.  rows[j] is the widened source
// row of kernel row j, its entry (p * 4 + c) holding channel c of the padded column p (logical
// column p - kw / 2).  Rows are widened to Value: double for the kernels that hold the sum in
// double, float for the fused ones, which add in one rounding and give the same float where
// Fused_Steps_Are_Exact says so.
template <class Value>
using RowConvolver = void (*)(const Value* const* rows, const Value* weights, int kw, int kh,
                              int out_width, float* out);

RowConvolver<double> Row_Convolver(const EngineKernels& kernels, int step, const double*) {
    return kernels.convolve_row[step - 1];
}
RowConvolver<float> Row_Convolver(const EngineKernels& kernels, int step, const float*) {
    return kernels.convolve_row_fused[step - 1];
}

// A float as a whole number times a power of two: |value| = significand * 2^exponent.
struct ScaledInteger {
    uint64_t significand;  // below 2^24
    int exponent;
};
ScaledInteger Scaled(float value) {
    int exponent = 0;
    const float fraction = std::frexp(std::fabs(value), &exponent);
    return {static_cast<uint64_t>(std::ldexp(fraction, 24)), exponent - 24};
}

// Whether significand * 2^e lies within 2^(e + s - 29) of a multiple of 2^(e + s) without
// lying on one, for a significand below 2^48.  Below s = 29 the bound is under 1 and cannot be
// met by a whole-number remainder.
bool Near_But_Not_On_A_Multiple(uint64_t significand, int s) {
    if (significand == 0 || s < 29) return false;
    if (s >= 64) return s - 29 >= 48 || significand <= (uint64_t(1) << (s - 29));
    const uint64_t whole = uint64_t(1) << s, reach = uint64_t(1) << (s - 29);
    const uint64_t rest = significand & (whole - 1);
    return rest != 0 && (rest <= reach || rest >= whole - reach);
}

// One run of the engine: sizes, the padded column map, the weights, and per band a row
// cache, an output row of accumulators and (in place) copies of the neighbouring bands' rows.
// Rows are widened to Value: double for the paths that hold the sum in double, float for the
// fused path.
template <class Value>
class ConvolutionRun {
public:
    explicit ConvolutionRun(const ConvolutionPlan& plan)
        : plan_(plan),
          rx_(plan.kw / 2),
          ry_(plan.kh / 2),
          logical_width_(plan.source_width * plan.replicate),
          logical_height_(plan.source_height * plan.replicate),
          out_width_(logical_width_ / plan.step),
          out_height_(logical_height_ / plan.step),
          in_place_(plan.output == plan.source),
          column_map_(nullptr),
          band_count_(0),
          min_rows_per_band_(Min_Rows_Per_Chunk(out_width_)),
          kernels_(Kernels()),
          convolve_row_(Row_Convolver(kernels_, plan.step, static_cast<const Value*>(nullptr))) {
        for (int j = 0; j < plan.kh; ++j)
            for (int k = 0; k < plan.kw; ++k) weights_[j * plan.kw + k] = plan.kernel[j][k];
    }

    ~ConvolutionRun() { std::free(column_map_); }

    // Everything the bands need, before any output is written.
    bool Prepare() {
        const int padded = logical_width_ + 2 * rx_;
        column_map_ = static_cast<int*>(Budget_Malloc(static_cast<size_t>(padded) * sizeof(int)));
        if (column_map_ == nullptr) return false;
        for (int p = 0; p < padded; ++p)
            column_map_[p] = Mirror(p - rx_, logical_width_) / plan_.replicate;

        const int blocks = (out_width_ + c_convolveBlockPixels - 1) / c_convolveBlockPixels;
        // Lanes of the last block may run past the padded row; they read zeros and are dropped.
        size_t pixels_per_row = static_cast<size_t>(blocks) * c_convolveBlockPixels * plan_.step + 2 * rx_ + 1;
        if (pixels_per_row < static_cast<size_t>(padded)) pixels_per_row = padded;
        row_length_ = pixels_per_row * 4;
        band_count_ = Chunk_Count(out_height_, min_rows_per_band_);
        bands_.reset(new (std::nothrow) RowBand[band_count_]);
        if (bands_ == nullptr) return false;
        for (int b = 0; b < band_count_; ++b) {
            RowBand& band = bands_[b];
            band.first = static_cast<int>(Chunk_Begin(out_height_, band_count_, b));
            band.end = static_cast<int>(Chunk_Begin(out_height_, band_count_, b + 1));
            if (!band.cache.Allocate(plan_.kh, row_length_)) return false;
            band.values = static_cast<float*>(
                Budget_Malloc(static_cast<size_t>(blocks) * c_blockLanes * sizeof(float)));
            if (band.values == nullptr) return false;
            if (in_place_ && band_count_ > 1 && !Copy_Neighbour_Rows(b)) return false;
        }
        return true;
    }

    void Run() {
        Begin_Pass(static_cast<uint64_t>(out_height_));
        Parallel_For_Chunks(out_height_, band_count_, [this](int b, size_t, size_t) { Run_Band(b); });
    }

private:
    size_t Source_Row_Bytes() const { return static_cast<size_t>(plan_.source_width) * 4; }

    // In place, a band's rows are overwritten while the bands beside it still need them:
    // keep the ry rows just above and just below the band as they were.
    bool Copy_Neighbour_Rows(int b) {
        const size_t bytes = Source_Row_Bytes();
        unsigned char*& neighbours = bands_[b].neighbours;
        neighbours = static_cast<unsigned char*>(Budget_Malloc(bytes * 2 * ry_ + 1));
        if (neighbours == nullptr) return false;
        for (int i = 0; i < 2 * ry_; ++i) {
            const int r = Neighbour_Row(b, i);
            if (r >= 0 && r < plan_.source_height)
                std::memcpy(neighbours + bytes * i, plan_.source + bytes * r, bytes);
        }
        return true;
    }
    // Slot i < ry holds the row ry - i above the band, slot ry + i the row i below it.
    int Neighbour_Row(int b, int i) const {
        return i < ry_ ? bands_[b].first - ry_ + i : bands_[b].end + (i - ry_);
    }

    const unsigned char* Physical_Row(int b, int logical_row) const {
        const RowBand& band = bands_[b];
        if (band.neighbours != nullptr) {
            const size_t bytes = Source_Row_Bytes();
            if (logical_row < band.first)
                return band.neighbours + bytes * (logical_row - (band.first - ry_));
            if (logical_row >= band.end)
                return band.neighbours + bytes * (ry_ + logical_row - band.end);
        }
        return plan_.source + Source_Row_Bytes() * (logical_row / plan_.replicate);
    }

    void Load_Row(int b, int logical_row, Value* row) const {
        const unsigned char* bytes = Physical_Row(b, logical_row);
        const int padded = logical_width_ + 2 * rx_;
        if constexpr (std::is_same<Value, float>::value) {
            kernels_.widen_row_floats(bytes, column_map_, padded, row);
            return;
        }
        const double* values = Byte_Values();
        for (int p = 0; p < padded; ++p) {
            const unsigned char* pixel = bytes + static_cast<size_t>(column_map_[p]) * 4;
            Value* out = row + static_cast<size_t>(p) * 4;
            out[0] = static_cast<Value>(values[pixel[0]]);
            out[1] = static_cast<Value>(values[pixel[1]]);
            out[2] = static_cast<Value>(values[pixel[2]]);
            out[3] = static_cast<Value>(values[pixel[3]]);
        }
    }

    void Run_Band(int b) {
        int needed[c_maxKernelSide];
        const Value* rows[c_maxKernelSide];
        auto load = [this, b](int r, Value* row) { Load_Row(b, r, row); };
        const size_t out_row_bytes = static_cast<size_t>(out_width_) * 4;
        Pass_Counter counter(Min_Rows_Per_Chunk(out_width_));
        for (int y = bands_[b].first; y < bands_[b].end && counter.Add(1); ++y) {
            const int centre = y * plan_.step;
            for (int j = 0; j < plan_.kh; ++j) needed[j] = Mirror(centre - ry_ + j, logical_height_);
            for (int j = 0; j < plan_.kh; ++j)
                rows[j] = bands_[b].cache.Fetch(needed[j], needed, plan_.kh, load);
            convolve_row_(rows, weights_, plan_.kw, plan_.kh, out_width_, bands_[b].values);
            Write_Row(b, y, plan_.output + out_row_bytes * y);
        }
    }

    void Write_Row(int b, int y, unsigned char* out) const {
        kernels_.store_row_bytes(bands_[b].values, out_width_, !plan_.filter_alpha, out);
        if (plan_.filter_alpha || in_place_) return;  // in place the alpha byte is still there
        const unsigned char* centre_row = Physical_Row(b, y * plan_.step);
        for (int x = 0; x < out_width_; ++x)
            out[x * 4 + 3] = centre_row[static_cast<size_t>(x * plan_.step / plan_.replicate) * 4 + 3];
    }

    const ConvolutionPlan plan_;
    const int rx_, ry_;
    const int logical_width_, logical_height_;
    const int out_width_, out_height_;
    const bool in_place_;
    Value weights_[c_maxKernelSide * c_maxKernelSide];
    int* column_map_;
    size_t row_length_;
    // One thread's share: its output rows, its row cache, its output row of accumulators and
    // (in place) its copies of the neighbouring bands' rows.
    struct RowBand {
        int first = 0;  // first output row of the band
        int end = 0;    // one past its last
        RowCache<Value> cache;
        float* values = nullptr;
        unsigned char* neighbours = nullptr;
        ~RowBand() {
            std::free(values);
            std::free(neighbours);
        }
    };
    std::unique_ptr<RowBand[]> bands_;
    int band_count_;
    const size_t min_rows_per_band_;
    const EngineKernels& kernels_;
    const RowConvolver<Value> convolve_row_;
};

template <class Value>
bool Run_Convolution(const ConvolutionPlan& plan) {
    ConvolutionRun<Value> run(plan);
    if (!run.Prepare()) return Report_Out_Of_Memory();
    run.Run();
    return !Cancel_Requested();
}

void Normalise_Kernel(Kernel5 kernel) {
    double sum = 0.0;
    for (int j = 0; j < c_kernelSize; ++j)
        for (int k = 0; k < c_kernelSize; ++k) sum += kernel[j][k];
    for (int j = 0; j < c_kernelSize; ++j)
        for (int k = 0; k < c_kernelSize; ++k)
            kernel[j][k] = static_cast<float>(static_cast<double>(kernel[j][k]) / sum);
}

// The identity times `centre` minus the Gaussian: every weight a multiple of 1/256, exact.
void Build_Edge_Kernel(Kernel5 kernel, float centre) {
    Build_Gaussian_Kernel(kernel);
    for (int j = 0; j < c_kernelSize; ++j)
        for (int k = 0; k < c_kernelSize; ++k) kernel[j][k] = -kernel[j][k];
    kernel[2][2] += centre;
}

}  // namespace

void Add_Filter_Kernels_Plain(EngineKernels& table) {
    table.convolve_row[0] = Convolve_Row_Plain<1>;
    table.convolve_row[1] = Convolve_Row_Plain<2>;
    table.widen_row_floats = Widen_Row_Floats_Plain;
    table.store_row_bytes = Store_Row_Bytes_Plain;
}

int Binomial(int n, int k) {
    int result = 1;
    for (int i = 1; i <= k; ++i) result = (n - i + 1) * result / i;
    return result;
}

void Build_Bartlett_Kernel(Kernel5 kernel) {
    const int v[c_kernelSize] = {1, 3, 5, 3, 1};
    for (int j = 0; j < c_kernelSize; ++j)
        for (int k = 0; k < c_kernelSize; ++k) kernel[j][k] = static_cast<float>(v[j] * v[k]);
    Normalise_Kernel(kernel);
}

void Build_Gaussian_Kernel(Kernel5 kernel) {
    for (int j = 0; j < c_kernelSize; ++j)
        for (int k = 0; k < c_kernelSize; ++k)
            kernel[j][k] = static_cast<float>(Binomial(4, j) * Binomial(4, k));
    Normalise_Kernel(kernel);
}

// The proof behind the fused path.  Let a be the float accumulator, p = x * w the product of a
// channel value x = float(byte / 255) and a float weight w (exact in double, at most 48
// significant bits), S = a + p the exact sum.  Rounding S to double and then to float differs
// from rounding S to float at once only when the double lands on a midpoint m between two
// floats while S != m, that is 0 < |S - m| <= ulp_double(m) / 2 = h * 2^-29, h = ulp_float(m) / 2.
// - If ulp_float(a) >= h, a - m is a multiple of h, so |p| lies within h * 2^-29 of a multiple
//   of h but not on one (on one, |S - m| would be a nonzero multiple of h).  That is checked
//   here for every byte, every weight and every h up to half the float spacing at the largest
//   sum the kernel can reach.
// - If ulp_float(a) < h, m lies at least two binades above a, so |p| > |m| / 2 and the
//   bound h * 2^-29 is at most 2^-52 |p|; but |p| mod ulp_float(a), when not 0, is a multiple of
//   p's last bit, at least 2^-47 |p|.  So this case never differs.
bool Fused_Steps_Are_Exact(const float* weights, int count) {
    double reach = 0.0;  // no accumulator and no sum gets beyond twice this
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(weights[i])) return false;
        reach += std::fabs(static_cast<double>(weights[i]));
    }
    int largest_h_exponent = 0;  // everything below 2^e has float spacing at most 2^(e - 24)
    std::frexp(2.0 * reach + 1.0, &largest_h_exponent);
    largest_h_exponent -= 24;
    const double* values = Byte_Values();
    for (int i = 0; i < count; ++i) {
        bool seen = false;  // a weight that came before gives the same products
        for (int earlier = 0; earlier < i && !seen; ++earlier) seen = std::fabs(weights[earlier]) == std::fabs(weights[i]);
        if (seen || weights[i] == 0.0f) continue;
        const ScaledInteger w = Scaled(weights[i]);
        for (int byte = 1; byte < 256; ++byte) {
            const ScaledInteger x = Scaled(static_cast<float>(values[byte]));
            const uint64_t product = x.significand * w.significand;  // p, exact: below 2^48
            const int exponent = x.exponent + w.exponent;
            for (int s = 29; exponent + s <= largest_h_exponent; ++s)
                if (Near_But_Not_On_A_Multiple(product, s)) return false;
        }
    }
    return true;
}

bool Convolve(const ConvolutionPlan& plan) {
    float weights[c_maxKernelSide * c_maxKernelSide];
    for (int j = 0; j < plan.kh; ++j)
        for (int k = 0; k < plan.kw; ++k) weights[j * plan.kw + k] = plan.kernel[j][k];
    if (Kernels().convolve_row_fused[0] != nullptr && Fused_Steps_Are_Exact(weights, plan.kw * plan.kh))
        return Run_Convolution<float>(plan);
    return Run_Convolution<double>(plan);
}

bool TargaImage::Filter_Image(float** kernel, int kw, int kh, bool filter_alpha) {
    if (kernel == nullptr || kw < 1 || kh < 1 || kw % 2 == 0 || kh % 2 == 0 ||
        kw > c_maxKernelSide || kh > c_maxKernelSide) {
        Report_Error("Unsupported filter kernel.");
        return false;
    }
    if (pixels == nullptr || width <= 0 || height <= 0) return true;
    if (!Own_Pixels()) return false;
    ConvolutionPlan plan = {kernel, kw, kh, filter_alpha, pixels, width, height, 1, 1, pixels};
    return Convolve(plan);
}

namespace {

bool Apply_Kernel(TargaImage& image, Kernel5 kernel, bool filter_alpha) {
    float* rows[c_kernelSize];
    for (int j = 0; j < c_kernelSize; ++j) rows[j] = kernel[j];
    return image.Filter_Image(rows, c_kernelSize, c_kernelSize, filter_alpha);
}

}  // namespace

bool TargaImage::Filter_Box() {
    Kernel5 kernel;
    for (int j = 0; j < c_kernelSize; ++j)
        for (int k = 0; k < c_kernelSize; ++k) kernel[j][k] = 0.04f;  // a little below 1/25
    return Apply_Kernel(*this, kernel, true);
}

bool TargaImage::Filter_Bartlett() {
    Kernel5 kernel;
    Build_Bartlett_Kernel(kernel);
    return Apply_Kernel(*this, kernel, true);
}

bool TargaImage::Filter_Gaussian() {
    Kernel5 kernel;
    Build_Gaussian_Kernel(kernel);
    return Apply_Kernel(*this, kernel, true);
}

bool TargaImage::Filter_Edge() {
    Kernel5 kernel;
    Build_Edge_Kernel(kernel, 1.0f);
    return Apply_Kernel(*this, kernel, false);
}

bool TargaImage::Filter_Enhance() {
    Kernel5 kernel;
    Build_Edge_Kernel(kernel, 2.0f);
    return Apply_Kernel(*this, kernel, false);
}
