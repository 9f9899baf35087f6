// Netpbm files, read and written here: PBM, PGM and PPM, binary and plain (ASCII), and PAM
// with any depth of 1 to 4 samples (gray, gray and alpha, RGB, RGBA), every maximum value up to
// 65535; the first picture of a file.  Saving picks the kind by the name: .pbm, .pgm, .ppm, or
// .pnm for the smallest of the three that holds the colours exactly (alpha is dropped in all
// of them), .pam for the lossless kind with alpha.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "formats/CodecGlue.h"
#include "formats/ImageFormats.h"
#include "formats/PixelForms.h"
#include "system/MemoryBudget.h"
#include "system/Parallel.h"
#include "system/Progress.h"

namespace {

const char c_format[] = "PNM";

// Larger numbers than these mean a broken header: the caps only keep the arithmetic small.
const uint64_t c_maxHeaderNumber = uint64_t(1) << 32;
const unsigned c_maxSampleValue = 65535;

struct Pnm_Header {
    char kind = 0;         // '1' to '7'
    uint64_t width = 0, height = 0;
    unsigned depth = 0;    // samples a pixel
    uint64_t maxval = 0;
    bool alpha = false;
};

class Pnm_Parser {
public:
    Pnm_Parser(const unsigned char* data, size_t size) : data_(data), size_(size) {}

    bool At_End() const { return position_ >= size_; }
    size_t Position() const { return position_; }
    size_t Left() const { return size_ - position_; }
    const unsigned char* Here() const { return data_ + position_; }
    void Skip(size_t count) { position_ += count; }

    void Skip_Space_And_Comments() {
        while (position_ < size_) {
            const unsigned char c = data_[position_];
            if (c == '#') {
                while (position_ < size_ && data_[position_] != '\n' && data_[position_] != '\r') ++position_;
            } else if (std::isspace(c)) {
                ++position_;
            } else {
                return;
            }
        }
    }

    // A decimal number after any white space and comments.
    bool Number(uint64_t* value) {
        Skip_Space_And_Comments();
        if (position_ >= size_ || !std::isdigit(data_[position_])) return false;
        uint64_t number = 0;
        while (position_ < size_ && std::isdigit(data_[position_])) {
            number = number * 10 + (data_[position_++] - '0');
            if (number > c_maxHeaderNumber) number = c_maxHeaderNumber;
        }
        *value = number;
        return true;
    }

    // A plain PBM sample: one digit, with or without white space between.
    bool Bit(uint64_t* value) {
        Skip_Space_And_Comments();
        if (position_ >= size_ || (data_[position_] != '0' && data_[position_] != '1')) return false;
        *value = data_[position_++] - '0';
        return true;
    }

    // A word of a PAM header line.
    std::string Word() {
        while (position_ < size_ && (data_[position_] == ' ' || data_[position_] == '\t')) ++position_;
        const size_t start = position_;
        while (position_ < size_ && !std::isspace(data_[position_])) ++position_;
        return std::string(reinterpret_cast<const char*>(data_) + start, position_ - start);
    }

