// GIF files through giflib: in, the first frame with its transparency, placed on the file's
// canvas (transparent where the frame does not reach, or where damaged data stops it); out, one
// frame in the picture's own colours when it has at most 256, otherwise in the median-cut
// palette of quant-med, and a line that says so.  GIF has no partial transparency: pixels less
// than half covered are written transparent, the others opaque.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "formats/CodecGlue.h"
#include "formats/ImageFormats.h"
#include "formats/PixelForms.h"
#include "image/TargaImage.h"
#include "system/MemoryBudget.h"
#include "system/Messages.h"
#include "system/Parallel.h"
#include "system/Progress.h"

namespace {

const char c_format[] = "GIF";

// The palette key of every transparent pixel; opaque keys carry alpha 255.
const uint32_t c_transparentKey = 0;

// The file's bytes, then one zero byte: a file cut off right after its last data block (its
// block terminator and trailer missing, as some writers leave it) then ends its frame as a whole
// file does, where giflib would fail the frame's last row.  A data block cut off by the end of
// the file is given with the length of the bytes there are (see Mend_Cut_Block).
struct Gif_Input {
    const unsigned char* data;
    size_t size;
    size_t position;
    size_t mended_at;  // a block length given as `mended_length`; past the end for none
    unsigned char mended_length;
};

int Read_Input(GifFileType* gif, GifByteType* bytes, int count) {
    Gif_Input* input = static_cast<Gif_Input*>(gif->UserData);
    const size_t wanted = count <= 0 ? 0 : size_t(count);
    const size_t take = std::min(wanted, input->size - std::min(input->position, input->size));
    if (take > 0) std::memcpy(bytes, input->data + input->position, take);
    if (input->mended_at >= input->position && input->mended_at - input->position < take)
        bytes[input->mended_at - input->position] = input->mended_length;
    input->position += take;
    if (take < wanted && input->position == input->size) {
        bytes[take] = 0;
        ++input->position;
        return int(take + 1);
    }
    return int(take);
}

// giflib reads a data block whole or not at all, so the pixels of a block the file's end cuts
// off would be lost: walks the frame's blocks from where giflib stands (just after the frame's
// description) and gives such a block the length of the bytes it has.
void Mend_Cut_Block(Gif_Input* input) {
    for (size_t at = input->position; at < input->size;) {
        const size_t length = input->data[at];
        if (length == 0) return;
        if (length > input->size - at - 1) {
            input->mended_at = at;
            input->mended_length = static_cast<unsigned char>(input->size - at - 1);
            return;
        }
        at += 1 + length;
    }
}

struct Gif_Reader {
    GifFileType* gif = nullptr;
    ~Gif_Reader() {
        int error = 0;
        if (gif != nullptr) DGifCloseFile(gif, &error);
    }
};

// Skips an extension's blocks, keeping the transparent index of a graphic control block.
bool Read_Extension(GifFileType* gif, int* transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) *transparent = control.TransparentColor;
    }
    while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    return true;
}

// The frame's rows in the order stored (interlaced files in their four passes) onto the canvas.
// Each index goes through a table of whole pixels: the transparent index is the transparent
// pixel the canvas holds elsewhere, an index past the colour table is opaque black.  Image data
// that ends early or is damaged ends the frame where giflib stops, as browsers show such files:
// the rows read before are kept, the others are transparent, and a warning says so; a frame of
// which no row can be read fails with giflib's message.
bool Read_Frame(GifFileType* gif, int transparent, unsigned char* canvas, int canvas_width, int canvas_height) {
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr) return Fail("image has no colour table");
    std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[size_t(frame.Width)]);
    std::unique_ptr<bool[]> row_read(new (std::nothrow) bool[size_t(frame.Height)]());
    if (!line || !row_read) return Fail("image too large to load");
    unsigned char pixel_of[256][4];
    for (int index = 0; index < 256; ++index) {
        const bool coloured = index < map->ColorCount;
        pixel_of[index][0] = coloured ? map->Colors[index].Red : 0;
        pixel_of[index][1] = coloured ? map->Colors[index].Green : 0;
        pixel_of[index][2] = coloured ? map->Colors[index].Blue : 0;
        pixel_of[index][3] = 255;
    }
    if (transparent >= 0 && transparent < 256) std::memset(pixel_of[transparent], 0, 4);
    const int visible = frame.Left >= canvas_width ? 0 : std::min(frame.Width, canvas_width - frame.Left);
    static const int c_passStart[4] = {0, 4, 2, 1}, c_passStep[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    Plan_Decoding_Passes(1);
    Begin_Pass(uint64_t(frame.Height));
    int rows_read = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? c_passStart[pass] : 0, step = frame.Interlace ? c_passStep[pass] : 1;
        for (int row = start; row < frame.Height; row += step) {
            if (DGifGetLine(gif, line.get(), frame.Width) == GIF_ERROR) {
                if (rows_read == 0) return Fail(GifErrorString(gif->Error));
                // The row giflib failed in is part written: it goes with the rows not reached.
                for (int y = 0; y < frame.Height; ++y)
                    if (!row_read[y] && frame.Top + y < canvas_height && visible > 0)
                        std::memset(canvas + (size_t(frame.Top + y) * size_t(canvas_width) + size_t(frame.Left)) * 4, 0,
                                    size_t(visible) * 4);
                const char* reason = GifErrorString(gif->Error);
                Report(Message_Kind::Warning, std::string("GIF Warning: ") + (reason != nullptr ? reason : "image data is damaged") +
                                                  "; the rows not read are transparent");
                return true;
            }
            if (!Count_Done(1)) return false;  // cancelled: nothing to say
            row_read[row] = true;
            ++rows_read;
            const int y = frame.Top + row;
            if (y >= canvas_height || visible == 0) continue;
            unsigned char* out = canvas + (size_t(y) * size_t(canvas_width) + size_t(frame.Left)) * 4;
            const GifPixelType* indices = line.get();
            for (int x = 0; x < visible; ++x) std::memcpy(out + size_t(x) * 4, pixel_of[indices[x]], 4);
        }
    }
    return true;
}

}  // namespace

