// PNG files through libspng: every colour type, depth and interlacing in; out, the smallest
// colour type that holds the image without loss (gray, palette, gray+alpha, RGB or RGBA).
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "system/HugePages.h"
#include "formats/CodecGlue.h"
#include "formats/FileMetadata.h"
#include "formats/ImageFormats.h"
#include "formats/PixelForms.h"
#include "system/MemoryBudget.h"
#include "formats/SafeOutput.h"
#include "system/Messages.h"
#include "system/Progress.h"

namespace {

// Ancillary chunks are not used, but libspng keeps them while it reads: bound what a hostile
// file can make it hold.
const size_t c_chunkBytesLimit = size_t(16) << 20;
const size_t c_chunkCacheLimit = size_t(64) << 20;

// Compression, chosen by measurement (docs/performance.md, "PNG compression level"): 8-bit rows with the "up" filter at
// zlib level 2; indexed and sub-byte rows unfiltered at level 6, where they are small anyway.
const int c_directLevel = 2;
const int c_directFilters = SPNG_FILTER_CHOICE_UP;
const int c_packedLevel = 6;
const int c_packedFilters = SPNG_FILTER_CHOICE_NONE;

const char* const c_format = "PNG";

struct Context_Deleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
typedef std::unique_ptr<spng_ctx, Context_Deleter> Context;

// A 16-bit sample to the nearest 8-bit one: round(v * 255 / 65535), which is (v + 128) / 257
// (never a tie, as 257 is odd).
inline unsigned char Nearest_Byte(uint16_t value) { return static_cast<unsigned char>((value + 128u) / 257u); }

// Rows of an 8-bit (or smaller) image one at a time, each premultiplied while it is in the
// cache.  0 or libspng's error code.
int Decode_Rows(spng_ctx* context, unsigned char* pixels, int width, int height) {
    int error = spng_decode_image(context, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    const size_t row_bytes = size_t(width) * 4;
    Begin_Pass(static_cast<uint64_t>(height));
    for (int y = 0; y < height && error == 0; ++y) {
        unsigned char* row = pixels + row_bytes * size_t(y);
        error = spng_decode_row(context, row, row_bytes);
        if (error == SPNG_EOI && y == height - 1) error = 0;  // the last row
        if (error == 0) Premultiply_Pixels(row, size_t(width));
        if (error == 0 && !Count_Done(1)) error = SPNG_EINTERNAL;
    }
    return error;
}

// A whole image at once (interlaced files, and 16-bit ones, decoded at 8 bytes a pixel and
// rounded).  0 or libspng's error code.
int Decode_Whole(spng_ctx* context, unsigned char* pixels, int width, int height, bool sixteen_bits) {
    const size_t count = size_t(width) * size_t(height);
    int error = 0;
    // libspng decodes the whole image in one call: counted as two passes, that call and the
    // premultiplying.
    Plan_Passes(2);
    Begin_Pass(1);
    if (sixteen_bits) {
        uint16_t* wide = static_cast<uint16_t*>(std::malloc(count * 8));
        error = wide == nullptr ? SPNG_EMEM
                                : spng_decode_image(context, wide, count * 8, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS);
        if (error == 0)
            for (size_t i = 0; i < count * 4; ++i) pixels[i] = Nearest_Byte(wide[i]);
        std::free(wide);
    } else {
        error = spng_decode_image(context, pixels, count * 4, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    }
    Count_Done(1);
    if (error == 0) Premultiply_Image(pixels, width, height);
    return error == 0 && Cancel_Requested() ? SPNG_EINTERNAL : error;
}

// A transparent gray level or colour beyond the image's depth (255 in a 1-bit file, say) is
// taken by its low bits, as libpng and the other common readers take it; compared whole it
// would match no pixel and the transparency would be lost.
void Mask_Transparent_Key(spng_ctx* context, const struct spng_ihdr& header) {
    if (header.bit_depth == 16) return;
    if (header.color_type != SPNG_COLOR_TYPE_GRAYSCALE && header.color_type != SPNG_COLOR_TYPE_TRUECOLOR) return;
    struct spng_trns key;
    if (spng_get_trns(context, &key) != 0) return;
    const uint16_t mask = static_cast<uint16_t>((1u << header.bit_depth) - 1);
    uint16_t* const samples[4] = {&key.gray, &key.red, &key.green, &key.blue};
    bool wide = false;
    for (uint16_t* sample : samples) {
        wide = wide || (*sample & ~mask) != 0;
        *sample &= mask;
    }
    if (wide) spng_set_trns(context, &key);
}

// ---- Metadata: eXIf, iCCP and the XMP packet's iTXt chunk ----

// Records them for the image; called once every chunk has been read.
void Keep_Png_Metadata(spng_ctx* context) {
    Forget_Found_Metadata();
    struct spng_exif exif = {};
    if (spng_get_exif(context, &exif) == 0) Set_Found_Exif(reinterpret_cast<const unsigned char*>(exif.data), exif.length);
    struct spng_iccp iccp = {};
    if (spng_get_iccp(context, &iccp) == 0)
        Set_Found_Icc(reinterpret_cast<const unsigned char*>(iccp.profile), iccp.profile_len);
    uint32_t count = 0;
    if (spng_get_text(context, nullptr, &count) != 0 || count == 0) return;
    std::vector<struct spng_text> texts(count);
    if (spng_get_text(context, texts.data(), &count) != 0) return;
    for (const struct spng_text& text : texts)
        if (text.type == SPNG_ITXT && std::strcmp(text.keyword, c_xmpPngKeyword) == 0) {
            // libspng's length of an iTXt text counts some of the chunk's header bytes too; the
            // text itself ends at its zero byte (an XMP packet holds none).
            Set_Found_Xmp(reinterpret_cast<const unsigned char*>(text.text), strnlen(text.text, text.length));
            return;
        }
}

// Hands the image's metadata to the encoder, which keeps pointers to it until the file is
// written: `xmp_text` holds the packet with the zero byte libspng looks for at its end.  A piece
// libspng refuses (an EXIF block that does not start as TIFF does, say) is left out with a
// warning, the picture still written.
int Set_Png_Metadata(spng_ctx* png, std::string& xmp_text) {
    const Metadata_For_Encoder metadata = Metadata_To_Write();
    const char* refused = nullptr;
    if (!metadata.icc.empty()) {
        struct spng_iccp iccp = {};
        std::strcpy(iccp.profile_name, "ICC profile");
        iccp.profile_len = metadata.icc.size();
        iccp.profile = const_cast<char*>(reinterpret_cast<const char*>(metadata.icc.data()));
        if (spng_set_iccp(png, &iccp) != 0) refused = "colour profile";
    }
    if (!metadata.exif.empty()) {
        struct spng_exif exif = {};
        exif.length = metadata.exif.size();
        exif.data = const_cast<char*>(reinterpret_cast<const char*>(metadata.exif.data()));
        if (spng_set_exif(png, &exif) != 0) refused = "EXIF block";
    }
    if (!metadata.xmp.empty()) {
        xmp_text.assign(metadata.xmp.begin(), metadata.xmp.end());
        struct spng_text text = {};
        std::strcpy(text.keyword, c_xmpPngKeyword);
        text.type = SPNG_ITXT;
        text.length = xmp_text.size();
        text.text = &xmp_text[0];
        static char empty[1] = "";
        text.language_tag = empty;
        text.translated_keyword = empty;
        if (spng_set_text(png, &text, 1) != 0) refused = "XMP packet";
    }
    if (refused != nullptr)
        Report(Message_Kind::Warning, std::string("PNG Warning: the ") + refused + " cannot be written and is left out");
    return 0;
}

unsigned char* Decode(spng_ctx* context, int* width, int* height, uint64_t max_pixels) {
    // A bad checksum in a chunk the image needs is an error; other chunks are dropped.
    spng_set_crc_action(context, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_chunk_limits(context, c_chunkBytesLimit, c_chunkCacheLimit);
    struct spng_ihdr header;
    int error = spng_get_ihdr(context, &header);
    if (error != 0) return Fail(spng_strerror(error));
    if (header.width > unsigned(c_maxFileSide) || header.height > unsigned(c_maxFileSide))
        return Fail("image wider or taller than 65535 pixels");
    Mask_Transparent_Key(context, header);
    const uint64_t count = uint64_t(header.width) * header.height;
    const bool sixteen_bits = header.bit_depth == 16;
    // Sixteen-bit images are decoded whole at 8 bytes a pixel, then rounded.
    const uint64_t working_bytes = count * 4 + (sixteen_bits ? count * 8 : 0);
    if (count > max_pixels || !Memory_Fits(working_bytes)) return Fail("image too large to load");
    unsigned char* pixels = Malloc_Huge(count * 4);
    if (pixels == nullptr) return Fail("image too large to load");
    const int w = int(header.width), h = int(header.height);
    error = header.interlace_method == SPNG_INTERLACE_NONE && !sixteen_bits ? Decode_Rows(context, pixels, w, h)
                                                                            : Decode_Whole(context, pixels, w, h, sixteen_bits);
    // The rest of the file up to its end chunk is read too: the last image data chunk's
    // checksum is only checked there.
    if (error == 0) error = spng_decode_chunks(context);
    if (error != 0) {
        std::free(pixels);
        return Fail(error == SPNG_EMEM ? "image too large to load" : spng_strerror(error));
    }
    Keep_Png_Metadata(context);
    *width = int(header.width);
    *height = int(header.height);
    return pixels;
}

// What the image holds, found in one pass: whether every pixel is opaque and gray, how few
// bits its gray levels need, and its colours while there are at most 256.
struct Png_Plan {
    bool opaque = true;
    bool gray = true;
    int gray_bits = 1;  // 1, 2, 4 or 8: gray levels are multiples of 255 / (2^bits - 1)
    bool few_colours = true;
    Colour_Index palette;
    uint8_t colour_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    uint8_t bit_depth = 8;
};

int Bits_For_Gray_Level(unsigned level) {
    if (level % 255 == 0) return 1;
    if (level % 85 == 0) return 2;
    if (level % 17 == 0) return 4;
    return 8;
}

int Bits_For_Palette(int colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

void Make_Plan(int width, int height, const unsigned char* pixels, Png_Plan* plan) {
    // Looking through the colours, then writing the rows.
    Plan_Passes(2);
    Begin_Pass(uint64_t(height));
    For_Each_Colour_Change(width, height, pixels, true, [&](const unsigned char* pixel, uint32_t colour) {
        if (pixel[3] != 255) plan->opaque = false;
        const unsigned red = colour & 255, green = (colour >> 8) & 255, blue = (colour >> 16) & 255;
        if (plan->gray) {
            if (red != green || red != blue) {
                plan->gray = false;
            } else {
                const int bits = Bits_For_Gray_Level(red);
                if (bits > plan->gray_bits) plan->gray_bits = bits;
            }
        }
        if (plan->few_colours && plan->palette.Find_Or_Add(colour) < 0) plan->few_colours = false;
        return plan->gray || plan->few_colours || plan->opaque;
    });
    if (plan->opaque && plan->gray) {
        plan->colour_type = SPNG_COLOR_TYPE_GRAYSCALE;
        plan->bit_depth = static_cast<uint8_t>(plan->gray_bits);
    } else if (plan->few_colours) {
        plan->colour_type = SPNG_COLOR_TYPE_INDEXED;
        plan->bit_depth = static_cast<uint8_t>(Bits_For_Palette(plan->palette.Count()));
    } else if (plan->gray) {
        plan->colour_type = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    } else {
        plan->colour_type = plan->opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    }
}

size_t Row_Bytes(const Png_Plan& plan, int width) {
    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    return (size_t(width) * channels[plan.colour_type] * plan.bit_depth + 7) / 8;
}

// One image row in the file's form: samples of bit_depth bits, packed first pixel highest.
void Convert_Row(const Png_Plan& plan, Colour_Index& palette, const unsigned char* pixel, int width,
                 unsigned char* out) {
    const unsigned char* straight = Lossless_Straight_Table();
    switch (plan.colour_type) {
        case SPNG_COLOR_TYPE_TRUECOLOR:
            for (int x = 0; x < width; ++x, pixel += 4, out += 3) std::memcpy(out, pixel, 3);
            return;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
            for (int x = 0; x < width; ++x, pixel += 4, out += 4) {
                const uint32_t colour = Straight_Pixel(pixel, straight);
                for (int c = 0; c < 4; ++c) out[c] = static_cast<unsigned char>(colour >> (8 * c));
            }
            return;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
            for (int x = 0; x < width; ++x, pixel += 4, out += 2) {
                out[0] = static_cast<unsigned char>(Straight_Pixel(pixel, straight));
                out[1] = pixel[3];
            }
            return;
        default:
            break;
    }
    // Gray levels or palette indices, possibly several to a byte.
    const int bits = plan.bit_depth;
    const unsigned step = 255u / ((1u << bits) - 1u);
    const bool gray = plan.colour_type == SPNG_COLOR_TYPE_GRAYSCALE;
    if (bits == 8 && gray) {
        for (int x = 0; x < width; ++x, pixel += 4) *out++ = pixel[0];
        return;
    }
    unsigned accumulated = 0;
    int filled = 0;
    for (int x = 0; x < width; ++x, pixel += 4) {
        const unsigned sample = gray ? pixel[0] / step
                                     : unsigned(palette.Find_Or_Add(Straight_Pixel(pixel, straight)));
        accumulated = (accumulated << bits) | sample;
        filled += bits;
        if (filled == 8) {
            *out++ = static_cast<unsigned char>(accumulated);
            accumulated = 0;
            filled = 0;
        }
    }
    if (filled > 0) *out = static_cast<unsigned char>(accumulated << (8 - filled));
}

int Write_To_Sink(spng_ctx*, void* user, void* bytes, size_t length) {
    return static_cast<Byte_Sink*>(user)->Put(bytes, length) ? 0 : SPNG_IO_ERROR;
}

// Writes the whole file; 0 or libspng's error code.
int Encode_Rows(const Png_Plan& plan, int width, int height, const unsigned char* pixels,
                unsigned char* row, Byte_Sink* sink) {
    Context context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) return SPNG_EMEM;
    spng_ctx* png = context.get();
    int error = spng_set_png_stream(png, Write_To_Sink, sink);
    struct spng_ihdr header = {};
    header.width = uint32_t(width);
    header.height = uint32_t(height);
    header.bit_depth = plan.bit_depth;
    header.color_type = plan.colour_type;
    if (error == 0) error = spng_set_ihdr(png, &header);
    std::string xmp_text;
    if (error == 0) error = Set_Png_Metadata(png, xmp_text);
    if (error == 0 && plan.colour_type == SPNG_COLOR_TYPE_INDEXED) {
        struct spng_plte palette = {};
        struct spng_trns transparency = {};
        palette.n_entries = uint32_t(plan.palette.Count());
        for (int i = 0; i < plan.palette.Count(); ++i) {
            const uint32_t colour = plan.palette.Colour(i);
            palette.entries[i].red = colour & 255;
            palette.entries[i].green = (colour >> 8) & 255;
            palette.entries[i].blue = (colour >> 16) & 255;
            transparency.type3_alpha[i] = colour >> 24;
            if ((colour >> 24) != 255) transparency.n_type3_entries = uint32_t(i + 1);
        }
        error = spng_set_plte(png, &palette);
        if (error == 0 && transparency.n_type3_entries > 0) error = spng_set_trns(png, &transparency);
    }
    const bool packed = plan.bit_depth < 8 || plan.colour_type == SPNG_COLOR_TYPE_INDEXED;
    if (error == 0) error = spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, packed ? c_packedLevel : c_directLevel);
    if (error == 0) error = spng_set_option(png, SPNG_FILTER_CHOICE, packed ? c_packedFilters : c_directFilters);
    if (error == 0)
        error = spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    // The palette's lookups work on a copy: the plan stays as it was for the caller.
    Colour_Index palette = plan.palette;
    const size_t row_bytes = Row_Bytes(plan, width);
    Begin_Pass(static_cast<uint64_t>(height));
    for (int y = 0; y < height && error == 0; ++y) {
        Convert_Row(plan, palette, pixels + size_t(y) * size_t(width) * 4, width, row);
        error = spng_encode_row(png, row, row_bytes);
        if (error == SPNG_EOI && y == height - 1) error = 0;
        if (error == 0 && !Count_Done(1)) error = SPNG_EINTERNAL;
    }
    return error;
}

// Everything a write needs before the file is touched: the plan and a row buffer.
struct Png_Job {
    std::unique_ptr<Png_Plan> plan;
    std::unique_ptr<unsigned char[]> row;
};

bool Prepare(int width, int height, const unsigned char* pixels, Png_Job* job) {
    job->plan.reset(new (std::nothrow) Png_Plan());
    if (!job->plan) return Fail("not enough memory");
    Make_Plan(width, height, pixels, job->plan.get());
    if (Cancel_Requested()) return false;  // the plan is unfinished
    job->row.reset(new (std::nothrow) unsigned char[Row_Bytes(*job->plan, width) + 1]);
    return job->row != nullptr || Fail("not enough memory");
}

// The file through the sink once the job is prepared.
bool Encode_Job(const Png_Job& job, int width, int height, const unsigned char* pixels, Byte_Sink* sink) {
    const int error = Encode_Rows(*job.plan, width, height, pixels, job.row.get(), sink);
    return error == 0 || Fail(error == SPNG_EMEM ? "not enough memory" : spng_strerror(error));
}

unsigned char* Decode_Buffer(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    Context context(spng_ctx_new(0));
    if (!context) return Fail("image too large to load");
    const int error = spng_set_png_buffer(context.get(), data, size);
    if (error != 0) return Fail(spng_strerror(error));
    return Decode(context.get(), width, height, max_pixels);
}

// Streamed from the file rather than read whole first: libspng reads it as it decodes.
unsigned char* Decode_File(const char* filename, int* width, int* height) {
    const Stdio_File file = Open_Picture_File(filename);
    if (!file) return nullptr;
    Context context(spng_ctx_new(0));
    if (!context) return Fail("image too large to load");
    const int error = spng_set_png_file(context.get(), file.get());
    if (error != 0) return Fail(spng_strerror(error));
    return Decode(context.get(), width, height, c_maxLoadPixels);
}

// Saves and encodes with one job, prepared before the file is touched.
struct Png_Save {
    Png_Job job;
    int width, height;
    const unsigned char* pixels;
    Save_Preparation Preparation() {
        return [this]() { return Prepare(width, height, pixels, &job); };
    }
    Sink_Encoder Encoder() {
        return [this](int w, int h, const unsigned char* p, Byte_Sink* sink) { return Encode_Job(job, w, h, p, sink); };
    }
};

}  // namespace

unsigned char* Decode_Png(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    return Load_Reported(c_format, [&]() { return Decode_Buffer(data, size, width, height, max_pixels); });
}

unsigned char* Load_Png_File(const char* filename, int* width, int* height) {
    return Load_Reported(c_format, [&]() { return Decode_File(filename, width, height); });
}

bool Encode_Png(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file) {
    Png_Save save{Png_Job(), width, height, pixels};
    return Encode_Into_Memory(save.Encoder(), width, height, pixels, c_maxFileSide, file, save.Preparation());
}

bool Save_Png_File(const char* filename, int width, int height, const unsigned char* pixels) {
    Png_Save save{Png_Job(), width, height, pixels};
    return Save_Through_Sink(c_format, filename, width, height, pixels, c_maxFileSide, save.Encoder(),
                             save.Preparation());
}
