// TIFF files through libtiff: the first page of every common kind in (gray, palette, RGB,
// CMYK, YCbCr, 1 to 16 bits, strips or tiles, any compression libtiff has, associated or
// unassociated alpha; 12-bit samples, which libtiff's RGBA reading refuses, unpacked here),
// turned upright by its orientation tag, with its profile, XMP and camera fields; out,
// losslessly: the image's own premultiplied bytes as associated alpha (RGB when every pixel is
// opaque), Deflate with the horizontal predictor, and the metadata.
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "formats/CodecGlue.h"
#include "image/ExifBlock.h"
#include "formats/FileMetadata.h"
#include "formats/ImageFormats.h"
#include "formats/Orientation.h"
#include "formats/PixelForms.h"
#include "system/MemoryBudget.h"
#include "system/Parallel.h"
#include "system/Progress.h"

namespace {

const char c_format[] = "TIFF";

// Deflate at the level the PNG writer uses, chosen there for speed at a small cost in size.
const int c_deflateLevel = 2;
// Rows are compressed in strips of about this many bytes.
const size_t c_stripBytes = size_t(1) << 18;
// Rows decoded between two looks at the command's progress, at least: libtiff's RGBA reading
// takes a whole number of strips or tiles at a time, and a strip of more rows than this is
// decoded row by row where its compression allows.
const uint32_t c_bandRows = 64;

// A file image in memory, read from `data` or written to `out`, as libtiff's client I/O.
struct Tiff_Stream {
    const unsigned char* data = nullptr;
    size_t size = 0;
    std::vector<unsigned char>* out = nullptr;
    uint64_t position = 0;
    bool failed = false;
    std::string error;  // libtiff's first error message

    size_t Size() const { return out != nullptr ? out->size() : size; }
    const unsigned char* Bytes() const { return out != nullptr ? out->data() : data; }
};

Tiff_Stream* Stream_Of(thandle_t handle) { return static_cast<Tiff_Stream*>(handle); }

tmsize_t Read_Stream(thandle_t handle, void* buffer, tmsize_t count) {
    Tiff_Stream* stream = Stream_Of(handle);
    if (count < 0 || stream->position >= stream->Size()) return 0;
    const size_t available = size_t(stream->Size() - stream->position);
    const size_t take = std::min(available, size_t(count));
    std::memcpy(buffer, stream->Bytes() + stream->position, take);
    stream->position += take;
    return tmsize_t(take);
}

tmsize_t Write_Stream(thandle_t handle, void* buffer, tmsize_t count) {
    Tiff_Stream* stream = Stream_Of(handle);
    if (stream->out == nullptr || count < 0) return -1;
    const uint64_t end = stream->position + uint64_t(count);
    try {
        if (end > stream->out->size()) {
            if (!Memory_Fits(end - stream->out->size())) throw std::bad_alloc();
            stream->out->resize(size_t(end));
        }
    } catch (const std::bad_alloc&) {
        stream->failed = true;
        return -1;
    }
    std::memcpy(stream->out->data() + stream->position, buffer, size_t(count));
    stream->position = end;
    return count;
}

toff_t Seek_Stream(thandle_t handle, toff_t offset, int whence) {
    Tiff_Stream* stream = Stream_Of(handle);
    const uint64_t base = whence == SEEK_CUR ? stream->position : whence == SEEK_END ? stream->Size() : 0;
    stream->position = base + offset;
    return stream->position;
}

int Close_Stream(thandle_t) { return 0; }
toff_t Stream_Size(thandle_t handle) { return Stream_Of(handle)->Size(); }
int No_Map(thandle_t, void**, toff_t*) { return 0; }
void No_Unmap(thandle_t, void*, toff_t) {}

int Keep_First_Error(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    Tiff_Stream* stream = static_cast<Tiff_Stream*>(user);
    if (stream->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        stream->error = text;
    }
    return 1;  // handled: nothing goes to standard error
}

int Ignore_Warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Tiff_Closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
typedef std::unique_ptr<TIFF, Tiff_Closer> Tiff_File;

// Opens the stream with messages caught and libtiff's own allocations held to what the memory
// allows.
Tiff_File Open_Stream(Tiff_Stream* stream, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return Tiff_File();
    const uint64_t obtainable = Obtainable_Memory() / 2;
    const uint64_t largest = uint64_t(std::numeric_limits<tmsize_t>::max());
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(std::min(obtainable, largest)));
    TIFFOpenOptionsSetErrorHandlerExtR(options, Keep_First_Error, stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Ignore_Warning, stream);
    Tiff_File file(TIFFClientOpenExt("memory", mode, stream, Read_Stream, Write_Stream, Seek_Stream, Close_Stream,
                                     Stream_Size, No_Map, No_Unmap, options));
    TIFFOpenOptionsFree(options);
    return file;
}

