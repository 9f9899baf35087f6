// TGA reader: decodes colour-mapped, true-colour and grayscale files, uncompressed or run-length
// encoded, of any origin, into a premultiplied pixel buffer of either row order.
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "system/Kernels.h"
#include "system/MemoryBudget.h"
#include "system/Parallel.h"
#include "formats/SafeOutput.h"
#include "formats/tga/TgaInternal.h"

namespace {

const size_t c_headerBytes = 18;
const size_t c_chunkBytes = size_t(4) << 20;

// Bytes asked of the file per read; smaller only when tests make it so.
size_t g_readBlock = c_chunkBytes;
// Pixels decoded between two counts of the load's progress (and looks at a stop request).
const uint64_t c_progressPixels = uint64_t(1) << 18;

// The bytes of a file, read in large chunks, or of a file image in memory.  When the input ends
// (a read error counts the same) fewer bytes than asked for are available, and stay so.
class Tga_Input {
public:
    explicit Tga_Input(std::FILE* file) : file_(file), data_(nullptr), size_(0) {}
    Tga_Input(const unsigned char* data, size_t size) : file_(nullptr), data_(data), size_(size) {}
    ~Tga_Input() { std::free(buffer_); }
    Tga_Input(const Tga_Input&) = delete;
    Tga_Input& operator=(const Tga_Input&) = delete;

    // Reads the 18 header bytes in one read; false when fewer arrive.
    bool Read_Header(unsigned char* header) {
        if (file_ != nullptr) return std::fread(header, 1, c_headerBytes, file_) == c_headerBytes;
        if (size_ < c_headerBytes) return false;
        std::memcpy(header, data_, c_headerBytes);
        position_ = c_headerBytes;
        return true;
    }

    // Moves count bytes forward from the header's end.  A file seeks (which succeeds past the
    // end of a regular file); one that cannot seek, a pipe, reads the bytes and fails when it
    // ends first.  Memory moves at most to its end.
    bool Skip(size_t count) {
        if (file_ != nullptr) {
            if (std::fseek(file_, static_cast<long>(count), SEEK_CUR) == 0) return true;
            unsigned char skipped[256];  // the ID is at most 255 bytes
            return count <= sizeof skipped && std::fread(skipped, 1, count, file_) == count;
        }
        position_ += count < size_ - position_ ? count : size_ - position_;
        return true;
    }

    // Prepares chunked reading after the header and the ID; false when memory runs out.  A
    // regular file smaller than a chunk gets a buffer of its own size.
    bool Start() {
        if (file_ == nullptr) {
            cursor_ = data_ + position_;
            end_ = data_ + size_;
            return true;
        }
        struct stat info;
        if (fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
            static_cast<uint64_t>(info.st_size) < c_chunkBytes)
            capacity_ = info.st_size > 64 ? static_cast<size_t>(info.st_size) : 64;
        buffer_ = static_cast<unsigned char*>(std::malloc(capacity_));
        cursor_ = end_ = buffer_;
        return buffer_ != nullptr;
    }

    // For a regular file read by nothing but the header and seeks so far: its descriptor and
    // the offset of the next byte, for reading straight into the image.  False otherwise.
    bool Direct_Position(int* fd, off_t* offset) const {
        if (file_ == nullptr || buffer_ != nullptr) return false;
        struct stat info;
        const int descriptor = fileno(file_);
        if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return false;
        const long position = std::ftell(file_);
        if (position < 0) return false;
        *fd = descriptor;
        *offset = static_cast<off_t>(position);
        return true;
    }

    size_t Available() const { return static_cast<size_t>(end_ - cursor_); }
    const unsigned char* Data() const { return cursor_; }
    void Consume(size_t count) { cursor_ += count; }

