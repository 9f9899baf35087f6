// BMP files: read by stb_image (1 to 32 bits, palettes, bit fields; each file handed to it
// tidied, see Tidy_Bmp), the run-length kinds (which it does not read) and plain 24- and 32-bit
// rows (the big files) here; written here: 24-bit rows for an opaque picture, otherwise 32-bit
// rows with an alpha mask in a version 4 header; bottom row first, as every reader expects.
#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "formats/CodecGlue.h"
#include "formats/ImageFormats.h"
#include "formats/PixelForms.h"
#include "system/MemoryBudget.h"
#include "system/Progress.h"
#include "system/Parallel.h"

namespace {

const char c_format[] = "BMP";

const size_t c_fileHeaderBytes = 14;
const size_t c_infoHeaderBytes = 40;   // BITMAPINFOHEADER
const size_t c_v4HeaderBytes = 108;    // BITMAPV4HEADER, which has an alpha mask
const uint32_t c_plainRows = 0;        // BI_RGB
const uint32_t c_bitFields = 3;        // BI_BITFIELDS
const uint32_t c_sRgbSpace = 0x73524742;  // 'sRGB'
const uint32_t c_pixelsPerMetre = 2835;   // 72 pixels an inch

uint32_t Get32(const unsigned char* at) { return at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t(at[3]) << 24); }

// Whether an uncompressed file holds every row its header promises: stb_image would read the
// missing ones as black.
bool Holds_Its_Rows(const unsigned char* data, size_t size) {
    if (size < c_fileHeaderBytes + 16) return false;
    const uint32_t offset = Get32(data + 10), info_bytes = Get32(data + 14);
    uint64_t width, height, bits;
    uint32_t compression = c_plainRows;
    if (info_bytes == 12) {  // the old OS/2 header
        width = data[18] | (data[19] << 8);
        height = data[20] | (data[21] << 8);
        bits = data[24] | (data[25] << 8);
    } else {
        if (size < c_fileHeaderBytes + 20) return false;
        width = Get32(data + 18);
        const int32_t signed_height = int32_t(Get32(data + 22));
        height = signed_height < 0 ? uint64_t(-int64_t(signed_height)) : uint64_t(signed_height);
        bits = data[28] | (data[29] << 8);
        compression = Get32(data + 30);
    }
    if (compression != c_plainRows && compression != c_bitFields) return true;  // stb_image refuses them itself
    const uint64_t row_bytes = (width * bits + 31) / 32 * 4;
    return uint64_t(offset) + row_bytes * height <= size;
}

const uint32_t c_runLength8 = 1;  // BI_RLE8
const uint32_t c_runLength4 = 2;  // BI_RLE4