struct Rgba_Reader {
    TIFFRGBAImage image;
    bool begun = false;
    ~Rgba_Reader() {
        if (begun) TIFFRGBAImageEnd(&image);
    }
};

// Whether the first page is 8-bit RGB or RGBA (associated or unassociated alpha) in contiguous
// strips, the photo and scan case: its strips are decoded straight into the image, on every
// core, giving the bytes libtiff's RGBA reading gives.
bool Is_Plain_Rgb(TIFF* tiff, const TIFFRGBAImage& image) {
    if (!image.isContig || image.bitspersample != 8 || image.photometric != PHOTOMETRIC_RGB || TIFFIsTiled(tiff))
        return false;
    return (image.samplesperpixel == 3 && image.alpha == 0) ||
           (image.samplesperpixel == 4 && (image.alpha == EXTRASAMPLE_ASSOCALPHA || image.alpha == EXTRASAMPLE_UNASSALPHA));
}

// Whether libtiff decodes the file's strips a row at a time when asked for one (its scanline
// reading), rather than the whole strip at the first row.  A file in one big strip of these is
// read in rows, so that a cancel is seen and the progress counted while it decodes.
bool Decodes_Row_By_Row(TIFF* tiff) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    switch (compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_PACKBITS:
        case COMPRESSION_JPEG:
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
        case COMPRESSION_LZMA:
        case COMPRESSION_ZSTD:
            return true;
        default:
            return false;
    }
}

// Pixels of a strip decoded whole, in one call of its codec: row by row costs more (a call of
// the codec a row; a 4096-wide file in 128-row strips loaded 60 % slower so), and a strip this
// size is decoded within a few hundredths of a second, so a cancel is still seen at once.
const uint64_t c_wholeStripPixels = uint64_t(1) << 20;

// Whether the file's strips are read row by row (see Decodes_Row_By_Row): strips of more rows
// than a band and more pixels than are decoded whole, of a compression libtiff decodes in rows.
bool Strips_Read_By_Rows(TIFF* tiff, uint32_t rows_per_strip, uint32_t width) {
    return rows_per_strip > c_bandRows && uint64_t(rows_per_strip) * width > c_wholeStripPixels &&
           !TIFFIsTiled(tiff) && Decodes_Row_By_Row(tiff);
}

// RGB or RGBA rows of 8-bit samples to the image's four bytes a pixel (alpha 255 for RGB).
void Widen_Rows(const unsigned char* from, size_t pixels, size_t samples, unsigned char* to) {
    if (samples == 4) {
        std::memcpy(to, from, pixels * 4);
        return;
    }
    for (size_t i = 0; i < pixels; ++i, from += 3, to += 4) {
        std::memcpy(to, from, 3);
        to[3] = 255;
    }
}

