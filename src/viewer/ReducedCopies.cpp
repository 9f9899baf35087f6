// The mipmap in one pass over the image: each row of straight colours is added into the sums
// of the first copy's row, each finished row of sums into the next copy's, and so on, so every
// copy's pixel divides the exact sum of the image pixels it stands for (not an average of
// rounded averages) and only a row of sums per copy is held besides the copies themselves.
// Bands of image rows as tall as the smallest copy's blocks share no copy pixel, so they are
// made on all cores.
#include "viewer/ReducedCopies.h"

#include <algorithm>
#include <cstdint>

#include "image/TargaImage.h"
#include "system/MemoryBudget.h"
#include "system/Parallel.h"

namespace {

// One copy being made: the sums of the row in progress, and how many source rows it holds.
struct Row_Sums {
    int level;          // 1 for the first copy
    int width, height;  // the copy's size
    int row = 0;        // the copy's row the sums belong to
    int rows_added = 0;
    std::vector<uint32_t> sums;  // three a pixel
};

class Mipmap_Builder {
public:
    Mipmap_Builder(int image_width, int image_height) : image_width_(image_width), image_height_(image_height) {}

    // A copy whose rows this builder makes from the copy row `first_row` on.
    void Add_Level(int level, int width, int height, int first_row, unsigned char* rgb) {
        Row_Sums sums;
        sums.level = level;
        sums.width = width;
        sums.height = height;
        sums.row = first_row;
        sums.sums.assign(static_cast<size_t>(width) * 3, 0);
        rows_.push_back(std::move(sums));
        outputs_.push_back(rgb);
    }

    // Adds one row of sums of the copy above `index` (the image itself for index 0), which is
    // `source_width` pixels wide and row `source_row` of `source_height`.
    void Add_Row(size_t index, const uint32_t* source, int source_width, int source_row, int source_height) {
        Row_Sums& copy = rows_[index];
        for (int x = 0; x < source_width; ++x)
            for (int c = 0; c < 3; ++c) copy.sums[static_cast<size_t>(x / 2) * 3 + c] += source[x * 3 + c];
        ++copy.rows_added;
        if (copy.rows_added < 2 && source_row + 1 < source_height) return;
        Finish_Row(copy, outputs_[index]);
        if (index + 1 < rows_.size()) Add_Row(index + 1, copy.sums.data(), copy.width, copy.row, copy.height);
        std::fill(copy.sums.begin(), copy.sums.end(), 0u);
        copy.rows_added = 0;
        ++copy.row;
    }

private:
    // The image pixels one copy pixel stands for, across or down: a block, cut short at the
    // image's edge.
    static uint32_t Covered(int index, int level, int image_length) {
        const long long start = static_cast<long long>(index) << level;
        const long long block = 1LL << level;
        return static_cast<uint32_t>(std::min(block, image_length - start));
    }

    // Each pixel is its sum divided by the pixels it stands for, rounded to the nearest, a
    // half up.
    void Finish_Row(const Row_Sums& copy, unsigned char* rgb) const {
        const uint32_t down = Covered(copy.row, copy.level, image_height_);
        unsigned char* out = rgb + static_cast<size_t>(copy.row) * copy.width * 3;
        for (int x = 0; x < copy.width; ++x) {
            const uint32_t count = down * Covered(x, copy.level, image_width_);
            for (int c = 0; c < 3; ++c) {
                const uint32_t sum = copy.sums[static_cast<size_t>(x) * 3 + c];
                out[x * 3 + c] = static_cast<unsigned char>((sum + count / 2) / count);
            }
        }
    }

    int image_width_, image_height_;
    std::vector<Row_Sums> rows_;
    std::vector<unsigned char*> outputs_;
};

int Halved(int length) { return length / 2 + length % 2; }

}  // namespace

bool Reduced_Copies::Make(const TargaImage& image, int most_levels) {
    levels_.clear();
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return true;
    const size_t allowed = TargaImage::Byte_Count(image.width, image.height) / 3;
    size_t total = 0;
    int width = image.width, height = image.height;
    for (int level = 1; level <= most_levels; ++level) {
        width = Halved(width);
        height = Halved(height);
        const size_t bytes = static_cast<size_t>(width) * height * 3;
        if (total + bytes > allowed) break;
        total += bytes;
        Level copy;
        copy.width = width;
        copy.height = height;
        copy.rgb.reset(static_cast<unsigned char*>(Budget_Malloc(bytes)));
        if (copy.rgb == nullptr) {
            levels_.clear();
            return false;
        }
        levels_.push_back(std::move(copy));
    }
    if (levels_.empty()) return true;

    const int bandRows = 1 << Levels();
    const size_t bands = static_cast<size_t>(image.height - 1) / bandRows + 1;
    const size_t minBands = Min_Rows_Per_Chunk(image.width) / bandRows + 1;
    Parallel_For(bands, minBands, [&](int, size_t firstBand, size_t endBand) {
        Mipmap_Builder builder(image.width, image.height);
        const int firstRow = static_cast<int>(firstBand) * bandRows;
        for (size_t i = 0; i < levels_.size(); ++i)
            builder.Add_Level(static_cast<int>(i) + 1, levels_[i].width, levels_[i].height,
                              firstRow >> (i + 1), levels_[i].rgb.get());
        std::vector<unsigned char> straight(static_cast<size_t>(image.width) * 3);
        std::vector<uint32_t> row(straight.size());
        const int endRow = static_cast<int>(std::min<size_t>(endBand * bandRows, image.height));
        for (int y = firstRow; y < endRow; ++y) {
            Straighten_Pixels(image.pixels + static_cast<size_t>(y) * image.width * 4,
                              static_cast<size_t>(image.width), straight.data());
            std::copy(straight.begin(), straight.end(), row.begin());
            builder.Add_Row(0, row.data(), image.width, y, image.height);
        }
    });
    return true;
}

size_t Reduced_Copies::Bytes() const {
    size_t total = 0;
    for (const Level& copy : levels_) total += static_cast<size_t>(copy.width) * copy.height * 3;
    return total;
}