// Run-length files (8 or 4 bits, which stb_image does not read), bottom row first.  Pixels the
// runs skip (a jump or a row ended early) are palette entry 0, as other readers show them; an
// index past the palette is black.  A file that ends before its end-of-picture mark or its
// last row is refused.
unsigned char* Decode_Run_Length(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    const uint32_t offset = Get32(data + 10), info_bytes = Get32(data + 14);
    const int32_t w = int32_t(Get32(data + 18)), h = int32_t(Get32(data + 22));
    const unsigned bits = data[28] | (data[29] << 8);
    const uint32_t compression = Get32(data + 30);
    if ((compression == c_runLength8) != (bits == 8) || (compression == c_runLength4) != (bits == 4))
        return Fail("bits per pixel do not match the run-length kind");
    if (w <= 0 || h <= 0) return Fail("run-length picture has no rows or is stored top row first");
    const uint64_t count = uint64_t(w) * uint64_t(h);
    const char* refusal = Size_Refusal(uint64_t(w), uint64_t(h), max_pixels, count * 4);
    if (refusal != nullptr) return Fail(refusal);
    const uint64_t palette_at = c_fileHeaderBytes + uint64_t(info_bytes);
    uint32_t entries = Get32(data + 46);
    if (entries == 0 || entries > (1u << bits)) entries = 1u << bits;
    if (palette_at + uint64_t(entries) * 4 > size || offset > size)
        return Fail("file ends inside the header");
    unsigned char colours[256][4] = {};
    for (uint32_t i = 0; i < entries; ++i) {
        const unsigned char* entry = data + palette_at + i * 4;
        colours[i][0] = entry[2];
        colours[i][1] = entry[1];
        colours[i][2] = entry[0];
    }
    for (auto& colour : colours) colour[3] = 255;
    unsigned char* pixels = Budget_Malloc_Pixels(size_t(count) * 4);
    if (pixels == nullptr) return Fail("image too large to load");
    for (size_t i = 0; i < size_t(count); ++i) std::memcpy(pixels + i * 4, colours[0], 4);
    // x and the row counted from the bottom; a pixel past the row's end is dropped.
    int64_t x = 0, row = 0;
    auto put = [&](unsigned index) {
        if (x < w && row < h) std::memcpy(pixels + (size_t(h - 1 - row) * size_t(w) + size_t(x)) * 4, colours[index], 4);
        ++x;
    };
    // Rows are counted as the runs move past them; a cancel is seen at a row's end or a jump.
    Plan_Decoding_Passes(1);
    Begin_Pass(uint64_t(h));
    int64_t rows_counted = 0;
    const auto count_rows = [&]() {
        const int64_t done = row < h ? row : h;
        const bool go_on = Count_Done(uint64_t(done - rows_counted));
        rows_counted = done;
        return go_on;
    };
    size_t at = offset;
    bool ended = false, cancelled = false;
    while (!ended && !cancelled && row < h && at + 2 <= size) {
        const unsigned run = data[at], value = data[at + 1];
        at += 2;
        if (run > 0) {
            for (unsigned i = 0; i < run && x < w; ++i) put(bits == 8 ? value : i % 2 == 0 ? value >> 4 : value & 15);
        } else if (value == 0) {  // end of the row
            x = 0;
            ++row;
            cancelled = !count_rows();
        } else if (value == 1) {
            ended = true;
        } else if (value == 2) {  // a jump right and up
            if (at + 2 > size) break;
            x += data[at];
            row += data[at + 1];
            at += 2;
            cancelled = !count_rows();
        } else {  // `value` pixels as they are, padded to a whole 16-bit word
            const size_t bytes = bits == 8 ? value : (value + 1) / 2;
            if (at + bytes > size) break;
            for (unsigned i = 0; i < value; ++i)
                put(bits == 8 ? data[at + i] : i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 15);
            at += bytes + (bytes & 1);
        }
    }
    if (cancelled || (!ended && row < h)) {
        std::free(pixels);
        return Fail("file ends inside the pixels");  // silent when cancelled
    }
    row = h;
    count_rows();
    *width = w;
    *height = h;
    return pixels;
}

// stb_image reads a header's own fields and then expects the colour table (1, 4 and 8 bits) or
// the pixels right behind them: it looks for an OS/2 core header's 3-byte entries at the wrong
// place, takes an index past a short table from entries it never filled, and refuses pixels that
// bfOffBits puts further on (a 16-bit file with a colour table before its pixels, say).  So it is
// handed each file tidied: the header (an OS/2 core header as the Windows header of the same
// picture), the bit fields stb_image reads after a version 3 header, a full colour table of the
// entries the file holds and opaque black past them (as browsers show such indices), and the
// pixels from where bfOffBits puts them.
struct Tidy_Bmp {
    std::vector<unsigned char> head;
    const unsigned char* pixels = nullptr;
    size_t pixel_bytes = 0;
    size_t at = 0;  // read so far, the head's bytes first

    size_t Size() const { return head.size() + pixel_bytes; }
};