// Each worker opens the file image again (a libtiff handle is not shared between threads) and
// decodes its run of strips, a tall strip row by row.  False after Fail with libtiff's message
// (the first failing worker's, handed over on this thread) when a strip cannot be read.
bool Read_Plain_Strips(const Tiff_Stream& source, TIFF* tiff, const TIFFRGBAImage& image, unsigned char* pixels) {
    const size_t width = image.width, height = image.height, samples = image.samplesperpixel;
    uint32_t rows_per_strip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    if (rows_per_strip == 0 || rows_per_strip > height) rows_per_strip = uint32_t(height);
    const size_t strips = (height + rows_per_strip - 1) / rows_per_strip;
    if (TIFFNumberOfStrips(tiff) < strips) return Fail("image has fewer strips than rows");
    const size_t row_bytes = width * samples;
    const bool by_rows = Strips_Read_By_Rows(tiff, rows_per_strip, uint32_t(width));
    if (by_rows && TIFFScanlineSize64(tiff) != row_bytes) return Fail("image data cannot be read");
    // JPEG-compressed YCbCr counts as RGB only once libjpeg is asked for RGB, as libtiff's RGBA
    // reading asks on its own handle; each worker's handle must ask too.
    uint16_t photometric = PHOTOMETRIC_RGB, compression = COMPRESSION_NONE;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    const bool jpeg_ycbcr = photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG;
    std::atomic<bool> failed(false);
    std::mutex error_lock;
    std::string error;
    Begin_Pass(height);
    Parallel_For(strips, 1, [&](int, size_t begin, size_t end) {
        Tiff_Stream local;
        local.data = source.data;
        local.size = source.size;
        Tiff_File handle = Open_Stream(&local, "rm");
        if (handle && jpeg_ycbcr && !TIFFSetField(handle.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) handle.reset();
        // A strip read whole, or one row of a strip read by rows.
        std::unique_ptr<unsigned char, decltype(&std::free)> strip(
            static_cast<unsigned char*>(Budget_Malloc(row_bytes * (by_rows ? 1 : rows_per_strip))), std::free);
        Pass_Counter counter(Rows_Per_Progress_Step(int(width)));
        bool going = true;
        size_t index = begin;
        for (; index < end && handle && strip && !failed && going && !Cancel_Requested(); ++index) {
            const size_t first = index * rows_per_strip, rows = std::min<size_t>(rows_per_strip, height - first);
            unsigned char* to = pixels + first * width * 4;
            if (by_rows) {
                size_t row = 0;
                for (; row < rows && going; ++row, to += width * 4) {
                    // RGBA rows go straight into the image.
                    unsigned char* into = samples == 4 ? to : strip.get();
                    if (TIFFReadScanline(handle.get(), into, uint32_t(first + row), 0) != 1) break;
                    if (samples != 4) Widen_Rows(into, width, samples, to);
                    going = counter.Add(1);
                }
                if (row < rows && going) break;
            } else {
                const tmsize_t wanted = tmsize_t(row_bytes * rows);
                if (TIFFReadEncodedStrip(handle.get(), uint32_t(index), strip.get(), wanted) != wanted) break;
                Widen_Rows(strip.get(), rows * width, samples, to);
                counter.Add(rows);
            }
        }
        if (index == end || Cancel_Requested() || failed.exchange(true)) return;
        std::lock_guard<std::mutex> hold(error_lock);
        error = !handle || !strip ? "image too large to load"
                : local.error.empty() ? "image data cannot be read"
                                      : local.error;
    });
    if (Cancel_Requested()) return false;
    return !failed || Fail(error);
}

// A file in tall strips of a compression libtiff decodes in rows, through libtiff's RGBA
// conversion: the rows are decoded a band at a time into a buffer and converted from there,
// where TIFFRGBAImageGet would decode a whole strip in one call.  Only for contiguous samples
// that convert row by row (YCbCr in blocks of rows does not).
bool Converts_Band_By_Band(TIFF* tiff, const TIFFRGBAImage& image, uint32_t rows_per_strip) {
    return image.isContig && image.photometric != PHOTOMETRIC_YCBCR && image.put.contig != nullptr &&
           Strips_Read_By_Rows(tiff, rows_per_strip, image.width);
}

bool Read_Rgba_Rows(TIFF* tiff, TIFFRGBAImage& image, unsigned char* pixels) {
    const uint64_t scanline = TIFFScanlineSize64(tiff);
    if (scanline == 0) return false;
    std::unique_ptr<unsigned char, decltype(&std::free)> band(
        static_cast<unsigned char*>(Budget_Malloc(size_t(scanline) * c_bandRows)), std::free);
    if (!band) return false;
    Begin_Pass(image.height);
    for (uint32_t row = 0; row < image.height; row += c_bandRows) {
        const uint32_t rows = std::min(c_bandRows, image.height - row);
        for (uint32_t i = 0; i < rows; ++i)
            if (TIFFReadScanline(tiff, band.get() + size_t(i) * scanline, row + i, 0) != 1) return false;
        uint32_t* out = reinterpret_cast<uint32_t*>(pixels) + size_t(row) * image.width;
        image.put.contig(&image, out, 0, row, image.width, rows, 0, 0, band.get());
        if (!Count_Done(rows)) return false;
    }
    return true;
}

// The rows of any other kind through libtiff's RGBA reading, in bands of whole strips or tiles
// (or of rows, see Converts_Band_By_Band), counted band by band.  The rows come in the order
// stored.
bool Read_Rgba_Bands(TIFF* tiff, TIFFRGBAImage& image, unsigned char* pixels) {
    uint32_t unit = 0;  // rows of a strip or a tile
    if (TIFFIsTiled(tiff))
        TIFFGetFieldDefaulted(tiff, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &unit);
    if (Converts_Band_By_Band(tiff, image, unit)) return Read_Rgba_Rows(tiff, image, pixels);
    // A strip or tile decoded in part for one band would be decoded again for the next: a
    // band is whole ones, and a file in one big strip of any other kind is read in one band.
    uint32_t band = unit == 0 || unit >= image.height ? image.height : std::max(unit, c_bandRows);
    band = band % std::max(unit, 1u) == 0 ? band : (band / unit + 1) * unit;
    Begin_Pass(image.height);
    for (uint32_t row = 0; row < image.height; row += band) {
        const uint32_t rows = std::min(band, image.height - row);
        image.row_offset = int(row);
        image.col_offset = 0;
        uint32_t* out = reinterpret_cast<uint32_t*>(pixels) + size_t(row) * image.width;
        if (!TIFFRGBAImageGet(&image, out, image.width, rows)) return false;
        if (!Count_Done(rows)) return false;
    }
    return true;
}

// Decoded rows, in the order stored, made the image's: straight alpha premultiplied (or
// associated alpha clamped to the colour's bound), then turned upright.  Null after Fail.
unsigned char* Finish_Decoded_Rows(unsigned char* pixels, int stored_width, int stored_height, bool straight,
                                   bool associated, int orientation, int* width, int* height) {
    int w = stored_width, h = stored_height;
    if (straight)
        Premultiply_Image(pixels, w, h);
    else if (associated)
        Clamp_Image_To_Alpha(pixels, w, h);
    if (Cancel_Requested() || !Orient_Upright(&pixels, &w, &h, orientation)) {
        std::free(pixels);
        return Fail("image too large to load");
    }
    *width = w;
    *height = h;
    return pixels;
}

// ---- 12-bit samples, which libtiff's RGBA reading refuses ----

// A 12-bit sample to 8 bits, the nearest value: v x 255 / 4095 rounded (there are no ties), as
// libtiff's RGBA reading rounds 16-bit colour and the Netpbm reader scales its samples; an 8-bit
// picture stored at 12 bits so comes back exactly.
inline unsigned char Eight_Of_Twelve(unsigned value) { return static_cast<unsigned char>((value * 255 + 2047) / 4095); }

// The 12-bit samples of one stored row, packed two to three bytes, high bits first, to 8 bits.
void Unpack_Twelve_Bit_Row(const unsigned char* from, size_t samples, unsigned char* to) {
    for (size_t i = 0; i < samples; ++i) {
        const unsigned char* at = from + i / 2 * 3;
        const unsigned value = i % 2 == 0 ? unsigned(at[0]) << 4 | at[1] >> 4 : unsigned(at[1] & 15) << 8 | at[2];
        to[i] = Eight_Of_Twelve(value);
    }
}

// Gray (black or white as zero), gray and alpha, RGB or RGBA pixels of 8-bit samples to the
// image's four bytes, straight or associated as stored.
void Twelve_Bit_Pixels_To_Rgba(const unsigned char* samples, size_t pixels, unsigned per_pixel, bool gray,
                               bool white_is_zero, bool alpha, unsigned char* to) {
    for (size_t i = 0; i < pixels; ++i, samples += per_pixel, to += 4) {
        if (gray) {
            const unsigned char level = white_is_zero ? static_cast<unsigned char>(255 - samples[0]) : samples[0];
            to[0] = to[1] = to[2] = level;
        } else {
            std::memcpy(to, samples, 3);
        }
        to[3] = alpha ? samples[gray ? 1 : 3] : 255;
    }
}

// A first page of 12-bit samples: gray (either photometric), gray and alpha, RGB or RGBA, in
// contiguous strips or tiles of any compression libtiff decodes.  Each strip or tile is decoded
// whole and its rows unpacked into the image, then alpha is premultiplied (or clamped, when
// associated) and the picture turned upright, as for the other kinds.
unsigned char* Decode_Twelve_Bits(Tiff_Stream* stream, TIFF* tiff, int* width, int* height, uint64_t max_pixels) {
    uint32_t w = 0, h = 0;
    uint16_t per_pixel = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG, orientation = 1;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &per_pixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) return Fail("missing needed PhotometricInterpretation tag");
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    const bool gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const unsigned colour_samples = gray ? 1 : 3;
    if ((!gray && photometric != PHOTOMETRIC_RGB) || per_pixel < colour_samples)
        return Fail("12-bit samples are read as gray or RGB only");
    if (planar != PLANARCONFIG_CONTIG && per_pixel > 1) return Fail("12-bit samples in separate planes are not read");
    const uint16_t alpha_kind = per_pixel > colour_samples && extra_count > 0 && extra != nullptr ? extra[0] : 0;
    const bool alpha = alpha_kind == EXTRASAMPLE_ASSOCALPHA || alpha_kind == EXTRASAMPLE_UNASSALPHA;
    if (orientation < 1 || orientation > 8) orientation = 1;
    const uint64_t count = uint64_t(w) * h;
    const char* refusal = Size_Refusal(w, h, max_pixels, count * (orientation > 1 ? 8 : 4));
    if (refusal != nullptr) return Fail(refusal);
    // Strips are blocks as wide as the picture.
    const bool tiled = TIFFIsTiled(tiff) != 0;
    uint32_t block_width = w, block_height = h;
    if (tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &block_width);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &block_height);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &block_height);
        if (block_height == 0 || block_height > h) block_height = h;
    }
    if (block_width == 0 || block_height == 0) return Fail("image has tiles of no size");
    const size_t row_samples = size_t(block_width) * per_pixel, row_bytes = (row_samples * 12 + 7) / 8;
    const uint64_t block_bytes = uint64_t(row_bytes) * block_height;
    if (uint64_t(tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff)) < (tiled ? block_bytes : row_bytes))
        return Fail("image data cannot be read");
    unsigned char* pixels = Budget_Malloc_Pixels(size_t(count) * 4);
    std::unique_ptr<unsigned char, decltype(&std::free)> block(
        static_cast<unsigned char*>(Budget_Malloc(size_t(block_bytes) + row_samples)), std::free);
    if (pixels == nullptr || !block) {
        std::free(pixels);
        return Fail("image too large to load");
    }
    unsigned char* eight = block.get() + block_bytes;  // one row's samples at 8 bits
    Plan_Decoding_Passes(1 + (alpha ? 1 : 0) + Orientation_Passes(orientation));
    Begin_Pass(h);
    for (uint32_t top = 0; top < h; top += block_height) {
        const uint32_t rows = std::min(block_height, h - top);
        for (uint32_t left = 0; left < w; left += block_width) {
            const uint32_t index = tiled ? TIFFComputeTile(tiff, left, top, 0, 0) : TIFFComputeStrip(tiff, top, 0);
            // A strip holds only the rows left; a tile is always whole.
            const tmsize_t wanted = tmsize_t(row_bytes * (tiled ? block_height : rows));
            const tmsize_t got = tiled ? TIFFReadEncodedTile(tiff, index, block.get(), wanted)
                                       : TIFFReadEncodedStrip(tiff, index, block.get(), wanted);
            if (got != wanted) {
                std::free(pixels);
                return Fail(stream->error.empty() ? "image data cannot be read" : stream->error);
            }
            const uint32_t columns = std::min(block_width, w - left);
            for (uint32_t row = 0; row < rows; ++row) {
                Unpack_Twelve_Bit_Row(block.get() + size_t(row) * row_bytes, size_t(columns) * per_pixel, eight);
                unsigned char* to = pixels + ((size_t(top) + row) * w + left) * 4;
                Twelve_Bit_Pixels_To_Rgba(eight, columns, per_pixel, gray, photometric == PHOTOMETRIC_MINISWHITE, alpha, to);
            }
        }
        if (!Count_Done(rows)) {
            std::free(pixels);
            return nullptr;
        }
    }
    return Finish_Decoded_Rows(pixels, int(w), int(h), alpha_kind == EXTRASAMPLE_UNASSALPHA,
                               alpha_kind == EXTRASAMPLE_ASSOCALPHA, orientation, width, height);
}