// The decoder, failing through Fail; Decode_Gif reports.
static unsigned char* Decode_Bytes(const unsigned char* data, size_t size, int* width, int* height,
                                   uint64_t max_pixels) {
    Gif_Input input = {data, size, 0, SIZE_MAX, 0};
    int error = 0;
    Gif_Reader reader;
    reader.gif = DGifOpen(&input, Read_Input, &error);
    if (reader.gif == nullptr) return Fail(GifErrorString(error));
    GifFileType* gif = reader.gif;
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return Fail(GifErrorString(gif->Error));
        if (record == TERMINATE_RECORD_TYPE) return Fail("file holds no image");
        if (record == EXTENSION_RECORD_TYPE) {
            if (!Read_Extension(gif, &transparent)) return Fail(GifErrorString(gif->Error));
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return Fail(GifErrorString(gif->Error));
        Mend_Cut_Block(&input);
        const GifImageDesc& frame = gif->Image;
        // A canvas of no size is the frame's own extent.
        const int canvas_width = gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width;
        const int canvas_height = gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height;
        const uint64_t count = uint64_t(canvas_width) * uint64_t(canvas_height);
        // The frame is decoded whole even where it lies off the canvas: its size is bounded too.
        const char* refusal = Size_Refusal(canvas_width, canvas_height, max_pixels, count * 4);
        if (refusal == nullptr && uint64_t(frame.Width) * uint64_t(frame.Height) > max_pixels)
            refusal = "image too large to load";
        if (refusal != nullptr) return Fail(refusal);
        unsigned char* canvas = Budget_Malloc_Pixels(size_t(count) * 4);
        if (canvas == nullptr) return Fail("image too large to load");
        // Where the frame does not reach, the canvas is transparent.
        if (frame.Left != 0 || frame.Top != 0 || frame.Width < canvas_width || frame.Height < canvas_height)
            std::memset(canvas, 0, size_t(count) * 4);
        if (!Read_Frame(gif, transparent, canvas, canvas_width, canvas_height)) {
            std::free(canvas);
            return nullptr;
        }
        *width = canvas_width;
        *height = canvas_height;
        return canvas;
    }
}

unsigned char* Decode_Gif(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    return Load_Reported(c_format, [&]() { return Decode_Bytes(data, size, width, height, max_pixels); });
}

unsigned char* Load_Gif_File(const char* filename, int* width, int* height) {
    return Load_Through_Memory(c_format, filename, Decode_Bytes, width, height);
}

namespace {

// A pixel's palette key: less than half covered is transparent, anything else its straight
// colour, opaque.
inline uint32_t Gif_Key(const unsigned char* pixel, const unsigned char* straight) {
    return pixel[3] < 128 ? c_transparentKey : Straight_Pixel(pixel, straight) | 0xFF000000u;
}

// Whether the pixels' keys fit in a palette; false too once the command is cancelled.
bool Has_Few_Keys(int width, int height, const unsigned char* pixels) {
    const unsigned char* straight = Lossless_Straight_Table();
    std::unique_ptr<Colour_Index> keys(new (std::nothrow) Colour_Index());
    if (!keys) return false;
    return For_Pixel_Bands(width, height, [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i)
            if (keys->Find_Or_Add(Gif_Key(pixels + i * 4, straight)) < 0) return false;
        return true;
    });
}

// The palette entry nearest to an opaque key, for the rare colour left over after the
// quantizer (its 256 colours and the transparent one).
int Nearest_Entry(const Colour_Index& palette, uint32_t key) {
    int best = 0;
    unsigned best_distance = ~0u;
    for (int i = 0; i < palette.Count(); ++i) {
        const uint32_t entry = palette.Colour(i);
        if (entry == c_transparentKey) continue;
        unsigned distance = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int difference = int((entry >> shift) & 255) - int((key >> shift) & 255);
            distance += unsigned(difference * difference);
        }
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}