    // Makes at least count bytes available unless the input ends first; returns how many are
    // available.  What does not fit the buffer counts as beyond the end: only a file that grew
    // after it was opened has more than its buffer holds.
    size_t Ensure(size_t count) {
        size_t have = Available();
        if (have >= count || file_ == nullptr || ended_) return have;
        std::memmove(buffer_, cursor_, have);
        while (have < count && !ended_) {
            const size_t room = capacity_ - have;
            const size_t wanted = g_readBlock < room ? g_readBlock : room;
            const size_t got = wanted > 0 ? std::fread(buffer_ + have, 1, wanted, file_) : 0;
            if (got < wanted || wanted == 0) ended_ = true;
            have += got;
        }
        cursor_ = buffer_;
        end_ = buffer_ + have;
        return have;
    }

private:
    std::FILE* file_;
    const unsigned char* data_;
    size_t size_;
    size_t position_ = 0;
    size_t capacity_ = c_chunkBytes;
    unsigned char* buffer_ = nullptr;
    const unsigned char* cursor_ = nullptr;
    const unsigned char* end_ = nullptr;
    bool ended_ = false;
};

struct Tga_Header {
    unsigned id_length;
    unsigned colormap_type;
    unsigned image_type;
    unsigned colormap_first;
    unsigned colormap_length;
    unsigned colormap_entry_size;
    unsigned width;
    unsigned height;
    unsigned depth;
    unsigned descriptor;
};

unsigned Read_U16(const unsigned char* bytes) { return bytes[0] | (bytes[1] << 8); }

Tga_Header Decode_Header(const unsigned char* bytes) {
    Tga_Header header;
    header.id_length = bytes[0];
    header.colormap_type = bytes[1];
    header.image_type = bytes[2];
    header.colormap_first = Read_U16(bytes + 3);
    header.colormap_length = Read_U16(bytes + 5);
    header.colormap_entry_size = bytes[7];
    header.width = Read_U16(bytes + 12);
    header.height = Read_U16(bytes + 14);
    header.depth = bytes[16];
    header.descriptor = bytes[17];
    return header;
}

bool Is_Grayscale(unsigned type) { return type == 3 || type == 11; }
bool Is_Run_Length(unsigned type) { return type == 9 || type == 10 || type == 11; }
bool Is_Known_Type(unsigned type) { return (type >= 1 && type <= 3) || (type >= 9 && type <= 11); }

// Turns pixel values into output pixels: through the converted colour map when the file has
// one (value v selects stored entry v - first index; no stored entry gives opaque black), else
// through the conversion for the file's depth.
class Pixel_Mapper {
public:
    ~Pixel_Mapper() { std::free(palette_); }

    void Init_Direct(TgaColorKind kind, unsigned format) {
        kind_ = kind;
        format_ = format;
    }

    // Converts every entry once; false when memory runs out.
    bool Init_Colormap(const Tga_Header& header, const unsigned char* entries, unsigned entry_bytes,
                       unsigned alpha_bits, unsigned format) {
        format_ = format;
        black_ = tga_convert_color(0, TGA_KIND_BLACK, format);
        first_ = header.colormap_first;
        // Indices wider than the four-byte pixel value have no defined meaning: all black.
        length_ = header.depth > 32 ? 0 : header.colormap_length;
        palette_ = static_cast<uint32_t*>(std::malloc((length_ > 0 ? length_ : 1) * sizeof(uint32_t)));
        if (palette_ == nullptr) return false;
        const TgaColorKind kind = tga_color_kind(header.colormap_entry_size, alpha_bits, false);
        for (unsigned n = 0; n < length_; ++n) {
            uint32_t value = 0;
            for (unsigned k = 0; k < entry_bytes; ++k) value |= uint32_t(entries[n * entry_bytes + k]) << (8 * k);
            palette_[n] = tga_convert_color(value, kind, format);
        }
        return true;
    }

    bool Has_Colormap() const { return palette_ != nullptr; }
    TgaColorKind Kind() const { return kind_; }

