// The convolution engine and the five 5 x 5 filters: box, Bartlett, Gaussian, edge and enhance.
// Each channel sums its weighted source values in a single-precision accumulator, rows outer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <immintrin.h>

#include "Convolution.h"
#include "FloatRows.h"
#include "Parallel.h"
#include "TargaImage.h"

namespace {

// Output pixels handled together: each channel of each pixel is an accumulator of its own,
// still summed in its fixed order; the block only lets independent sums overlap.
const int c_blockPixels = 8;
const int c_blockLanes = c_blockPixels * 4;

// The engine's inner loop fills one output row of accumulators.  rows[j] is the widened source
// row of kernel row j, its entry (p * 4 + c) holding channel c of the padded column p (logical
// column p - kw / 2).  Each accumulator is rounded to single precision after every addition
// (held as a double between additions); the product of a float value and a float weight is
// exact in double.  out receives whole blocks of c_blockPixels pixels.
typedef void (*RowConvolver)(const double* const* rows, const double* weights, int kw, int kh,
                             int out_width, float* out);

inline __m128d Round_To_Float(__m128d sum) { return _mm_cvtps_pd(_mm_cvtpd_ps(sum)); }

// Two doubles a register: red and green, blue and alpha; four pixels at a time.
template <int STEP>
void Convolve_Row_Sse2(const double* const* rows, const double* weights, int kw, int kh,
                       int out_width, float* out) {
    const int block = 4;
    for (int x0 = 0; x0 < out_width; x0 += block) {
        __m128d low[block], high[block];
        for (int p = 0; p < block; ++p) low[p] = high[p] = _mm_setzero_pd();
        for (int j = 0; j < kh; ++j) {
            const double* row = rows[j] + static_cast<size_t>(x0) * STEP * 4;
            for (int k = 0; k < kw; ++k) {
                const __m128d w = _mm_set1_pd(weights[j * kw + k]);
                const double* src = row + k * 4;
#pragma GCC unroll 4
                for (int p = 0; p < block; ++p) {
                    const double* v = src + p * STEP * 4;
                    low[p] = Round_To_Float(_mm_add_pd(low[p], _mm_mul_pd(_mm_loadu_pd(v), w)));
                    high[p] = Round_To_Float(_mm_add_pd(high[p], _mm_mul_pd(_mm_loadu_pd(v + 2), w)));
                }
            }
        }
        for (int p = 0; p < block; ++p)
            _mm_storeu_ps(out + static_cast<size_t>(x0 + p) * 4,
                          _mm_movelh_ps(_mm_cvtpd_ps(low[p]), _mm_cvtpd_ps(high[p])));
    }
}

// The same arithmetic, one pixel's four channels a register, on processors with AVX.
template <int STEP>
__attribute__((target("avx"))) void Convolve_Row_Avx(const double* const* rows,
                                                     const double* weights, int kw, int kh,
                                                     int out_width, float* out) {
    const int block = c_blockPixels;
    for (int x0 = 0; x0 < out_width; x0 += block) {
        __m256d acc[block];
        for (int p = 0; p < block; ++p) acc[p] = _mm256_setzero_pd();
        for (int j = 0; j < kh; ++j) {
            const double* row = rows[j] + static_cast<size_t>(x0) * STEP * 4;
            for (int k = 0; k < kw; ++k) {
                const __m256d w = _mm256_set1_pd(weights[j * kw + k]);
                const double* src = row + k * 4;
#pragma GCC unroll 8
                for (int p = 0; p < block; ++p) {
                    const __m256d sum =
                        _mm256_add_pd(acc[p], _mm256_mul_pd(_mm256_loadu_pd(src + p * STEP * 4), w));
                    acc[p] = _mm256_cvtps_pd(_mm256_cvtpd_ps(sum));
                }
            }
        }
        for (int p = 0; p < block; ++p)
            _mm_storeu_ps(out + static_cast<size_t>(x0 + p) * 4, _mm256_cvtpd_ps(acc[p]));
    }
}

RowConvolver Pick_Row_Convolver(int step) {
    const bool wide = Use_Wide_Vectors();
    if (step == 2) return wide ? Convolve_Row_Avx<2> : Convolve_Row_Sse2<2>;
    return wide ? Convolve_Row_Avx<1> : Convolve_Row_Sse2<1>;
}

// One run of the engine: sizes, the padded column map, the weights, and per band a row
// cache, an output row of accumulators and (in place) copies of the neighbouring bands' rows.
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
          convolve_row_(Pick_Row_Convolver(plan.step)) {
        for (int j = 0; j < plan.kh; ++j)
            for (int k = 0; k < plan.kw; ++k) weights_[j * plan.kw + k] = plan.kernel[j][k];
    }

    ~ConvolutionRun() { std::free(column_map_); }