int Read_Tidy(void* user, char* into, int count) {
    Tidy_Bmp* tidy = static_cast<Tidy_Bmp*>(user);
    size_t given = 0;
    while (given < size_t(std::max(count, 0)) && tidy->at < tidy->Size()) {
        const bool in_head = tidy->at < tidy->head.size();
        const unsigned char* from = in_head ? tidy->head.data() + tidy->at : tidy->pixels + (tidy->at - tidy->head.size());
        const size_t left = in_head ? tidy->head.size() - tidy->at : tidy->Size() - tidy->at;
        const size_t take = std::min(left, size_t(count) - given);
        std::memcpy(into + given, from, take);
        given += take;
        tidy->at += take;
    }
    return int(given);
}

void Skip_Tidy(void* user, int count) {
    Tidy_Bmp* tidy = static_cast<Tidy_Bmp*>(user);
    if (count < 0)
        tidy->at -= std::min(tidy->at, size_t(-int64_t(count)));
    else
        tidy->at = std::min(tidy->Size(), tidy->at + size_t(count));
}

int Tidy_Ended(void* user) {
    const Tidy_Bmp* tidy = static_cast<const Tidy_Bmp*>(user);
    return tidy->at >= tidy->Size();
}

void Put_Le32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The tidy file of an uncompressed one whose rows are all there (Holds_Its_Rows); false after
// Fail when it has no colour table or its pixels start inside its header.
bool Tidy_For_Stb(const unsigned char* data, size_t size, Tidy_Bmp* tidy) {
    const uint32_t offset = Get32(data + 10), info_bytes = Get32(data + 14);
    const bool core = info_bytes == 12;
    if (size < c_fileHeaderBytes + info_bytes) return Fail("file ends inside the header");
    std::vector<unsigned char>& head = tidy->head;
    unsigned bits;
    uint32_t compression = c_plainRows, colours_used = 0;
    if (core) {
        head.assign(c_fileHeaderBytes + c_infoHeaderBytes, 0);
        std::memcpy(head.data(), data, c_fileHeaderBytes);
        Put_Le32(&head[14], c_infoHeaderBytes);
        Put_Le32(&head[18], data[18] | (data[19] << 8));  // width and height: unsigned 16 bits
        Put_Le32(&head[22], data[20] | (data[21] << 8));
        std::memcpy(&head[26], data + 22, 4);  // planes and bits a pixel
        bits = data[24] | (data[25] << 8);
    } else {
        head.assign(data, data + c_fileHeaderBytes + info_bytes);
        bits = data[28] | (data[29] << 8);
        compression = Get32(data + 30);
        colours_used = Get32(data + 46);
    }
    size_t header_end = c_fileHeaderBytes + info_bytes;
    if ((info_bytes == c_infoHeaderBytes || info_bytes == 56) && compression == c_bitFields) {
        if (size < header_end + 12) return Fail("file ends inside the header");
        head.insert(head.end(), data + header_end, data + header_end + 12);
        header_end += 12;
    }
    if (bits == 1 || bits == 4 || bits == 8) {
        const size_t entry_bytes = core ? 3 : 4, full = size_t(1) << bits;
        size_t entries = offset > header_end ? (offset - header_end) / entry_bytes : 0;
        entries = std::min(entries, full);
        if (colours_used != 0) entries = std::min(entries, size_t(colours_used));
        if (entries == 0) return Fail("file has no colour table");
        head.resize(head.size() + full * 4, 0);
        unsigned char* table = head.data() + head.size() - full * 4;
        for (size_t i = 0; i < entries; ++i) std::memcpy(table + i * 4, data + header_end + i * entry_bytes, 3);
    } else if (offset < header_end) {
        return Fail("pixels start inside the header");
    }
    Put_Le32(&head[10], uint32_t(head.size()));
    tidy->pixels = data + offset;
    tidy->pixel_bytes = size - offset;
    return true;
}