int Write_Output(GifFileType* gif, const GifByteType* bytes, int count) {
    return static_cast<Byte_Sink*>(gif->UserData)->Put(bytes, size_t(count)) ? count : 0;
}

struct Map_Holder {
    ColorMapObject* map = nullptr;
    ~Map_Holder() { GifFreeMapObject(map); }
};

bool Write_Gif(int width, int height, const unsigned char* indices, const Colour_Index& palette, Byte_Sink* sink) {
    int transparent = NO_TRANSPARENT_COLOR;
    int size = 2;
    while (size < palette.Count()) size *= 2;
    Map_Holder holder;
    holder.map = GifMakeMapObject(size, nullptr);
    if (holder.map == nullptr) return Fail("not enough memory");
    for (int i = 0; i < palette.Count(); ++i) {
        const uint32_t colour = palette.Colour(i);
        if (colour == c_transparentKey) transparent = i;
        holder.map->Colors[i] = {GifByteType(colour), GifByteType(colour >> 8), GifByteType(colour >> 16)};
    }
    int error = 0;
    GifFileType* gif = EGifOpen(sink, Write_Output, &error);
    if (gif == nullptr) return Fail(GifErrorString(error));
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, holder.map) == GIF_OK;
    if (ok && transparent != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    Begin_Pass(uint64_t(height));
    for (int y = 0; ok && y < height; ++y)
        ok = EGifPutLine(gif, const_cast<GifPixelType*>(indices + size_t(y) * size_t(width)), width) == GIF_OK &&
             Count_Done(1);
    const int write_error = gif->Error;
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    // A failed write is the output's to name.
    if (ok || write_error == E_GIF_ERR_WRITE_FAILED || error == E_GIF_ERR_WRITE_FAILED) return ok;
    return Fail(GifErrorString(error));
}

bool Encode(int width, int height, const unsigned char* pixels, Byte_Sink* sink) {
    const size_t count = size_t(width) * size_t(height);
    std::unique_ptr<TargaImage> reduced;
    const bool few_keys = Has_Few_Keys(width, height, pixels);
    if (Cancel_Requested()) return false;
    if (!few_keys) {
        // quant-med on a copy in the form the file takes (transparent or opaque), so that the
        // 256 colours it chooses are the ones written.  The copy is made key by key, in bands
        // that a cancel can stop.
        reduced.reset(new (std::nothrow) TargaImage(width, height, nullptr));
        if (!reduced || reduced->pixels == nullptr) return Fail("not enough memory");
        const unsigned char* straight = Lossless_Straight_Table();
        unsigned char* const keys = reduced->pixels;
        const bool keyed = For_Pixel_Bands(width, height, [&](size_t first, size_t end) {
            for (size_t i = first; i < end; ++i) {
                const uint32_t key = Gif_Key(pixels + i * 4, straight);
                std::memcpy(keys + i * 4, &key, 4);
            }
            return true;
        });
        if (!keyed) return false;
        if (!reduced->Quant_Median()) return Fail("not enough memory");
        pixels = reduced->pixels;
    }
    // Indexing the pixels and writing the lines (after the quantizer's passes, where it ran).
    Plan_Passes(2);
    std::unique_ptr<unsigned char, decltype(&std::free)> indices(static_cast<unsigned char*>(Budget_Malloc(count)),
                                                                 std::free);
    std::unique_ptr<Colour_Index> palette(new (std::nothrow) Colour_Index());
    if (!indices || !palette) return Fail("not enough memory");
    const unsigned char* straight = Lossless_Straight_Table();
    Begin_Pass(uint64_t(height));
    // In order, on this thread: the palette takes the colours in order of first appearance.
    For_Row_Steps(0, size_t(height), Rows_Per_Progress_Step(width), [&](size_t first_row, size_t end_row) {
        for (size_t i = first_row * size_t(width); i < end_row * size_t(width); ++i) {
            const uint32_t key = Gif_Key(pixels + i * 4, straight);
            const int index = palette->Find_Or_Add(key);
            indices.get()[i] = static_cast<unsigned char>(index >= 0 ? index : Nearest_Entry(*palette, key));
        }
    });
    reduced.reset();
    if (Cancel_Requested() || !Write_Gif(width, height, indices.get(), *palette, sink)) return false;
    // Said once the encoding is done: a save cancelled before says nothing of it.
    if (!few_keys)
        Report(Message_Kind::Note, "GIF: more than 256 colours; saved in the 256 of the median-cut quantizer (quant-med)");
    return true;
}

}  // namespace

bool Encode_Gif(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file) {
    return Encode_Into_Memory(Encode, width, height, pixels, c_maxFileSide, file);
}

bool Save_Gif_File(const char* filename, int width, int height, const unsigned char* pixels) {
    return Save_Through_Sink(c_format, filename, width, height, pixels, c_maxFileSide, Encode);
}