    void Next_Line() {
        while (position_ < size_ && data_[position_] != '\n') ++position_;
        if (position_ < size_) ++position_;
    }

private:
    const unsigned char* data_;
    size_t size_;
    size_t position_ = 0;
};

const char* Read_Pam_Header(Pnm_Parser& parser, Pnm_Header* header) {
    std::string tuple_type;
    for (;;) {
        parser.Skip_Space_And_Comments();
        if (parser.At_End()) return "header has no ENDHDR";
        const std::string word = parser.Word();
        if (word == "ENDHDR") {
            parser.Next_Line();
            break;
        }
        uint64_t value = 0;
        if (word == "TUPLTYPE") {
            tuple_type += parser.Word();
        } else if (word == "WIDTH" || word == "HEIGHT" || word == "DEPTH" || word == "MAXVAL") {
            if (!parser.Number(&value)) return "header has a bad number";
            if (word == "WIDTH") header->width = value;
            if (word == "HEIGHT") header->height = value;
            if (word == "DEPTH") header->depth = value > 4 ? 5 : unsigned(value);
            if (word == "MAXVAL") header->maxval = value;
        }
        parser.Next_Line();
    }
    if (header->depth < 1 || header->depth > 4) return "only depths 1 to 4 are read";
    // Depth 2 and 4 are gray and colour with alpha whatever the tuple type says.
    header->alpha = header->depth == 2 || header->depth == 4;
    return nullptr;
}

const char* Read_Header(Pnm_Parser& parser, Pnm_Header* header) {
    if (parser.Left() < 2 || parser.Here()[0] != 'P' || parser.Here()[1] < '1' || parser.Here()[1] > '7')
        return "not a PNM file";
    header->kind = char(parser.Here()[1]);
    parser.Skip(2);
    if (header->kind == '7') {
        const char* problem = Read_Pam_Header(parser, header);
        if (problem != nullptr) return problem;
    } else {
        if (!parser.Number(&header->width) || !parser.Number(&header->height)) return "header has a bad number";
        const bool bits = header->kind == '1' || header->kind == '4';
        header->maxval = 1;
        if (!bits && !parser.Number(&header->maxval)) return "header has a bad number";
        header->depth = header->kind == '3' || header->kind == '6' ? 3 : 1;
        // One white space character ends the header of a binary file.
        if (header->kind >= '4') {
            if (parser.At_End() || !std::isspace(*parser.Here())) return "header has a bad number";
            parser.Skip(1);
        }
    }
    if (header->maxval < 1 || header->maxval > c_maxSampleValue) return "maximum value not from 1 to 65535";
    return nullptr;
}

// Scales a sample to 8 bits, round(v * 255 / maxval); values above the maximum count as it.
inline unsigned char Scaled(uint64_t value, uint64_t maxval) {
    if (value > maxval) value = maxval;
    return static_cast<unsigned char>((value * 255 + maxval / 2) / maxval);
}

// Four bytes a pixel from `depth` samples: gray, gray and alpha, RGB or RGBA.
inline void Store(const unsigned char* samples, unsigned depth, unsigned char* out) {
    const bool colour = depth >= 3;
    out[0] = samples[0];
    out[1] = colour ? samples[1] : samples[0];
    out[2] = colour ? samples[2] : samples[0];
    out[3] = depth == 2 ? samples[1] : depth == 4 ? samples[3] : 255;
}

// Binary samples (big-endian where they take two bytes) through the scaling table to pixels.
template <size_t sample_bytes, unsigned fixed_depth = 0>
void Convert_Samples(const unsigned char* at, size_t count, unsigned depth, const unsigned char* scaled,
                     unsigned char* out) {
    if (fixed_depth != 0) depth = fixed_depth;
    unsigned char pixel[4];
    for (size_t i = 0; i < count; ++i, out += 4) {
        for (unsigned s = 0; s < depth; ++s, at += sample_bytes)
            pixel[s] = scaled[sample_bytes == 2 ? (unsigned(at[0]) << 8) | at[1] : at[0]];
        Store(pixel, depth, out);
    }
}

// What Read_Pixels answers for a cancelled command, which says nothing.
const char c_cancelled[] = "cancelled";

// Null, or why the pixels cannot be read; the rows are a pass of the progress.
const char* Read_Pixels(Pnm_Parser& parser, const Pnm_Header& header, unsigned char* pixels) {
    const size_t width = size_t(header.width), height = size_t(header.height);
    unsigned char samples[4];
    if (header.kind == '4') {
        const size_t row_bytes = (width + 7) / 8;
        if (parser.Left() / row_bytes < height) return "file ends inside the pixels";
        Begin_Pass(height);
        for (size_t y = 0; y < height; ++y, parser.Skip(row_bytes)) {
            for (size_t x = 0; x < width; ++x) {
                samples[0] = (parser.Here()[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;  // 1 is black
                Store(samples, 1, pixels + (y * width + x) * 4);
            }
            if (!Count_Done(1)) return c_cancelled;
        }
        return nullptr;
    }
    const bool plain = header.kind <= '3';
    const size_t sample_bytes = header.maxval > 255 ? 2 : 1;
    const size_t count = width * height;
    // Every sample value's 8-bit form, looked up rather than divided.
    std::unique_ptr<unsigned char[]> scaled(new (std::nothrow) unsigned char[c_maxSampleValue + 1]);
    if (!scaled) return "image too large to load";
    for (uint64_t value = 0; value <= c_maxSampleValue; ++value) scaled[value] = Scaled(value, header.maxval);
    if (!plain) {
        // Binary rows lie at fixed places: they are converted on every core.
        const size_t row_bytes = width * header.depth * sample_bytes;
        if (parser.Left() / row_bytes < height) return "file ends inside the pixels";
        const unsigned char* rows = parser.Here();
        const unsigned char* table = scaled.get();
        For_Row_Bands(int(width), int(height), [&](size_t first_row, size_t end_row) {
            const unsigned char* at = rows + first_row * row_bytes;
            unsigned char* out = pixels + first_row * width * 4;
            const size_t count = (end_row - first_row) * width;
            if (sample_bytes == 2)
                Convert_Samples<2>(at, count, header.depth, table, out);
            else if (header.depth == 3)
                Convert_Samples<1, 3>(at, count, 3, table, out);  // the common PPM, its own loop
            else
                Convert_Samples<1>(at, count, header.depth, table, out);
        });
        return Cancel_Requested() ? c_cancelled : nullptr;
    }
    Begin_Pass(height);
    for (size_t i = 0; i < count; ++i) {
        for (unsigned s = 0; s < header.depth; ++s) {
            uint64_t value = 0;
            if (header.kind == '1') {
                if (!parser.Bit(&value)) return "file ends inside the pixels";
                value = 1 - value;  // 1 is black
            } else if (!parser.Number(&value)) {
                return "file ends inside the pixels";
            }
            samples[s] = scaled[std::min<uint64_t>(value, c_maxSampleValue)];
        }
        Store(samples, header.depth, pixels + i * 4);
        if ((i + 1) % width == 0 && !Count_Done(1)) return c_cancelled;
    }
    return nullptr;
}

}  // namespace

// The decoder, failing through Fail; Decode_Pnm reports.
static unsigned char* Decode_Bytes(const unsigned char* data, size_t size, int* width, int* height,
                                   uint64_t max_pixels) {
    Pnm_Parser parser(data, size);
    Pnm_Header header;
    const char* problem = Read_Header(parser, &header);
    if (problem != nullptr) return Fail(problem);
    const char* refusal = Size_Refusal(header.width, header.height, max_pixels, header.width * header.height * 4);
    if (refusal != nullptr) return Fail(refusal);
    unsigned char* pixels = Budget_Malloc_Pixels(size_t(header.width * header.height) * 4);
    if (pixels == nullptr) return Fail("image too large to load");
    // Reading the samples, then premultiplying where there is alpha.
    Plan_Decoding_Passes(header.alpha ? 2 : 1);
    problem = Read_Pixels(parser, header, pixels);
    if (problem != nullptr) {
        std::free(pixels);
        return Fail(problem);
    }
    *width = int(header.width);
    *height = int(header.height);
    if (header.alpha) Premultiply_Image(pixels, *width, *height);
    return pixels;
}

unsigned char* Decode_Pnm(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    return Load_Reported(c_format, [&]() { return Decode_Bytes(data, size, width, height, max_pixels); });
}

unsigned char* Load_Pnm_File(const char* filename, int* width, int* height) {
    return Load_Through_Memory(c_format, filename, Decode_Bytes, width, height);
}

namespace {

// What a save asks for: one kind by its name, or the smallest that holds the picture.
enum class Pnm_Kind { Bitmap, Gray, Colour, Smallest, Arbitrary };

// Which of the smaller kinds hold every pixel's straight colour (alpha dropped) exactly.
struct Pnm_Plan {
    bool black_and_white = true;
    bool gray = true;
    bool opaque = true;
};

// Pixels looked at between two looks at the stop request while planning.
const size_t c_planPiece = size_t(1) << 20;

// A cancel ends the look part-way, the plan then of no use (the writer stops at its first row).
Pnm_Plan Make_Plan(int width, int height, const unsigned char* pixels) {
    Pnm_Plan plan;
    const unsigned char* straight = Lossless_Straight_Table();
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count && (i % c_planPiece != 0 || !Cancel_Requested()); ++i) {
        const unsigned char* pixel = pixels + i * 4;
        if (pixel[3] != 255) plan.opaque = false;
        const uint32_t colour = Straight_Pixel(pixel, straight);
        const unsigned red = colour & 255, green = (colour >> 8) & 255, blue = (colour >> 16) & 255;
        if (red != green || red != blue) plan.gray = plan.black_and_white = false;
        if (red != 0 && red != 255) plan.black_and_white = false;
        if (!plan.gray && !plan.opaque) break;
    }
    return plan;
}

bool Encode_Kind(Pnm_Kind kind, int width, int height, const unsigned char* pixels, Byte_Sink* sink) {
    const Pnm_Plan plan = Make_Plan(width, height, pixels);
    if (kind == Pnm_Kind::Smallest) kind = plan.black_and_white ? Pnm_Kind::Bitmap : plan.gray ? Pnm_Kind::Gray : Pnm_Kind::Colour;
    if (kind == Pnm_Kind::Bitmap && !plan.black_and_white)
        return Fail("image is not black and white (save it as .pgm, .ppm or .pam)");
    if (kind == Pnm_Kind::Gray && !plan.gray) return Fail("image is not gray (save it as .ppm or .pam)");
    // Samples a pixel in the file; for the bitmap, eight pixels a byte.
    const bool alpha = kind == Pnm_Kind::Arbitrary && !plan.opaque;
    const unsigned depth = (kind == Pnm_Kind::Colour || (kind == Pnm_Kind::Arbitrary && !plan.gray) ? 3 : 1) + alpha;
    std::string header;
    const std::string size = std::to_string(width) + " " + std::to_string(height) + "\n";
    if (kind == Pnm_Kind::Bitmap) header = "P4\n" + size;
    if (kind == Pnm_Kind::Gray) header = "P5\n" + size + "255\n";
    if (kind == Pnm_Kind::Colour) header = "P6\n" + size + "255\n";
    if (kind == Pnm_Kind::Arbitrary)
        header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
                 std::to_string(depth) + "\nMAXVAL 255\nTUPLTYPE " + (plan.gray ? "GRAYSCALE" : "RGB") +
                 (alpha ? "_ALPHA" : "") + "\nENDHDR\n";
    const size_t row_bytes = kind == Pnm_Kind::Bitmap ? (size_t(width) + 7) / 8 : size_t(width) * depth;
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[row_bytes]);
    if (!row) return Fail("not enough memory");
    if (!sink->Put(header.data(), header.size())) return false;
    const unsigned char* straight = Lossless_Straight_Table();
    Begin_Pass(uint64_t(height));
    for (int y = 0; y < height; ++y) {
        const unsigned char* pixel = pixels + size_t(y) * size_t(width) * 4;
        unsigned char* out = row.get();
        if (kind == Pnm_Kind::Bitmap) std::memset(out, 0, row_bytes);
        for (int x = 0; x < width; ++x, pixel += 4) {
            const uint32_t colour = Straight_Pixel(pixel, straight);
            if (kind == Pnm_Kind::Bitmap) {
                if ((colour & 255) == 0) out[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));  // black is 1
                continue;
            }
            const unsigned colours = alpha ? depth - 1 : depth;
            for (unsigned c = 0; c < colours; ++c) *out++ = static_cast<unsigned char>(colour >> (8 * c));
            if (alpha) *out++ = pixel[3];
        }
        if (!sink->Put(row.get(), row_bytes) || !Count_Done(1)) return false;
    }
    return true;
}

