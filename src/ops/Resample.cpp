// Changing the image's size: "half" and "double" through the Bartlett convolution, and
// "scale" by any factor and "resize" to any size with a separable tent of radius 2 source
// pixels.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "image/Constants.h"
#include "ops/Convolution.h"
#include "ops/FloatRows.h"
#include "ops/TentTaps.h"
#include "system/Kernels.h"
#include "system/MemoryBudget.h"
#include "system/Parallel.h"
#include "image/TargaImage.h"
#include "system/Messages.h"

namespace {

// Source rows kept between output rows: the 3 or 4 of one output row and a few for reuse.
const int c_scaleCachedRows = 8;

bool Smooth_Into(TargaImage& image, unsigned char* buffer, int replicate, int step) {
    Kernel5 kernel;
    Build_Bartlett_Kernel(kernel);
    const float* rows[c_kernelSize];
    for (int j = 0; j < c_kernelSize; ++j) rows[j] = kernel[j];
    ConvolutionPlan plan = {rows,        c_kernelSize, c_kernelSize, true,
                            image.pixels, image.width,  image.height, replicate,
                            step,         buffer};
    return Convolve(plan);
}

TentTaps Tent_Taps(int output_index, float factor, int source_size) {
    // The quotient is rounded to single precision; its differences from integers are exact.
    const float s = static_cast<float>(static_cast<double>(output_index) / static_cast<double>(factor));
    const double position = s;
    TentTaps taps;
    taps.count = 0;
    for (double i = std::ceil(position - 2.0); i <= position + 2.0; i += 1.0) {
        const double weight = 2.0 - std::fabs(position - i);
        if (weight == 0.0 || taps.count == c_tentTaps) continue;
        taps.index[taps.count] = Mirror(static_cast<int>(i), source_size);
        taps.weight[taps.count] = weight;
        ++taps.count;
    }
    for (int k = taps.count; k < c_tentTaps; ++k) {
        taps.index[k] = taps.index[taps.count - 1];
        taps.weight[k] = 0.0;
    }
    return taps;
}

// One output row, the plain kernel that defines every other: every channel sums
// wx * (wy * value) over the taps, rows outer, in a single-precision accumulator rounded after
// every addition (held as a double between additions); the sum over 16 (exact: a power of two)
// is the result.  The vector kernels run every pixel of a block as far as the block's largest
// tap count: the padding taps weigh 0 and add exactly 0 to a sum that is already a float.
void Scale_Row_Plain(const double* const* rows, const TentTaps& row_taps, const TentTaps* columns, int out_width,
                     unsigned char* out) {
    for (int u = 0; u < out_width; ++u) {
        const TentTaps& column = columns[u];
        double acc[4] = {0.0, 0.0, 0.0, 0.0};
        for (int j = 0; j < row_taps.count; ++j) {
            const double wy = row_taps.weight[j];
            for (int k = 0; k < column.count; ++k) {
                const double wx = column.weight[k];
                const double* values = rows[j] + static_cast<size_t>(column.index[k]) * 4;
                for (int c = 0; c < 4; ++c) acc[c] = static_cast<float>(acc[c] + wx * (wy * values[c]));
            }
        }
        float sums[4];
        for (int c = 0; c < 4; ++c) sums[c] = static_cast<float>(acc[c]) / 16.0f;
        const uint32_t packed = Pixel_Values_To_Bytes(sums);
        std::memcpy(out + static_cast<size_t>(u) * 4, &packed, 4);
    }
}

class ScaleRun {
public:
    // Columns are placed by factor_x, rows by factor_y; "scale" gives both the same.
    ScaleRun(const TargaImage& source, float factor_x, float factor_y, int out_width, int out_height,
             unsigned char* output)
        : source_(source),
          factor_x_(factor_x),
          factor_y_(factor_y),
          out_width_(out_width),
          out_height_(out_height),
          output_(output),
          columns_(nullptr),
          band_count_(0),
          scale_row_(Kernels().scale_row) {}
    ~ScaleRun() { std::free(columns_); }

    bool Prepare() {
        columns_ = static_cast<TentTaps*>(Budget_Malloc(static_cast<size_t>(out_width_) * sizeof(TentTaps)));
        if (columns_ == nullptr) return false;
        for (int u = 0; u < out_width_; ++u) columns_[u] = Tent_Taps(u, factor_x_, source_.width);
        band_count_ = Chunk_Count(out_height_, Min_Rows_Per_Chunk(out_width_));
        caches_.reset(new (std::nothrow) RowCache<double>[band_count_]);
        if (caches_ == nullptr) return false;
        for (int b = 0; b < band_count_; ++b)
            if (!caches_[b].Allocate(c_scaleCachedRows, static_cast<size_t>(source_.width) * 4))
                return false;
        return true;
    }

    void Run() {
        Begin_Pass(static_cast<uint64_t>(out_height_));
        Parallel_For_Chunks(out_height_, band_count_,
                            [this](int b, size_t first, size_t end) { Run_Band(b, first, end); });
    }

private:
    void Load_Row(int r, double* row) const {
        const double* values = Byte_Values();
        const unsigned char* bytes = source_.pixels + static_cast<size_t>(r) * source_.width * 4;
        const size_t count = static_cast<size_t>(source_.width) * 4;
        for (size_t i = 0; i < count; ++i) row[i] = values[bytes[i]];
    }