    uint32_t Map(uint32_t value) const {
        if (palette_ == nullptr) return tga_convert_color(value, kind_, format_);
        const uint32_t index = value - first_;
        return value >= first_ && index < length_ ? palette_[index] : black_;
    }

private:
    TgaColorKind kind_ = TGA_KIND_BLACK;
    unsigned format_ = TGA_FORMAT_RGBA;
    uint32_t* palette_ = nullptr;
    uint32_t first_ = 0;
    uint32_t length_ = 0;
    uint32_t black_ = 0;
};

// Where file pixels land.  File pixel i is column i mod w of file row i div w; file rows map to
// buffer rows by the origin bit and the requested row order, and a right-to-left file fills
// each row from its end.  The cursor walks the file pixels in order.
class Pixel_Cursor {
public:
    Pixel_Cursor(unsigned char* buffer, unsigned width, unsigned height, unsigned format,
                 unsigned descriptor, TgaRowOrder order)
        : buffer_(buffer), width_(width), height_(height), format_(format) {
        const bool file_top_first = (descriptor & 0x20) != 0;
        const bool right_to_left = (descriptor & 0x10) != 0;
        flip_rows_ = file_top_first != (order == TGA_ROWS_TOP_FIRST);
        row_offset_ = right_to_left ? static_cast<size_t>(width - 1) * format : 0;
        step_ = right_to_left ? -static_cast<ptrdiff_t>(format) : static_cast<ptrdiff_t>(format);
        at_ = Row_Start(0);
    }

    bool Done() const { return row_ >= height_; }
    unsigned char* At() const { return at_; }
    ptrdiff_t Step() const { return step_; }
    unsigned Left_In_Row() const { return width_ - column_; }
    uint64_t Remaining() const {
        return Done() ? 0 : uint64_t(height_ - row_) * width_ - column_;
    }

    // Moves past count pixels of the current row (count <= Left_In_Row()).
    void Advance_In_Row(unsigned count) {
        column_ += count;
        if (column_ < width_) {
            at_ += step_ * static_cast<ptrdiff_t>(count);
            return;
        }
        column_ = 0;
        ++row_;
        at_ = Done() ? nullptr : Row_Start(row_);
    }

    void Put(uint32_t pixel) {
        Store(at_, pixel);
        Advance_In_Row(1);
    }

    // Places count copies (count <= Remaining()), continuing across rows.
    void Put_Repeated(uint32_t pixel, uint64_t count) {
        while (count > 0) {
            const unsigned span = count < Left_In_Row() ? static_cast<unsigned>(count) : Left_In_Row();
            unsigned char* at = at_;
            for (unsigned k = 0; k < span; ++k, at += step_) Store(at, pixel);
            Advance_In_Row(span);
            count -= span;
        }
    }

    void Fill_Rest(uint32_t pixel) { Put_Repeated(pixel, Remaining()); }

    // The number of the next file pixel, and a jump over count of them (count <= Remaining()).
    uint64_t Position() const { return uint64_t(row_) * width_ + column_; }
    void Skip(uint64_t count) {
        const uint64_t position = Position() + count;
        row_ = static_cast<unsigned>(position / width_);
        column_ = static_cast<unsigned>(position % width_);
        at_ = Done() ? nullptr : Row_Start(row_) + step_ * static_cast<ptrdiff_t>(column_);
    }

    unsigned Width() const { return width_; }

    // Where the first pixel of a file row lands.
    unsigned char* Row_Start(unsigned file_row) const {
        const unsigned row = flip_rows_ ? height_ - 1 - file_row : file_row;
        return buffer_ + static_cast<size_t>(row) * width_ * format_ + row_offset_;
    }

private:

    void Store(unsigned char* at, uint32_t pixel) const {
        at[0] = static_cast<unsigned char>(pixel);
        at[1] = static_cast<unsigned char>(pixel >> 8);
        at[2] = static_cast<unsigned char>(pixel >> 16);
        if (format_ == TGA_FORMAT_RGBA) at[3] = static_cast<unsigned char>(pixel >> 24);
    }