// ---- Metadata: the colour profile, XMP and the camera's fields ----

// The profile and XMP packet from their tags, and the camera's fields (the first directory's
// descriptive tags and the EXIF, GPS and interoperability directories) as an EXIF block.
void Keep_Tiff_Metadata(TIFF* tiff, const Tiff_Stream& stream) {
    Forget_Found_Metadata();
    uint32_t size = 0;
    void* bytes = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &bytes) && bytes != nullptr)
        Set_Found_Icc(static_cast<const unsigned char*>(bytes), size);
    size = 0;
    bytes = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &size, &bytes) && bytes != nullptr)
        Set_Found_Xmp(static_cast<const unsigned char*>(bytes), size);
    const std::vector<unsigned char> exif = Exif_Block_Of_Tiff_File(stream.data, stream.size);
    Set_Found_Exif(exif.data(), exif.size());
}

// The profile and XMP packet as tags, the camera's descriptive fields (make, model, date and
// the like) as the file's own tags, where TIFF readers look for them, and tags to point at the
// EXIF and GPS directories that Append_Exif_Directories adds once libtiff has written the file.
bool Set_Tiff_Metadata(TIFF* out) {
    const Metadata_For_Encoder metadata = Metadata_To_Write();
    bool ok = true;
    if (!metadata.icc.empty())
        ok = TIFFSetField(out, TIFFTAG_ICCPROFILE, uint32_t(metadata.icc.size()), metadata.icc.data());
    if (ok && !metadata.xmp.empty())
        ok = TIFFSetField(out, TIFFTAG_XMLPACKET, uint32_t(metadata.xmp.size()), metadata.xmp.data());
    if (!metadata.exif.empty()) {
        for (const auto& field : Exif_Camera_Text_Fields(metadata.exif))
            ok = ok && TIFFSetField(out, field.first, field.second.c_str());
        const std::pair<bool, bool> directories = Exif_Block_Directories(metadata.exif);
        if (directories.first) ok = ok && TIFFSetField(out, TIFFTAG_EXIFIFD, uint64_t(0));
        if (directories.second) ok = ok && TIFFSetField(out, TIFFTAG_GPSIFD, uint64_t(0));
    }
    return ok;
}

