// The image buffer: life cycle, conversions between premultiplied and straight colour,
// and row reversal.
#include "image/TargaImage.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/PictureSource.h"
#include "system/MemoryBudget.h"
#include "system/Messages.h"
#include "system/Parallel.h"

// Manages the image's pixel buffer from allocation through the memory budget, through adopting a
// malloc'ed buffer and borrowing another image's pixels for a command that may be cancelled, to
// the pending state where the pixels still wait in their file. Own_Pixels copies a borrowed buffer
// before an in-place write, and Take_Result puts a command's outcome back in the caller's slot.
// Adopt_Pixels and Own_Pixels both drop the picture source, since afterwards the pixels are no
// longer the file's. The premultiplied-to-straight table is filled by RGBA_To_RGB itself, so a
// lookup and a direct conversion give the same bytes.
const unsigned char BACKGROUND[3] = {0, 0, 0};

namespace {

// Clamps, then truncates; RGBA_To_RGB floors before calling, so the cast drops no fraction.
inline unsigned char Clamp_Byte(double v) {
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<unsigned char>(v);
}

}  // namespace

const unsigned char* Straight_Colour_Table() {
    struct Table {
        unsigned char value[256 * 256];
        Table() {
            TargaImage converter;
            // Example: alpha 128, byte 64 gives factor 1.9921875, 64 times that is 127.5, floored
            // to 127 at value[128 * 256 + 64]; row 0 (alpha 0) holds BACKGROUND[RED] for every
            // byte.
            for (int alpha = 0; alpha < 256; ++alpha)
                for (int byte = 0; byte < 256; ++byte) {
                    unsigned char pixel[4] = {static_cast<unsigned char>(byte), 0, 0,
                                              static_cast<unsigned char>(alpha)};
                    unsigned char rgb[3];
                    // Every channel uses the same factor, so converting the red byte alone fills
                    // the table.
                    converter.RGBA_To_RGB(pixel, rgb);
                    value[alpha * 256 + byte] = rgb[RED];
                }
        }
    };
    static const Table table;  // built once, thread-safe
    return table.value;
}

void Straighten_Pixels(const unsigned char* rgba, size_t count, unsigned char* rgb) {
    // The table is RGBA_To_RGB for every (alpha, byte) pair: no division per pixel.
    const unsigned char* const straight = Straight_Colour_Table();
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* pixel = rgba + i * 4;
        // Selects the row for this pixel's alpha; each of the three channels is then one lookup by
        // its stored byte.
        const unsigned char* row = straight + pixel[3] * 256;
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = row[pixel[c]];
    }
}

bool Report_Out_Of_Memory() {
    Report_Error("Not enough memory for this operation.");
    return false;
}

TargaImage::TargaImage() : width(0), height(0), pixels(nullptr) {}

TargaImage::TargaImage(int w, int h, unsigned char* source) : width(0), height(0), pixels(nullptr) {
    unsigned char* buffer = Allocate_Pixels(w, h);
    // On failure width and height stay 0, so the image is empty rather than half made.
    if (buffer == nullptr) return;
    if (source != nullptr) std::memcpy(buffer, source, Byte_Count(w, h));
    Adopt_Pixels(buffer, w, h);
}

TargaImage::~TargaImage() {
    if (!borrowed) std::free(pixels);
    delete before_;
}

unsigned char* TargaImage::Allocate_Pixels(int w, int h) {
    if (w <= 0 || h <= 0) return nullptr;
    // The product is formed in 64 bits, so on a build whose size_t is 32 bits the SIZE_MAX test
    // refuses sizes that would wrap.
    const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4u;
    if (bytes > SIZE_MAX) return nullptr;
    // A new image is written whole right away: large pages make that far fewer page faults.
    unsigned char* buffer = Budget_Malloc_Pixels(static_cast<size_t>(bytes));
    return buffer;
}

void TargaImage::Adopt_Pixels(unsigned char* buffer, int w, int h) {
    source_.reset();  // new pixels are no longer the file's
    if (!borrowed) std::free(pixels);
    borrowed = false;
    pixels = buffer;
    if (buffer == nullptr) {
        width = 0;
        height = 0;
    } else {
        width = w;
        height = h;
    }
}

TargaImage* TargaImage::Borrow() const {
    TargaImage* borrower = new TargaImage();
    borrower->width = width;
    borrower->height = height;
    borrower->pixels = pixels;
    // An image with no pixels lends nothing, so its borrower is not marked borrowed.
    borrower->borrowed = pixels != nullptr;
    borrower->metadata = metadata;
    borrower->source_ = source_;
    return borrower;
}