    // Everything the bands need, before any output is written.
    bool Prepare() {
        const int padded = logical_width_ + 2 * rx_;
        column_map_ = static_cast<int*>(std::malloc(static_cast<size_t>(padded) * sizeof(int)));
        if (column_map_ == nullptr) return false;
        for (int p = 0; p < padded; ++p)
            column_map_[p] = Mirror(p - rx_, logical_width_) / plan_.replicate;

        const int blocks = (out_width_ + c_blockPixels - 1) / c_blockPixels;
        // Lanes of the last block may run past the padded row; they read zeros and are dropped.
        size_t pixels_per_row = static_cast<size_t>(blocks) * c_blockPixels * plan_.step + 2 * rx_ + 1;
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
                std::malloc(static_cast<size_t>(blocks) * c_blockLanes * sizeof(float)));
            if (band.values == nullptr) return false;
            if (in_place_ && band_count_ > 1 && !Copy_Neighbour_Rows(b)) return false;
        }
        return true;
    }

    void Run() {
        Parallel_For_Chunks(out_height_, band_count_, [this](int b, size_t, size_t) { Run_Band(b); });
    }

private:
    size_t Source_Row_Bytes() const { return static_cast<size_t>(plan_.source_width) * 4; }

    // In place, a band's rows are overwritten while the bands beside it still need them:
    // keep the ry rows just above and just below the band as they were.
    bool Copy_Neighbour_Rows(int b) {
        const size_t bytes = Source_Row_Bytes();
        unsigned char*& neighbours = bands_[b].neighbours;
        neighbours = static_cast<unsigned char*>(std::malloc(bytes * 2 * ry_ + 1));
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

    void Load_Row(int b, int logical_row, double* row) const {
        const double* values = Byte_Values();
        const unsigned char* bytes = Physical_Row(b, logical_row);
        const int padded = logical_width_ + 2 * rx_;
        for (int p = 0; p < padded; ++p) {
            const unsigned char* pixel = bytes + static_cast<size_t>(column_map_[p]) * 4;
            double* out = row + static_cast<size_t>(p) * 4;
            out[0] = values[pixel[0]];
            out[1] = values[pixel[1]];
            out[2] = values[pixel[2]];
            out[3] = values[pixel[3]];
        }
    }

    void Run_Band(int b) {
        int needed[c_maxKernelSide];
        const double* rows[c_maxKernelSide];
        auto load = [this, b](int r, double* row) { Load_Row(b, r, row); };
        const size_t out_row_bytes = static_cast<size_t>(out_width_) * 4;
        for (int y = bands_[b].first; y < bands_[b].end; ++y) {
            const int centre = y * plan_.step;
            for (int j = 0; j < plan_.kh; ++j) needed[j] = Mirror(centre - ry_ + j, logical_height_);
            for (int j = 0; j < plan_.kh; ++j)
                rows[j] = bands_[b].cache.Fetch(needed[j], needed, plan_.kh, load);
            convolve_row_(rows, weights_, plan_.kw, plan_.kh, out_width_, bands_[b].values);
            Write_Row(b, y, plan_.output + out_row_bytes * y);
        }
    }

    void Write_Row(int b, int y, unsigned char* out) const {
        const float* v = bands_[b].values;
        const size_t colour_bytes = plan_.filter_alpha ? 4 : 3;
        for (int x = 0; x < out_width_; ++x) {
            const uint32_t packed = Pixel_Values_To_Bytes(_mm_loadu_ps(v + static_cast<size_t>(x) * 4));
            unsigned char bytes[4];
            std::memcpy(bytes, &packed, 4);
            std::memcpy(out + static_cast<size_t>(x) * 4, bytes, colour_bytes);
        }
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
    double weights_[c_maxKernelSide * c_maxKernelSide];
    int* column_map_;
    size_t row_length_;
    // One thread's share: its output rows, its row cache, its output row of accumulators and
    // (in place) its copies of the neighbouring bands' rows.
    struct RowBand {
        int first = 0;  // first output row of the band
        int end = 0;    // one past its last
        RowCache cache;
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
    RowConvolver convolve_row_;
};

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

bool Convolve(const ConvolutionPlan& plan) {
    ConvolutionRun run(plan);
    if (!run.Prepare()) return Report_Out_Of_Memory();
    run.Run();
    return true;
}

bool TargaImage::Filter_Image(float** kernel, int kw, int kh, bool filter_alpha) {
    if (kernel == nullptr || kw < 1 || kh < 1 || kw % 2 == 0 || kh % 2 == 0 ||
        kw > c_maxKernelSide || kh > c_maxKernelSide) {
        std::cout << "Unsupported filter kernel." << std::endl;
        return false;
    }
    if (pixels == nullptr || width <= 0 || height <= 0) return true;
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