unsigned char* Decode(Tiff_Stream* stream, int* width, int* height, uint64_t max_pixels) {
    Tiff_File file = Open_Stream(stream, "rm");
    if (!file) return Fail(stream->error.empty() ? "not a TIFF file" : stream->error);
    Keep_Tiff_Metadata(file.get(), *stream);
    uint16_t bits = 0;
    TIFFGetFieldDefaulted(file.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    if (bits == 12) return Decode_Twelve_Bits(stream, file.get(), width, height, max_pixels);
    char message[1024] = "";
    if (!TIFFRGBAImageOK(file.get(), message)) return Fail(message);
    Rgba_Reader reader;
    reader.begun = TIFFRGBAImageBegin(&reader.image, file.get(), 1, message) != 0;
    if (!reader.begun) return Fail(message[0] != '\0' ? message : stream->error.c_str());
    TIFFRGBAImage& image = reader.image;
    const uint64_t count = uint64_t(image.width) * image.height;
    const int orientation = image.orientation;
    const char* refusal = Size_Refusal(image.width, image.height, max_pixels, count * (orientation > 1 ? 8 : 4));
    if (refusal != nullptr) return Fail(refusal);
    unsigned char* pixels = Budget_Malloc_Pixels(size_t(count) * 4);
    if (pixels == nullptr) return Fail("image too large to load");
    const bool plain = Is_Plain_Rgb(file.get(), image);
    // Unassociated alpha is premultiplied here, by the rule every other reader follows; libtiff's
    // RGBA reading is made to pass the straight colour through where it has a table for it.
    const bool straight = image.alpha == EXTRASAMPLE_UNASSALPHA && (plain || image.UaToAa != nullptr);
    const bool associated = image.alpha == EXTRASAMPLE_ASSOCALPHA;
    // Decoding, premultiplying or clamping, turning upright.
    Plan_Decoding_Passes(1 + (straight || associated ? 1 : 0) + Orientation_Passes(orientation));
    if (plain) {
        if (!Read_Plain_Strips(*stream, file.get(), image, pixels)) {
            std::free(pixels);
            return nullptr;
        }
    } else {
        // Rows come in the order stored; Orient_Upright turns them, which libtiff does not for
        // the orientations that swap the sides.
        image.req_orientation = image.orientation;
        if (straight)
            for (unsigned alpha = 0; alpha < 256; ++alpha)
                for (unsigned value = 0; value < 256; ++value) image.UaToAa[alpha * 256 + value] = uint8_t(value);
        if (!Read_Rgba_Bands(file.get(), image, pixels)) {
            std::free(pixels);
            return Fail(stream->error.empty() ? "image data cannot be read" : stream->error);
        }
    }
    return Finish_Decoded_Rows(pixels, int(image.width), int(image.height), straight, associated, orientation, width,
                               height);
}

bool Encode(int width, int height, const unsigned char* pixels, Byte_Sink* sink) {
    const size_t count = size_t(width) * size_t(height);
    const bool opaque = All_Opaque(pixels, count);
    const int channels = opaque ? 3 : 4;
    const size_t row_bytes = size_t(width) * channels;
    const uint32_t rows_per_strip = uint32_t(std::max<size_t>(1, std::min<size_t>(height, c_stripBytes / row_bytes)));
    std::vector<unsigned char> file;
    Tiff_Stream stream;
    stream.out = &file;
    std::unique_ptr<unsigned char[]> strip(new (std::nothrow) unsigned char[row_bytes * rows_per_strip]);
    if (!strip) return Fail("not enough memory");
    bool written = false;
    // The file in the EXIF block's byte order, so that its directories go in as they are.
    const std::vector<unsigned char>& exif = Metadata_To_Write().exif;
    const bool exif_big_endian = exif.size() >= 2 && exif[0] == 'M';
    {
        Tiff_File tiff = Open_Stream(&stream, exif.empty() ? "w" : exif_big_endian ? "wb" : "wl");
        if (!tiff) return Fail(stream.error.empty() ? "encoder cannot be set up" : stream.error);
        TIFF* out = tiff.get();
        const uint16_t associated[1] = {EXTRASAMPLE_ASSOCALPHA};
        bool ok = TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(width)) && TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
                  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, channels) &&
                  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
                  TIFFSetField(out, TIFFTAG_ZIPQUALITY, c_deflateLevel) &&
                  TIFFSetField(out, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
                  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
        if (ok && !opaque) ok = TIFFSetField(out, TIFFTAG_EXTRASAMPLES, 1, associated);
        ok = ok && Set_Tiff_Metadata(out);
        // Compressing the strips into memory, then handing the file on.
        Plan_Passes(2);
        Begin_Pass(uint64_t(height));
        // The predictor works in the buffer it is given: the rows go through a copy.
        for (uint32_t first = 0, index = 0; ok && first < uint32_t(height); first += rows_per_strip, ++index) {
            const uint32_t rows = std::min<uint32_t>(rows_per_strip, uint32_t(height) - first);
            const unsigned char* from = pixels + size_t(first) * size_t(width) * 4;
            if (opaque) {
                unsigned char* to = strip.get();
                for (size_t i = 0; i < size_t(rows) * size_t(width); ++i, from += 4, to += 3) std::memcpy(to, from, 3);
            } else {
                std::memcpy(strip.get(), from, size_t(rows) * row_bytes);
            }
            ok = TIFFWriteEncodedStrip(out, index, strip.get(), tmsize_t(size_t(rows) * row_bytes)) >= 0 &&
                 Count_Done(rows);
        }
        written = ok && TIFFWriteDirectory(out);
    }
    if (stream.failed) return Fail("not enough memory");
    if (!written) return Fail(stream.error.empty() ? "encoder failed" : stream.error);
    if (Exif_Block_Directories(exif) != std::make_pair(false, false) && !Append_Exif_Directories(&file, exif))
        return Fail("the EXIF directories cannot be written");
    return Put_Counted(sink, file.data(), file.size());
}

}  // namespace

// The decoder, failing through Fail; Decode_Tiff reports.
static unsigned char* Decode_Bytes(const unsigned char* data, size_t size, int* width, int* height,
                                   uint64_t max_pixels) {
    Tiff_Stream stream;
    stream.data = data;
    stream.size = size;
    return Decode(&stream, width, height, max_pixels);
}

unsigned char* Decode_Tiff(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    return Load_Reported(c_format, [&]() { return Decode_Bytes(data, size, width, height, max_pixels); });
}

unsigned char* Load_Tiff_File(const char* filename, int* width, int* height) {
    return Load_Through_Memory(c_format, filename, Decode_Bytes, width, height);
}

bool Encode_Tiff(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file) {
    return Encode_Into_Memory(Encode, width, height, pixels, c_maxFileSide, file);
}

bool Save_Tiff_File(const char* filename, int width, int height, const unsigned char* pixels) {
    return Save_Through_Sink(c_format, filename, width, height, pixels, c_maxFileSide, Encode);
}