TargaImage* TargaImage::Pending(std::shared_ptr<const Picture_Source> source, int w, int h) {
    TargaImage* image = new TargaImage();
    image->width = w;
    image->height = h;
    image->source_ = std::move(source);
    return image;
}

// Unlike Adopt_Pixels this keeps source_, since the decoded pixels are still the file's picture;
// the kept earlier picture is no longer needed once a decode has succeeded.
void TargaImage::Fill_Pending(unsigned char* buffer) {
    std::free(pixels);
    pixels = buffer;
    borrowed = false;
    delete before_;
    before_ = nullptr;
}

void TargaImage::Keep_Before(TargaImage* before) {
    delete before_;
    before_ = before;
}

TargaImage* TargaImage::Take_Before() {
    TargaImage* before = before_;
    before_ = nullptr;
    return before;
}

void TargaImage::Take_Result(TargaImage*& image, TargaImage* result) {
    // Three outcomes: the same object needs nothing; a borrower still showing the image's buffer
    // changed nothing and is deleted; anything else, null included, replaces the image.
    if (result == image) return;
    if (result != nullptr && image != nullptr && result->borrowed && result->pixels == image->pixels) {
        delete result;
        return;
    }
    delete image;
    image = result;
}

bool TargaImage::Own_Pixels() {
    source_.reset();  // the pixels are about to be written: no longer the file's
    if (!borrowed) return true;
    unsigned char* copy = Allocate_Pixels(width, height);
    if (copy == nullptr) return Report_Out_Of_Memory();
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    const unsigned char* const source = pixels;
    // A large copy takes a while: it stops, and is dropped, when the command is cancelled.
    const size_t step = Rows_Per_Progress_Step(width);
    Parallel_For(static_cast<size_t>(height), Min_Rows_Per_Chunk(width), [=](int, size_t first, size_t end) {
        // Cancel is checked once per step of rows, so a cancelled copy stops within one step per
        // chunk.
        for (size_t row = first; row < end && !Cancel_Requested(); row += step) {
            const size_t rows = end - row < step ? end - row : step;
            std::memcpy(copy + row * row_bytes, source + row * row_bytes, rows * row_bytes);
        }
    });
    // The partial copy is freed and the image keeps borrowing, untouched.
    if (Cancel_Requested()) {
        std::free(copy);
        return false;
    }
    Adopt_Pixels(copy, width, height);
    return true;
}

void TargaImage::RGBA_To_RGB(unsigned char* rgba, unsigned char* rgb) {
    const unsigned char alpha = rgba[3];
    if (alpha == 0) {
        rgb[RED] = BACKGROUND[RED];
        rgb[GREEN] = BACKGROUND[GREEN];
        rgb[BLUE] = BACKGROUND[BLUE];
        return;
    }
    // The factor is single precision on purpose: for alpha 7 it lies just below 255/7, so a
    // stored 7 gives 254.  The byte times the float is exact in double.
    const float factor = 255.0f / static_cast<float>(alpha);
    for (int c = 0; c < 3; ++c)
        rgb[c] = Clamp_Byte(std::floor(static_cast<double>(rgba[c]) * static_cast<double>(factor)));
}

void RGB_To_RGBA(unsigned char* rgb, unsigned char alpha, unsigned char* rgba) {
    if (alpha == 0) {
        // For alpha 0 only the colour bytes are written; rgba[3] is left as it was.
        rgba[RED] = rgba[GREEN] = rgba[BLUE] = 0;
        return;
    }
    // Equal to floor(c * alpha / 255) in integers for every c and alpha.
    for (int c = 0; c < 3; ++c) rgba[c] = static_cast<unsigned char>(rgb[c] * alpha / 255);
    rgba[3] = alpha;
}

unsigned char* TargaImage::To_RGB() {
    if (pixels == nullptr) return nullptr;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The budget is checked before the allocation; null means the memory is not there.
    if (!Memory_Fits(count * 3)) return nullptr;
    unsigned char* rgb = new (std::nothrow) unsigned char[count * 3];
    if (rgb == nullptr) return nullptr;
    Straighten_Pixels(pixels, count, rgb);
    return rgb;
}

TargaImage* TargaImage::Reverse_Rows() {
    if (pixels == nullptr) return nullptr;
    unsigned char* buffer = Allocate_Pixels(width, height);
    if (buffer == nullptr) return nullptr;
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    for (int j = 0; j < height; ++j)
        std::memcpy(buffer + row_bytes * j, pixels + row_bytes * (height - 1 - j), row_bytes);
    // The result is a new image with the rows reversed; this one is unchanged, and the copy has no
    // source because Adopt_Pixels clears it.
    TargaImage* reversed = new TargaImage();
    reversed->Adopt_Pixels(buffer, width, height);
    reversed->metadata = metadata;
    return reversed;
}