    void Run_Band(int b, size_t first, size_t end) {
        auto load = [this](int r, double* row) { Load_Row(r, row); };
        const double* rows[c_tentTaps];
        Pass_Counter counter(Min_Rows_Per_Chunk(out_width_));
        for (size_t t = first; t < end && counter.Add(1); ++t) {
            const TentTaps taps = Tent_Taps(static_cast<int>(t), factor_y_, source_.height);
            for (int j = 0; j < taps.count; ++j)
                rows[j] = caches_[b].Fetch(taps.index[j], taps.index, taps.count, load);
            scale_row_(rows, taps, columns_, out_width_, output_ + t * out_width_ * 4);
        }
    }

    const TargaImage& source_;
    const float factor_x_, factor_y_;
    const int out_width_, out_height_;
    unsigned char* output_;
    TentTaps* columns_;
    int band_count_;
    std::unique_ptr<RowCache<double>[]> caches_;
    const ScaleRow scale_row_;
};

// Resamples the image to out_width x out_height by the given factors.
bool Scale_To(TargaImage& image, float factor_x, float factor_y, int out_width, int out_height) {
    unsigned char* buffer = TargaImage::Allocate_Pixels(out_width, out_height);
    if (buffer == nullptr) return Report_Out_Of_Memory();
    ScaleRun run(image, factor_x, factor_y, out_width, out_height, buffer);
    if (!run.Prepare()) {
        std::free(buffer);
        return Report_Out_Of_Memory();
    }
    run.Run();
    if (Cancel_Requested()) {
        std::free(buffer);
        return false;
    }
    image.Adopt_Pixels(buffer, out_width, out_height);
    return true;
}

}  // namespace

void Add_Resample_Kernels_Plain(EngineKernels& table) { table.scale_row = Scale_Row_Plain; }

bool TargaImage::Half_Size() {
    if (pixels == nullptr) return true;
    const int new_width = width / 2, new_height = height / 2;
    if (new_width == 0 || new_height == 0) {
        Adopt_Pixels(nullptr, 0, 0);
        return true;
    }
    unsigned char* buffer = Allocate_Pixels(new_width, new_height);
    if (buffer == nullptr) return Report_Out_Of_Memory();
    // Centres on the even rows and columns below the last one: 0, 2, ... < size - 1.
    if (!Smooth_Into(*this, buffer, 1, 2)) {
        std::free(buffer);
        return false;
    }
    Adopt_Pixels(buffer, new_width, new_height);
    return true;
}

bool TargaImage::Double_Size() {
    if (pixels == nullptr) return true;
    if (width > c_maxFileSide / 2 || height > c_maxFileSide / 2) {
        Report_Error("Image too large to double: a side would exceed " + std::to_string(c_maxFileSide) + " pixels.");
        return false;
    }
    unsigned char* buffer = Allocate_Pixels(2 * width, 2 * height);
    if (buffer == nullptr) return Report_Out_Of_Memory();
    // The engine reads every pixel as a 2 x 2 block, so the replicated image is never stored.
    if (!Smooth_Into(*this, buffer, 2, 1)) {
        std::free(buffer);
        return false;
    }
    Adopt_Pixels(buffer, 2 * width, 2 * height);
    return true;
}

bool TargaImage::Resize(float factor) {
    if (!(factor > 0.0f) || !std::isfinite(factor)) {
        Report_Error("Invalid scaling factor.");
        return false;
    }
    // An int times a float is exact in double; only the floor makes it whole.
    const double new_width = std::floor(static_cast<double>(width) * static_cast<double>(factor));
    const double new_height = std::floor(static_cast<double>(height) * static_cast<double>(factor));
    if (new_width > c_maxFileSide || new_height > c_maxFileSide) {
        Report_Error("Invalid scaling factor.");
        return false;
    }
    if (pixels == nullptr) return true;
    if (new_width < 1.0 || new_height < 1.0) {
        Adopt_Pixels(nullptr, 0, 0);
        return true;
    }
    const int out_width = static_cast<int>(new_width), out_height = static_cast<int>(new_height);
    return Scale_To(*this, factor, factor, out_width, out_height);
}

bool TargaImage::Resize_To(int new_width, int new_height) {
    if (new_width < 1 || new_height < 1 || new_width > c_maxFileSide || new_height > c_maxFileSide) {
        Report_Error("Invalid size: each side from 1 to " + std::to_string(c_maxFileSide) + " pixels.");
        return false;
    }
    // The engine at factor 1 is a tent blur, not a copy: the same size is left alone.
    if (pixels == nullptr || (new_width == width && new_height == height)) return true;
    // Each factor is the quotient rounded to single precision, as "scale" reads its factor, so
    // that a size "scale" reaches by a factor is resampled as "scale" does it.
    const float factor_x = static_cast<float>(static_cast<double>(new_width) / width);
    const float factor_y = static_cast<float>(static_cast<double>(new_height) / height);
    return Scale_To(*this, factor_x, factor_y, new_width, new_height);
}