// The commonest uncompressed files, and the largest: 24 or 32 bits a pixel in blue, green, red
// (and alpha) order with nothing between the header and the pixels.  They are read here, straight
// from the file's bytes into the image, counted and stopped row by row; stb_image would decode
// them into a buffer of its own first, in one call.  Only the kinds whose pixels stb_image gives
// exactly so are taken: the default masks, or a version 4 or 5 header's bit fields that are
// whole bytes in that order.
struct Plain_Rows {
    bool taken = false;
    int width = 0, height = 0;
    bool bottom_up = true;
    size_t pixel_bytes = 0, row_bytes = 0, offset = 0;
    // A 32-bit file with the default masks whose alpha bytes are all 0 is opaque: those writers
    // leave the fourth byte unused.
    bool zero_alpha_is_opaque = false;
};

Plain_Rows Plain_Rows_Of(const unsigned char* data, size_t size) {
    Plain_Rows rows;
    if (size < c_fileHeaderBytes + c_infoHeaderBytes) return rows;
    const uint32_t info_bytes = Get32(data + 14);
    if (info_bytes != c_infoHeaderBytes && info_bytes != 56 && info_bytes != c_v4HeaderBytes && info_bytes != 124)
        return rows;
    if (size < c_fileHeaderBytes + info_bytes || Get32(data + 10) < c_fileHeaderBytes + info_bytes) return rows;
    const int32_t width = int32_t(Get32(data + 18)), height = int32_t(Get32(data + 22));
    const unsigned planes = data[26] | (data[27] << 8), bits = data[28] | (data[29] << 8);
    const uint32_t compression = Get32(data + 30);
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1 || (bits != 24 && bits != 32)) return rows;
    if (compression == c_bitFields) {
        const bool whole_bytes = bits == 32 && info_bytes >= c_v4HeaderBytes && Get32(data + 54) == 0x00FF0000u &&
                                 Get32(data + 58) == 0x0000FF00u && Get32(data + 62) == 0x000000FFu &&
                                 Get32(data + 66) == 0xFF000000u;
        if (!whole_bytes) return rows;
    } else if (compression != c_plainRows) {
        return rows;
    }
    rows.taken = true;
    rows.width = width;
    rows.height = height < 0 ? -height : height;
    rows.bottom_up = height > 0;
    rows.pixel_bytes = bits / 8;
    rows.row_bytes = (size_t(width) * rows.pixel_bytes + 3) / 4 * 4;
    rows.offset = Get32(data + 10);
    rows.zero_alpha_is_opaque = bits == 32 && compression == c_plainRows;
    return rows;
}

// The pixels of a file Plain_Rows_Of took, whose rows are all there (Holds_Its_Rows), into a new
// image buffer; null when memory is short.  A cancel skips the rows left (Load_Through_Memory
// then drops the buffer).
unsigned char* Decode_Plain_Rows(const Plain_Rows& rows, const unsigned char* data) {
    const int width = rows.width, height = rows.height;
    unsigned char* pixels = Budget_Malloc_Pixels(size_t(width) * size_t(height) * 4);
    if (pixels == nullptr) return nullptr;
    const auto file_row = [&](size_t y) {
        return data + rows.offset + rows.row_bytes * (rows.bottom_up ? size_t(height) - 1 - y : y);
    };
    // Whether any alpha byte is not 0 (looked for first, when it decides), then the rows.
    bool alpha_used = rows.pixel_bytes == 4;
    if (rows.zero_alpha_is_opaque) {
        Plan_Decoding_Passes(2);
        std::atomic<bool> found(false);
        For_Row_Bands(width, height, [&](size_t first_row, size_t end_row) {
            for (size_t y = first_row; y < end_row && !found.load(std::memory_order_relaxed); ++y) {
                const unsigned char* pixel = file_row(y);
                for (int x = 0; x < width; ++x, pixel += 4)
                    if (pixel[3] != 0) {
                        found.store(true, std::memory_order_relaxed);
                        break;
                    }
            }
        });
        alpha_used = found.load();
    } else {
        Plan_Decoding_Passes(1);
    }
    For_Row_Bands(width, height, [&](size_t first_row, size_t end_row) {
        for (size_t y = first_row; y < end_row; ++y) {
            const unsigned char* from = file_row(y);
            unsigned char* to = pixels + y * size_t(width) * 4;
            for (int x = 0; x < width; ++x, from += rows.pixel_bytes, to += 4) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                to[3] = alpha_used ? from[3] : 255;
            }
        }
        if (alpha_used) {
            unsigned char* const first = pixels + first_row * size_t(width) * 4;
            Premultiply_Pixels(first, (end_row - first_row) * size_t(width));
        }
    });
    return pixels;
}