template <Pnm_Kind kind>
bool Encode_As(int width, int height, const unsigned char* pixels, Byte_Sink* sink) {
    return Encode_Kind(kind, width, height, pixels, sink);
}

}  // namespace

bool Encode_Pam(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file) {
    return Encode_Into_Memory(Encode_As<Pnm_Kind::Arbitrary>, width, height, pixels, c_maxFileSide, file);
}

bool Encode_Pnm(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file) {
    return Encode_Into_Memory(Encode_As<Pnm_Kind::Smallest>, width, height, pixels, c_maxFileSide, file);
}

bool Save_Pbm_File(const char* filename, int width, int height, const unsigned char* pixels) {
    return Save_Through_Sink(c_format, filename, width, height, pixels, c_maxFileSide, Encode_As<Pnm_Kind::Bitmap>);
}

bool Save_Pgm_File(const char* filename, int width, int height, const unsigned char* pixels) {
    return Save_Through_Sink(c_format, filename, width, height, pixels, c_maxFileSide, Encode_As<Pnm_Kind::Gray>);
}

bool Save_Ppm_File(const char* filename, int width, int height, const unsigned char* pixels) {
    return Save_Through_Sink(c_format, filename, width, height, pixels, c_maxFileSide, Encode_As<Pnm_Kind::Colour>);
}

bool Save_Pnm_File(const char* filename, int width, int height, const unsigned char* pixels) {
    return Save_Through_Sink(c_format, filename, width, height, pixels, c_maxFileSide, Encode_As<Pnm_Kind::Smallest>);
}

bool Save_Pam_File(const char* filename, int width, int height, const unsigned char* pixels) {
    return Save_Through_Sink(c_format, filename, width, height, pixels, c_maxFileSide,
                             Encode_As<Pnm_Kind::Arbitrary>);
}