    unsigned char* buffer_;
    unsigned width_, height_, format_;
    bool flip_rows_;
    size_t row_offset_;
    ptrdiff_t step_;
    unsigned row_ = 0, column_ = 0;
    unsigned char* at_;
};

// Fetches one pixel value of `bytes` bytes, first byte lowest; bytes past the fourth are read
// and dropped.  A value that cannot be read whole is 0 (the input has ended).
uint32_t Fetch_Value(Tga_Input& input, unsigned bytes) {
    if (input.Available() < bytes && input.Ensure(bytes) < bytes) {
        input.Consume(input.Available());
        return 0;
    }
    const unsigned char* p = input.Data();
    const unsigned used = bytes < 4 ? bytes : 4;
    uint32_t value = 0;
    for (unsigned k = 0; k < used; ++k) value |= uint32_t(p[k]) << (8 * k);
    input.Consume(bytes);
    return value;
}

// Decodes count pixel values lying whole in memory into a stretch of one buffer row.
typedef void (*Span_Decoder)(const unsigned char* source, unsigned count, unsigned bytes,
                             unsigned char* out, ptrdiff_t step, const Pixel_Mapper& mapper);

template <unsigned Format>
void Decode_Span_Generic(const unsigned char* source, unsigned count, unsigned bytes,
                         unsigned char* out, ptrdiff_t step, const Pixel_Mapper& mapper) {
    const unsigned used = bytes < 4 ? bytes : 4;
    for (unsigned i = 0; i < count; ++i, source += bytes, out += step) {
        uint32_t value = 0;
        for (unsigned k = 0; k < used; ++k) value |= uint32_t(source[k]) << (8 * k);
        const uint32_t pixel = mapper.Map(value);
        out[0] = static_cast<unsigned char>(pixel);
        out[1] = static_cast<unsigned char>(pixel >> 8);
        out[2] = static_cast<unsigned char>(pixel >> 16);
        if (Format == TGA_FORMAT_RGBA) out[3] = static_cast<unsigned char>(pixel >> 24);
    }
}

// 24-bit pixels, or 32-bit pixels whose alpha byte is ignored: opaque colour.
template <unsigned Format, unsigned Bytes>
void Decode_Span_Opaque(const unsigned char* source, unsigned count, unsigned, unsigned char* out,
                        ptrdiff_t step, const Pixel_Mapper&) {
    for (unsigned i = 0; i < count; ++i, source += Bytes, out += step) {
        const unsigned char blue = source[0], green = source[1], red = source[2];
        out[0] = red;
        out[1] = green;
        out[2] = blue;
        if (Format == TGA_FORMAT_RGBA) out[3] = 255;
    }
}

// 32-bit pixels without alpha bits into format 4, left to right: a contiguous span by the row
// kernel of the path in use.
template <>
void Decode_Span_Opaque<TGA_FORMAT_RGBA, 4>(const unsigned char* source, unsigned count, unsigned,
                                            unsigned char* out, ptrdiff_t step, const Pixel_Mapper&) {
    if (step == 4) {
        Kernels().tga_opaque(source, count, out);
        return;
    }
    for (unsigned i = 0; i < count; ++i, source += 4, out += step) {
        const unsigned char blue = source[0], green = source[1], red = source[2];
        out[0] = red;
        out[1] = green;
        out[2] = blue;
        out[3] = 255;
    }
}

// 32-bit pixels with alpha: colour premultiplied by alpha, exactly floor(c * a / 255); a
// contiguous span of format 4 by the row kernel of the path in use.
template <unsigned Format>
void Decode_Span_Alpha(const unsigned char* source, unsigned count, unsigned, unsigned char* out,
                       ptrdiff_t step, const Pixel_Mapper&) {
    if (Format == TGA_FORMAT_RGBA && step == 4) {
        Kernels().tga_premultiply(source, count, out);
        return;
    }
    const unsigned char* premultiply = tga_premultiply_table();
    for (unsigned i = 0; i < count; ++i, source += 4, out += step) {
        const unsigned blue = source[0], green = source[1], red = source[2], alpha = source[3];
        // Alpha 255 leaves colour unchanged: its table row is the identity.
        const unsigned char* times = premultiply + alpha * 256;
        out[0] = times[red];
        out[1] = times[green];
        out[2] = times[blue];
        if (Format == TGA_FORMAT_RGBA) out[3] = static_cast<unsigned char>(alpha);
    }
}

template <unsigned Format>
Span_Decoder Choose_Span_Decoder(const Pixel_Mapper& mapper, unsigned bytes) {
    if (!mapper.Has_Colormap()) {
        if (mapper.Kind() == TGA_KIND_BGR && bytes == 3) return Decode_Span_Opaque<Format, 3>;
        if (mapper.Kind() == TGA_KIND_BGR && bytes == 4) return Decode_Span_Opaque<Format, 4>;
        if (mapper.Kind() == TGA_KIND_BGRA && bytes == 4) return Decode_Span_Alpha<Format>;
    }
    return Decode_Span_Generic<Format>;
}

Span_Decoder Choose_Span_Decoder(const Pixel_Mapper& mapper, unsigned bytes, unsigned format) {
    return format == TGA_FORMAT_RGBA ? Choose_Span_Decoder<TGA_FORMAT_RGBA>(mapper, bytes)
                                     : Choose_Span_Decoder<TGA_FORMAT_RGB>(mapper, bytes);
}

// Decodes count pixel values that lie whole in the input, row stretch by row stretch.  Values
// past the last pixel of the image are read and dropped.
void Decode_Whole_Values(Tga_Input& input, Pixel_Cursor& cursor, uint64_t count, unsigned bytes,
                         Span_Decoder decode, const Pixel_Mapper& mapper) {
    while (count > 0 && !cursor.Done()) {
        const unsigned span = count < cursor.Left_In_Row() ? static_cast<unsigned>(count) : cursor.Left_In_Row();
        decode(input.Data(), span, bytes, cursor.At(), cursor.Step(), mapper);
        input.Consume(size_t(span) * bytes);
        cursor.Advance_In_Row(span);
        count -= span;
    }
    input.Consume(size_t(count) * bytes);
}

// Decodes count whole pixel values from source as file pixels first, first + 1, ...; touches
// no state but the result buffer, so disjoint stretches can be decoded at the same time.
void Decode_Stretch(const Pixel_Cursor& layout, uint64_t first, uint64_t count, const unsigned char* source,
                    unsigned bytes, Span_Decoder decode, const Pixel_Mapper& mapper) {
    const unsigned width = layout.Width();
    while (count > 0) {
        const unsigned row = static_cast<unsigned>(first / width), column = static_cast<unsigned>(first % width);
        const unsigned span = count < width - column ? static_cast<unsigned>(count) : width - column;
        decode(source, span, bytes, layout.Row_Start(row) + layout.Step() * static_cast<ptrdiff_t>(column),
               layout.Step(), mapper);
        source += size_t(span) * bytes;
        first += span;
        count -= span;
    }
}

// Uncompressed data: one pixel value per pixel, decoded a buffer of input at a time with the
// pixels shared among the cores.  Once the input ends, the value that could not be read whole
// and every later one is 0.
void Decode_Uncompressed(Tga_Input& input, Pixel_Cursor& cursor, unsigned bytes,
                         const Pixel_Mapper& mapper, Span_Decoder decode) {
    const size_t c_minPixelsPerThread = size_t(1) << 16;
    Pass_Counter counter(c_progressPixels);
    while (!cursor.Done()) {
        size_t available = input.Available();
        if (available < bytes) available = input.Ensure(bytes);
        if (available < bytes) {
            input.Consume(available);
            cursor.Fill_Rest(mapper.Map(0));
            return;
        }
        const uint64_t remaining = cursor.Remaining();
        const size_t whole = static_cast<size_t>(available / bytes < remaining ? available / bytes : remaining);
        const uint64_t first = cursor.Position();
        const unsigned char* source = input.Data();
        auto decode_part = [&](int, size_t begin, size_t end) {
            Decode_Stretch(cursor, first + begin, end - begin, source + begin * bytes, bytes, decode, mapper);
        };
        // Small stretches (small files, or reads cut short) stay on this thread.
        Parallel_For(whole, c_minPixelsPerThread, decode_part);
        input.Consume(whole * bytes);
        cursor.Skip(whole);
        if (!counter.Add(whole)) return;
    }
}

// ---- Uncompressed pixels read straight into the image ----------------------------------------

// Rows read and decoded together while they are still in the cache.
const size_t c_directGroupBytes = size_t(512) << 10;

// Where a stretch of one file's pixel data goes: file row r starts at cursor.Row_Start(r), a
// row holds row_bytes bytes, and the data starts at `offset` in the file.
struct Direct_Target {
    int fd;
    off_t offset;
    const Pixel_Cursor* cursor;
    size_t row_bytes;
};

// Reads the bytes [begin, end) of the pixel data into their rows with positioned vector reads
// of at most g_readBlock bytes each.  Returns how many were read: fewer only where the file
// ended (or a read failed, which counts the same).
size_t Read_Into_Rows(const Direct_Target& target, uint64_t begin, uint64_t end) {
    const int c_maxPieces = IOV_MAX < 1024 ? IOV_MAX : 1024;
    uint64_t done = begin;
    while (done < end) {
        iovec pieces[1024];
        int count = 0;
        uint64_t at = done;
        const uint64_t stop = end - done < g_readBlock ? end : done + g_readBlock;
        while (count < c_maxPieces && at < stop) {
            const uint64_t row = at / target.row_bytes, in_row = at % target.row_bytes;
            const uint64_t take = stop - at < target.row_bytes - in_row ? stop - at : target.row_bytes - in_row;
            pieces[count].iov_base = target.cursor->Row_Start(static_cast<unsigned>(row)) + in_row;
            pieces[count].iov_len = static_cast<size_t>(take);
            ++count;
            at += take;
        }
        const ssize_t got = preadv(target.fd, pieces, count, target.offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<uint64_t>(got);
    }
    return static_cast<size_t>(done - begin);
}

// Reads file rows [first_row, end_row) into place and decodes each group of them in place
// (every decoder reads a pixel value whole before it writes that pixel, and here a pixel
// takes as many bytes as its value).  Returns the bytes read; when the file ended early, the
// pixels whose values were read whole are decoded and the rest left for the caller.
size_t Read_And_Decode_Rows(const Direct_Target& target, unsigned first_row, unsigned end_row, unsigned bytes,
                            Span_Decoder decode, const Pixel_Mapper& mapper) {
    const Pixel_Cursor& cursor = *target.cursor;
    const unsigned group_rows = static_cast<unsigned>(
        target.row_bytes >= c_directGroupBytes ? 1 : c_directGroupBytes / target.row_bytes);
    size_t read = 0;
    Pass_Counter counter(c_progressPixels);
    for (unsigned row = first_row; row < end_row;) {
        const unsigned rows = end_row - row < group_rows ? end_row - row : group_rows;
        const uint64_t begin = uint64_t(row) * target.row_bytes, wanted = uint64_t(rows) * target.row_bytes;
        const size_t got = Read_Into_Rows(target, begin, begin + wanted);
        read += got;
        const uint64_t pixels = got / bytes;
        for (unsigned r = 0; r < rows && uint64_t(r) * cursor.Width() < pixels; ++r) {
            const uint64_t left = pixels - uint64_t(r) * cursor.Width();
            const unsigned count = left < cursor.Width() ? static_cast<unsigned>(left) : cursor.Width();
            unsigned char* at = cursor.Row_Start(row + r);
            decode(at, count, bytes, at, cursor.Step(), mapper);
        }
        if (got < wanted || !counter.Add(uint64_t(rows) * cursor.Width())) break;
        row += rows;
    }
    return read;
}

// Uncompressed data of a regular file whose pixels fill as many bytes in the file as in the
// buffer, left to right: read straight into the rows on all cores, with no buffer between.
// The result is that of Decode_Uncompressed: once the file ends, the value that could not be
// read whole and every later one is 0.
void Decode_Uncompressed_Direct(int fd, off_t offset, Pixel_Cursor& cursor, unsigned bytes,
                                const Pixel_Mapper& mapper, Span_Decoder decode) {
    const unsigned height = static_cast<unsigned>(cursor.Remaining() / cursor.Width());
    const Direct_Target target{fd, offset, &cursor, size_t(cursor.Width()) * bytes};
    const int chunks = Chunk_Count(height, Min_Rows_Per_Chunk(static_cast<int>(cursor.Width())));
    std::vector<size_t> read(static_cast<size_t>(chunks));
    Parallel_For_Chunks(height, chunks, [&](int chunk, size_t first, size_t end) {
        read[chunk] = Read_And_Decode_Rows(target, static_cast<unsigned>(first), static_cast<unsigned>(end), bytes,
                                           decode, mapper);
    });
    for (int chunk = 0; chunk < chunks; ++chunk) {
        const size_t first = Chunk_Begin(height, chunks, chunk), end = Chunk_Begin(height, chunks, chunk + 1);
        if (read[chunk] == (end - first) * target.row_bytes) continue;
        cursor.Skip(uint64_t(first) * cursor.Width() + read[chunk] / bytes);
        cursor.Fill_Rest(mapper.Map(0));
        return;
    }
    cursor.Skip(cursor.Remaining());
}

// Run-length packets, counted across the whole image.  A missing packet header reads as a raw
// packet of two pixels whose values are 0, so once the input ends every remaining pixel is the
// colour of value 0.  Pixels of a packet that runs past the image are read and dropped.
void Decode_Run_Length(Tga_Input& input, Pixel_Cursor& cursor, unsigned bytes,
                       const Pixel_Mapper& mapper, Span_Decoder decode) {
    Pass_Counter counter(c_progressPixels);
    while (!cursor.Done()) {
        if (input.Available() < 1 && input.Ensure(1) < 1) {
            cursor.Fill_Rest(mapper.Map(0));
            return;
        }
        const unsigned header = input.Data()[0];
        input.Consume(1);
        const unsigned count = (header & 127) + 1;
        if (!counter.Add(count)) return;
        if (header & 128) {
            const uint32_t pixel = mapper.Map(Fetch_Value(input, bytes));
            const uint64_t remaining = cursor.Remaining();
            cursor.Put_Repeated(pixel, count < remaining ? count : remaining);
            continue;
        }
        const size_t packet_bytes = size_t(count) * bytes;
        if (input.Available() >= packet_bytes || input.Ensure(packet_bytes) >= packet_bytes) {
            Decode_Whole_Values(input, cursor, count, bytes, decode, mapper);
            continue;
        }
        for (unsigned k = 0; k < count; ++k) {
            const uint32_t pixel = mapper.Map(Fetch_Value(input, bytes));
            if (!cursor.Done()) cursor.Put(pixel);
        }
    }
}

unsigned char* Fail(int error) {
    tga_set_error(error);
    return nullptr;
}

// The reader's steps after opening; the first failing test decides the error code.
unsigned char* Load(Tga_Input& input, int* width, int* height, unsigned format, TgaRowOrder order) {
    unsigned char header_bytes[c_headerBytes];
    if (!input.Read_Header(header_bytes)) return Fail(TGA_ERR_HEADER);
    const Tga_Header header = Decode_Header(header_bytes);
    if (header.width == 0 || header.height == 0) return Fail(TGA_ERR_ZERO_SIZE);
    const unsigned alpha_bits = header.descriptor & 15;
    if (header.id_length != 0 && !input.Skip(header.id_length)) return Fail(TGA_ERR_EOF);
    if (header.image_type == 0) return Fail(TGA_ERR_NO_DATA);
    const unsigned bytes = header.depth == 0 ? 1 : (header.depth + 7) / 8;
    int direct_fd = -1;
    off_t direct_offset = 0;
    const bool direct = header.colormap_type == 0 && Is_Known_Type(header.image_type) &&
                        !Is_Run_Length(header.image_type) && bytes == format && (header.descriptor & 0x10) == 0 &&
                        input.Direct_Position(&direct_fd, &direct_offset);
    if (!direct && !input.Start()) return Fail(TGA_ERR_MEMORY);

    Pixel_Mapper mapper;
    if (header.colormap_type != 0) {
        if (Is_Grayscale(header.image_type)) return Fail(TGA_ERR_GRAY_COLORMAP);
        const unsigned entry_size = header.colormap_entry_size;
        if (entry_size != 15 && entry_size != 16 && entry_size != 24 && entry_size != 32)
            return Fail(TGA_ERR_COLORMAP_ENTRY_SIZE);
        const unsigned entry_bytes = (entry_size + 7) / 8;
        const size_t map_bytes = size_t(header.colormap_length) * entry_bytes;
        if (input.Ensure(map_bytes) < map_bytes) return Fail(TGA_ERR_COLORMAP);
        if (!mapper.Init_Colormap(header, input.Data(), entry_bytes, alpha_bits, format))
            return Fail(TGA_ERR_MEMORY);
        input.Consume(map_bytes);
    } else {
        mapper.Init_Direct(tga_color_kind(header.depth, alpha_bits, Is_Grayscale(header.image_type)),
                           format);
    }

    // The type is known to be bad before the buffer is allocated; no other test lies between.
    if (!Is_Known_Type(header.image_type)) return Fail(TGA_ERR_IMAGE_TYPE);
    // At most 65535 x 65535 x 4 bytes: refused only where the memory is not there.
    const uint64_t buffer_bytes = uint64_t(header.width) * header.height * format;
    if (buffer_bytes > SIZE_MAX) return Fail(TGA_ERR_MEMORY);
    unsigned char* buffer = Budget_Malloc_Pixels(static_cast<size_t>(buffer_bytes));
    if (buffer == nullptr) return Fail(TGA_ERR_MEMORY);

    const Span_Decoder decode = Choose_Span_Decoder(mapper, bytes, format);
    Pixel_Cursor cursor(buffer, header.width, header.height, format, header.descriptor, order);
    Begin_Pass(uint64_t(header.width) * header.height);
    if (direct)
        Decode_Uncompressed_Direct(direct_fd, direct_offset, cursor, bytes, mapper, decode);
    else if (Is_Run_Length(header.image_type))
        Decode_Run_Length(input, cursor, bytes, mapper, decode);
    else
        Decode_Uncompressed(input, cursor, bytes, mapper, decode);
    if (Cancel_Requested()) {
        std::free(buffer);
        return Fail(TGA_ERR_CANCELLED);
    }

    *width = static_cast<int>(header.width);
    *height = static_cast<int>(header.height);
    return buffer;
}

bool Is_Valid_Format(unsigned format) { return format == TGA_FORMAT_RGB || format == TGA_FORMAT_RGBA; }

}  // namespace

void tga_set_read_block(size_t bytes) { g_readBlock = bytes == 0 || bytes > c_chunkBytes ? c_chunkBytes : bytes; }

unsigned char* tga_load_rows(const char* filename, int* width, int* height, unsigned int format,
                             TgaRowOrder order) {
    if (!Is_Valid_Format(format)) return Fail(TGA_ERR_FORMAT_ARG);
    if (filename == nullptr) return Fail(TGA_ERR_OPEN);
    std::FILE* file = std::fopen(filename, "rb");
    if (file == nullptr) {
        Note_System_Error(errno);
        return Fail(TGA_ERR_OPEN);
    }
    // A folder opens for reading but holds no bytes to read: it cannot be opened as a file.
    struct stat info;
    if (::fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        Note_System_Error(EISDIR);
        return Fail(TGA_ERR_OPEN);
    }
    unsigned char* buffer;
    {
        Tga_Input input(file);
        buffer = Load(input, width, height, format, order);
    }
    std::fclose(file);
    return buffer;
}

unsigned char* tga_load_memory(const unsigned char* data, size_t size, int* width, int* height,
                               unsigned int format, TgaRowOrder order) {
    if (!Is_Valid_Format(format)) return Fail(TGA_ERR_FORMAT_ARG);
    if (data == nullptr) size = 0;
    Tga_Input input(data, size);
    return Load(input, width, height, format, order);
}

unsigned char* tga_load(const char* filename, int* width, int* height, unsigned int format) {
    return tga_load_rows(filename, width, height, format, TGA_ROWS_BOTTOM_FIRST);
}

// Each pixel is read whole before it is written: the reader converts rows in place.
void tga_premultiply_plain(const unsigned char* source, unsigned count, unsigned char* out) {
    const unsigned char* premultiply = tga_premultiply_table();
    for (unsigned i = 0; i < count; ++i, source += 4, out += 4) {
        const unsigned blue = source[0], green = source[1], red = source[2], alpha = source[3];
        const unsigned char* times = premultiply + alpha * 256;
        out[0] = times[red];
        out[1] = times[green];
        out[2] = times[blue];
        out[3] = static_cast<unsigned char>(alpha);
    }
}

void tga_opaque_plain(const unsigned char* source, unsigned count, unsigned char* out) {
    for (unsigned i = 0; i < count; ++i, source += 4, out += 4) {
        const unsigned char blue = source[0], green = source[1], red = source[2];
        out[0] = red;
        out[1] = green;
        out[2] = blue;
        out[3] = 255;
    }
}

// The reader's two row kernels and the writer's one.
void Add_Tga_Kernels_Plain(EngineKernels& table) {
    table.tga_premultiply = tga_premultiply_plain;
    table.tga_opaque = tga_opaque_plain;
    table.tga_unpremultiply = tga_unpremultiply_plain;
}