struct Stb_Pixels {
    unsigned char* pixels = nullptr;
    ~Stb_Pixels() { stbi_image_free(pixels); }
};

// What stb_image's decode gives, shared by the decoder and the call that runs it.
struct Stb_Decode {
    Tidy_Bmp tidy;
    Stb_Pixels decoded;
    int width = 0, height = 0, channels = 0;
    std::string reason;  // why it failed, when it says
};

}  // namespace

// The decoder, failing through Fail; Decode_Bmp reports.
static unsigned char* Decode_Bytes(const unsigned char* data, size_t size, int* width, int* height,
                                   uint64_t max_pixels) {
    // stb_image reads many formats: only BMP is handed to it.
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return Fail("not a BMP file");
    if (size > size_t(INT32_MAX)) return Fail("file too large");
    if (size >= c_fileHeaderBytes + c_infoHeaderBytes && Get32(data + 14) >= c_infoHeaderBytes &&
        (Get32(data + 30) == c_runLength8 || Get32(data + 30) == c_runLength4))
        return Decode_Run_Length(data, size, width, height, max_pixels);
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &channels))
        return Fail(stbi_failure_reason());
    // stb_image gives a top-down file's negative height as it stands (its loader turns it).
    if (h < 0 && h != INT_MIN) h = -h;
    const uint64_t count = uint64_t(w) * uint64_t(h);
    const Plain_Rows plain = Plain_Rows_Of(data, size);
    // The image's buffer, and stb_image's beside it.
    const char* refusal = Size_Refusal(uint64_t(w), uint64_t(h), max_pixels, count * (plain.taken ? 4 : 8));
    if (refusal != nullptr) return Fail(refusal);
    if (!Holds_Its_Rows(data, size)) return Fail("file ends inside the pixels");
    if (plain.taken) {
        unsigned char* pixels = Decode_Plain_Rows(plain, data);
        if (pixels == nullptr) return Fail("image too large to load");
        *width = plain.width;
        *height = plain.height;
        return pixels;
    }
    const auto decode = std::make_shared<Stb_Decode>();
    if (!Tidy_For_Stb(data, size, &decode->tidy)) return nullptr;
    // stb_image's decode, one call that cannot be stopped part-way: on a thread of its own, which
    // a cancel leaves behind (the call keeps the file's bytes); then the copy into the image's
    // buffer.
    Plan_Decoding_Passes(2);
    const bool ended = Run_Stoppable_Over(data, [decode] {
        const stbi_io_callbacks reading = {Read_Tidy, Skip_Tidy, Tidy_Ended};
        decode->decoded.pixels =
            stbi_load_from_callbacks(&reading, &decode->tidy, &decode->width, &decode->height, &decode->channels, 4);
        // The reason is kept by the thread that failed.
        if (decode->decoded.pixels == nullptr && stbi_failure_reason() != nullptr)
            decode->reason = stbi_failure_reason();
    });
    if (!ended) return nullptr;
    if (decode->decoded.pixels == nullptr)
        return Fail(decode->reason.empty() ? nullptr : decode->reason.c_str());
    w = decode->width;
    h = decode->height;
    unsigned char* pixels = Budget_Malloc_Pixels(size_t(count) * 4);
    if (pixels == nullptr) return Fail("image too large to load");
    Copy_Into_Image(decode->decoded.pixels, size_t(w) * 4, false, w, h, pixels);
    *width = w;
    *height = h;
    return pixels;
}

