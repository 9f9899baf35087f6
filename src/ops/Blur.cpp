// The Gaussian blur and the unsharp mask.  The picture is cut into strips 64 pixels wide; a
// worker takes whole strips and walks each from top to bottom, summing every new row across
// into a ring of 2r + 1 rows of doubles and every output row down that ring, so the sums stay
// in the cache and no whole picture of doubles is ever held.  A strip's result depends only on
// the picture, never on which worker ran it.  The inner loops are the kernels of GaussianRows.h,
// taken from the table of kernels for the instruction set in use.
#include "ops/Blur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "image/TargaImage.h"
#include "ops/FloatRows.h"
#include "ops/GaussianRows.h"
#include "ops/Rounding.h"
#include "system/Kernels.h"
#include "system/MemoryBudget.h"
#include "system/Parallel.h"
#include "system/Progress.h"

namespace {

const int c_stripPixels = c_gaussianLanes / 4;

// What becomes of a blurred value: the blur itself, or the unsharp mask of the colour channels.
struct Finish {
    bool sharpen;
    double amount;
};

// One worker's storage: the padded source row as doubles, its column map, the ring of summed
// rows, one output row of sums, and the neighbour pointers of both directions.
struct Strip_Storage {
    int* columns = nullptr;
    unsigned char* bytes = nullptr;  // the padded source row's bytes, whole chunks
    unsigned char* rounded = nullptr;  // one output row of the strip as bytes
    double* padded = nullptr;
    double* ring = nullptr;
    double* sums = nullptr;
    const double** pointers = nullptr;  // across: before, after; down: before, after
    bool contiguous = false;            // the strip's padded columns lie inside the picture, in order
    ~Strip_Storage() {
        std::free(columns);
        std::free(bytes);
        std::free(rounded);
        std::free(padded);
        std::free(ring);
        std::free(sums);
        std::free(pointers);
    }
};

class Gaussian_Run {
public:
    Gaussian_Run(const TargaImage& image, const std::vector<double>& weights, Finish finish, unsigned char* out)
        : source_(image.pixels),
          width_(image.width),
          height_(image.height),
          weights_(weights),
          radius_(static_cast<int>(weights.size()) - 1),
          ring_rows_(2 * radius_ + 1),
          padded_pixels_(c_stripPixels + 2 * radius_),
          padded_chunks_((padded_pixels_ * 4 + c_widenChunk - 1) / c_widenChunk),
          strips_((image.width + c_stripPixels - 1) / c_stripPixels),
          finish_(finish),
          out_(out),
          kernels_(Kernels()) {}

    bool Prepare() {
        chunks_ = Chunk_Count(static_cast<size_t>(strips_), 1);
        storage_.reset(new (std::nothrow) Strip_Storage[chunks_]);
        if (storage_ == nullptr) return false;
        for (int chunk = 0; chunk < chunks_; ++chunk) {
            Strip_Storage& s = storage_[chunk];
            s.columns = static_cast<int*>(Budget_Malloc(sizeof(int) * padded_pixels_));
            s.bytes = static_cast<unsigned char*>(Budget_Calloc(padded_chunks_, c_widenChunk));
            s.rounded = static_cast<unsigned char*>(Budget_Malloc(c_gaussianLanes));
            s.padded = static_cast<double*>(Budget_Malloc(sizeof(double) * c_widenChunk * padded_chunks_));
            s.ring = static_cast<double*>(Budget_Malloc(sizeof(double) * c_gaussianLanes * ring_rows_));
            s.sums = static_cast<double*>(Budget_Malloc(sizeof(double) * c_gaussianLanes));
            s.pointers = static_cast<const double**>(Budget_Malloc(sizeof(double*) * 4 * (radius_ + 1)));
            if (s.columns == nullptr || s.bytes == nullptr || s.rounded == nullptr || s.padded == nullptr || s.ring == nullptr || s.sums == nullptr ||
                s.pointers == nullptr)
                return false;
        }
        return true;
    }

    void Run() {
        Begin_Pass(static_cast<uint64_t>(strips_) * static_cast<uint64_t>(height_));
        Parallel_For_Chunks(static_cast<size_t>(strips_), chunks_, [this](int chunk, size_t first, size_t end) {
            Pass_Counter counter(Rows_Per_Progress_Step(c_stripPixels));
            for (size_t strip = first; strip < end; ++strip)
                if (!Run_Strip(storage_[chunk], static_cast<int>(strip), counter)) return;
        });
    }

private:
    double* Ring_Row(const Strip_Storage& s, int row) const {
        return s.ring + static_cast<size_t>(row % ring_rows_) * c_gaussianLanes;
    }

    // Source row `row` of the strip summed across into its ring slot.  Inside the picture the
    // padded row is one run of bytes; at the edges it is gathered through the mirrored columns.
    void Sum_Across(Strip_Storage& s, int row) const {
        const unsigned char* const bytes = source_ + static_cast<size_t>(row) * width_ * 4;
        if (s.contiguous) {
            std::memcpy(s.bytes, bytes + static_cast<size_t>(s.columns[0]) * 4, static_cast<size_t>(padded_pixels_) * 4);
        } else {
            for (int p = 0; p < padded_pixels_; ++p)
                std::memcpy(s.bytes + static_cast<size_t>(p) * 4, bytes + static_cast<size_t>(s.columns[p]) * 4, 4);
        }
        kernels_.gaussian_widen(s.bytes, padded_chunks_, s.padded);
        kernels_.gaussian_sums(s.padded + radius_ * 4, s.pointers, s.pointers + (radius_ + 1), weights_.data(), radius_,
                      Ring_Row(s, row));
    }