unsigned char* Decode_Bmp(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    return Load_Reported(c_format, [&]() { return Decode_Bytes(data, size, width, height, max_pixels); });
}

unsigned char* Load_Bmp_File(const char* filename, int* width, int* height) {
    return Load_Through_Memory(c_format, filename, Decode_Bytes, width, height);
}

namespace {

void Put16(unsigned char*& out, unsigned value) {
    for (int i = 0; i < 2; ++i) *out++ = static_cast<unsigned char>(value >> (8 * i));
}

void Put32(unsigned char*& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) *out++ = static_cast<unsigned char>(value >> (8 * i));
}

bool Encode(int width, int height, const unsigned char* pixels, Byte_Sink* sink) {
    const size_t count = size_t(width) * size_t(height);
    const bool opaque = All_Opaque(pixels, count);
    const size_t pixel_bytes = opaque ? 3 : 4;
    const size_t row_bytes = (size_t(width) * pixel_bytes + 3) / 4 * 4;
    const size_t header_bytes = c_fileHeaderBytes + (opaque ? c_infoHeaderBytes : c_v4HeaderBytes);
    const uint64_t file_bytes = uint64_t(header_bytes) + uint64_t(row_bytes) * uint64_t(height);
    if (file_bytes > UINT32_MAX || height > INT32_MAX) return Fail("image too large for a BMP file");
    unsigned char header[c_fileHeaderBytes + c_v4HeaderBytes] = {};
    unsigned char* out = header;
    *out++ = 'B';
    *out++ = 'M';
    Put32(out, uint32_t(file_bytes));
    Put32(out, 0);
    Put32(out, uint32_t(header_bytes));
    Put32(out, uint32_t(header_bytes - c_fileHeaderBytes));
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));  // positive: the bottom row first
    Put16(out, 1);
    Put16(out, unsigned(pixel_bytes * 8));
    Put32(out, opaque ? c_plainRows : c_bitFields);
    Put32(out, uint32_t(row_bytes * size_t(height)));
    Put32(out, c_pixelsPerMetre);
    Put32(out, c_pixelsPerMetre);
    Put32(out, 0);
    Put32(out, 0);
    if (!opaque) {
        // Red, green, blue and alpha masks of a little-endian B, G, R, A pixel.
        Put32(out, 0x00FF0000u);
        Put32(out, 0x0000FF00u);
        Put32(out, 0x000000FFu);
        Put32(out, 0xFF000000u);
        Put32(out, c_sRgbSpace);  // the end points and gamma that follow are then unused
    }
    std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[row_bytes]());
    if (!row) return Fail("not enough memory");
    if (!sink->Put(header, header_bytes)) return false;
    const unsigned char* straight = Lossless_Straight_Table();
    Begin_Pass(uint64_t(height));
    for (int y = height - 1; y >= 0; --y) {
        const unsigned char* pixel = pixels + size_t(y) * size_t(width) * 4;
        unsigned char* to = row.get();
        for (int x = 0; x < width; ++x, pixel += 4, to += pixel_bytes) {
            const uint32_t colour = opaque ? 0 : Straight_Pixel(pixel, straight);
            const unsigned char* source = opaque ? pixel : reinterpret_cast<const unsigned char*>(&colour);
            to[0] = source[2];
            to[1] = source[1];
            to[2] = source[0];
            if (!opaque) to[3] = pixel[3];
        }
        if (!sink->Put(row.get(), row_bytes) || !Count_Done(1)) return false;
    }
    return true;
}

}  // namespace

bool Encode_Bmp(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file) {
    return Encode_Into_Memory(Encode, width, height, pixels, c_maxFileSide, file);
}

bool Save_Bmp_File(const char* filename, int width, int height, const unsigned char* pixels) {
    return Save_Through_Sink(c_format, filename, width, height, pixels, c_maxFileSide, Encode);
}