    bool Run_Strip(Strip_Storage& s, int strip, Pass_Counter& counter) const {
        const int x0 = strip * c_stripPixels;
        const int pixels = std::min(c_stripPixels, width_ - x0);
        // Columns past the picture's last strip read mirrored pixels too: in bounds, and dropped.
        for (int p = 0; p < padded_pixels_; ++p) s.columns[p] = Mirror(x0 - radius_ + p, width_);
        s.contiguous = x0 - radius_ >= 0 && x0 - radius_ + padded_pixels_ <= width_;
        const double** const across_before = s.pointers;
        const double** const across_after = s.pointers + (radius_ + 1);
        const double** const down_before = s.pointers + 2 * (radius_ + 1);
        const double** const down_after = s.pointers + 3 * (radius_ + 1);
        for (int k = 1; k <= radius_; ++k) {
            across_before[k] = s.padded + (radius_ - k) * 4;
            across_after[k] = s.padded + (radius_ + k) * 4;
        }
        int next_row = 0;
        for (int y = 0; y < height_; ++y) {
            // Every row a sum down reads lies within r of y (mirroring never moves a row
            // further), so the ring holds it.
            const int last_needed = std::min(height_ - 1, y + radius_);
            for (; next_row <= last_needed; ++next_row) Sum_Across(s, next_row);
            for (int k = 1; k <= radius_; ++k) {
                down_before[k] = Ring_Row(s, Mirror(y - k, height_));
                down_after[k] = Ring_Row(s, Mirror(y + k, height_));
            }
            kernels_.gaussian_sums(Ring_Row(s, y), down_before, down_after, weights_.data(), radius_, s.sums);
            Write_Row(s, y, x0, pixels);
            if (!counter.Add(1)) return false;
        }
        return true;
    }

    void Write_Row(Strip_Storage& s, int y, int x0, int pixels) const {
        const double* const sums = s.sums;
        const size_t at = (static_cast<size_t>(y) * width_ + x0) * 4;
        unsigned char* const out = out_ + at;
        if (!finish_.sharpen) {
            kernels_.gaussian_round(sums, s.rounded);
            std::memcpy(out, s.rounded, static_cast<size_t>(pixels) * 4);
            return;
        }
        const unsigned char* const in = source_ + at;
        const double amount = finish_.amount;
        for (int i = 0; i < pixels; ++i) {
            const double alpha = in[i * 4 + 3];
            for (int c = 0; c < 3; ++c) {
                const double value = in[i * 4 + c];
                const double sharpened = value + amount * (value - sums[i * 4 + c]);
                out[i * 4 + c] = Round_Colour(sharpened < alpha ? sharpened : alpha);
            }
            out[i * 4 + 3] = in[i * 4 + 3];
        }
    }

    const unsigned char* const source_;
    const int width_, height_;
    const std::vector<double>& weights_;
    const int radius_;
    const int ring_rows_;
    const int padded_pixels_;
    const int padded_chunks_;
    const int strips_;
    const Finish finish_;
    unsigned char* const out_;
    const EngineKernels& kernels_;
    int chunks_ = 1;
    std::unique_ptr<Strip_Storage[]> storage_;
};

bool Run_Gaussian(TargaImage& image, double sigma, Finish finish) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return true;
    const std::vector<double> weights = Gaussian_Weights(sigma);
    unsigned char* out = TargaImage::Allocate_Pixels(image.width, image.height);
    if (out == nullptr) return Report_Out_Of_Memory();
    {
        Gaussian_Run run(image, weights, finish, out);
        if (!run.Prepare()) {
            std::free(out);
            return Report_Out_Of_Memory();
        }
        run.Run();
    }
    if (Cancel_Requested()) {
        std::free(out);
        return false;
    }
    image.Adopt_Pixels(out, image.width, image.height);
    return true;
}

}  // namespace

std::vector<double> Gaussian_Weights(double sigma) {
    const int radius = static_cast<int>(std::ceil(3.0 * sigma));
    std::vector<double> weights(static_cast<size_t>(radius) + 1);
    const double spread = 2.0 * sigma * sigma;
    // g_0 is 1 even where 2 S^2 underflows to 0 (S near 0), which leaves the picture as it is.
    weights[0] = 1.0;
    for (int k = 1; k <= radius; ++k) weights[k] = std::exp(-static_cast<double>(k * k) / spread);
    double total = weights[0];
    for (int k = 1; k <= radius; ++k) total += 2.0 * weights[k];
    for (double& weight : weights) weight /= total;
    return weights;
}

bool Gaussian_Blur(TargaImage& image, double sigma) { return Run_Gaussian(image, sigma, Finish{false, 0.0}); }

bool Unsharp_Mask(TargaImage& image, double sigma, double amount) {
    if (amount == 0.0) return true;  // c + 0 (c - b) is c
    return Run_Gaussian(image, sigma, Finish{true, amount});
}

void Add_Blur_Kernels_Plain(EngineKernels& table) { Put_Gaussian_Kernels(table); }
