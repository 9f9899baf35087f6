// WebP files through libwebp: lossy, lossless and with alpha in, the first frame of an
// animation as it shows on its canvas; out, lossless when the picture has at most 256 colours
// (so that quantizer and dither results stay exact), otherwise lossy at quality 90 with its
// alpha kept losslessly.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "formats/CodecGlue.h"
#include "formats/FileMetadata.h"
#include "formats/ImageFormats.h"
#include "formats/PixelForms.h"
#include "system/MemoryBudget.h"
#include "system/Parallel.h"
#include "system/Progress.h"
#include "system/Messages.h"
#include "system/StoppableCall.h"

namespace {

const char c_format[] = "WebP";

// Working memory of a decode beside the output: the decoder's own rows or planes (a lossless
// frame is held whole as ARGB); an animation's decoder keeps two canvases of its own.
const uint64_t c_stillWorkingBytes = 4;
const uint64_t c_animationWorkingBytes = 8;

const char* Status_Text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "image too large to load";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "file ends too early";
        default: return "not a valid WebP file";
    }
}

// Compressed bytes handed to the decoder at a time, between two looks at the command's progress:
// a few milliseconds' decoding.
const size_t c_decodePieceBytes = size_t(1) << 18;

struct Incremental_Decoder {
    WebPIDecoder* decoder;
    ~Incremental_Decoder() { WebPIDelete(decoder); }
};

// A still image decoded into `pixels` as its bytes are handed over piece by piece (all of them
// are in memory already: the decoder reads them where they are), so that the rows done are
// counted and the decode stops once the command is to stop.
bool Decode_Still(const unsigned char* data, size_t size, unsigned char* pixels, size_t bytes, int width, int height) {
    Incremental_Decoder incremental = {WebPINewRGB(MODE_RGBA, pixels, bytes, width * 4)};
    if (incremental.decoder == nullptr) return false;
    Begin_Pass(uint64_t(height));
    int counted = 0;
    for (size_t given = 0; given < size;) {
        given = std::min(size, given + c_decodePieceBytes);
        const VP8StatusCode status = WebPIUpdate(incremental.decoder, data, given);
        if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) return false;
        int rows = 0;
        if (WebPIDecGetRGB(incremental.decoder, &rows, nullptr, nullptr, nullptr) == nullptr) rows = counted;
        if (status == VP8_STATUS_OK) rows = height;
        if (!Count_Done(uint64_t(std::max(rows - counted, 0)))) return false;
        counted = std::max(rows, counted);
        if (status == VP8_STATUS_OK) return true;
    }
    return false;  // the bytes end before the image does
}

struct Demuxed_Animation {
    WebPAnimDecoder* decoder = nullptr;
    uint8_t* frame = nullptr;  // the decoder's canvas, once the first frame is on it
    ~Demuxed_Animation() { WebPAnimDecoderDelete(decoder); }
};

// The first frame of an animation composed on its canvas (transparent where it does not reach).
// libwebp does it in one call that cannot be stopped part-way: it runs on a thread of its own,
// which a cancel leaves behind (the call keeps the file's bytes and its decoder).
bool Decode_First_Frame(const unsigned char* data, size_t size, unsigned char* pixels, size_t canvas_bytes) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData file = {data, size};
    const auto animation = std::make_shared<Demuxed_Animation>();
    animation->decoder = WebPAnimDecoderNew(&file, &options);
    if (animation->decoder == nullptr) return false;
    const bool ended = Run_Stoppable_Over(data, [animation] {
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(animation->decoder, &animation->frame, &timestamp)) animation->frame = nullptr;
    });
    if (!ended || animation->frame == nullptr) return false;
    std::memcpy(pixels, animation->frame, canvas_bytes);
    return true;
}

// ---- Metadata: the EXIF, XMP and ICCP chunks of the extended format ----

// Records the first chunk of each kind for the image (an EXIF chunk with or without the
// "Exif\0\0" header some writers put before the block).
void Keep_Webp_Metadata(const unsigned char* data, size_t size) {
    Forget_Found_Metadata();
    const WebPData file = {data, size};
    WebPDemuxer* demuxer = WebPDemux(&file);
    if (demuxer == nullptr) return;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demuxer, "EXIF", 1, &chunk)) Set_Found_Exif(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    if (WebPDemuxGetChunk(demuxer, "XMP ", 1, &chunk)) Set_Found_Xmp(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    if (WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk)) Set_Found_Icc(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    WebPDemuxDelete(demuxer);
}

struct Mux_Deleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// The encoded still image with the image's metadata chunks added, in `file`; false (the caller
// then writes the image alone, with a warning) when libwebp's muxer cannot do it.
bool Add_Webp_Metadata(const uint8_t* encoded, size_t size, std::vector<unsigned char>* file) {
    const Metadata_For_Encoder metadata = Metadata_To_Write();
    std::unique_ptr<WebPMux, Mux_Deleter> mux(WebPMuxNew());
    const WebPData image = {encoded, size};
    bool ok = mux && WebPMuxSetImage(mux.get(), &image, 0) == WEBP_MUX_OK;
    const std::pair<const char*, const std::vector<unsigned char>*> chunks[] = {
        {"EXIF", &metadata.exif}, {"XMP ", &metadata.xmp}, {"ICCP", &metadata.icc}};
    for (const auto& chunk : chunks) {
        if (!ok || chunk.second->empty()) continue;
        const WebPData bytes = {chunk.second->data(), chunk.second->size()};
        ok = WebPMuxSetChunk(mux.get(), chunk.first, &bytes, 0) == WEBP_MUX_OK;
    }
    WebPData assembled = {nullptr, 0};
    ok = ok && WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
    if (ok) file->assign(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return ok;
}

bool Has_Metadata_To_Write() {
    const Metadata_For_Encoder metadata = Metadata_To_Write();
    return !metadata.exif.empty() || !metadata.xmp.empty() || !metadata.icc.empty();
}

}  // namespace

// The decoder, failing through Fail; Decode_Webp reports.
static unsigned char* Decode_Bytes(const unsigned char* data, size_t size, int* width, int* height,
                                   uint64_t max_pixels) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, size, &features);
    if (status != VP8_STATUS_OK) return Fail(Status_Text(status));
    const uint64_t count = uint64_t(features.width) * uint64_t(features.height);
    const uint64_t working = features.has_animation ? c_animationWorkingBytes : c_stillWorkingBytes;
    const char* refusal = Size_Refusal(features.width, features.height, max_pixels, count * (4 + working));
    if (refusal != nullptr) return Fail(refusal);
    Keep_Webp_Metadata(data, size);
    const size_t bytes = size_t(count) * 4;
    unsigned char* pixels = Budget_Malloc_Pixels(bytes);
    if (pixels == nullptr) return Fail("image too large to load");
    // Decoding, then premultiplying.
    Plan_Decoding_Passes(2);
    const bool decoded = features.has_animation
                             ? Decode_First_Frame(data, size, pixels, bytes)
                             : Decode_Still(data, size, pixels, bytes, features.width, features.height);
    if (!decoded) {
        std::free(pixels);
        return Fail("image data cannot be decoded");
    }
    Premultiply_Image(pixels, features.width, features.height);
    *width = features.width;
    *height = features.height;
    return pixels;
}

unsigned char* Decode_Webp(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    return Load_Reported(c_format, [&]() { return Decode_Bytes(data, size, width, height, max_pixels); });
}

unsigned char* Load_Webp_File(const char* filename, int* width, int* height) {
    return Load_Through_Memory(c_format, filename, Decode_Bytes, width, height);
}

namespace {

// The encoder's own count of its work, in percent; 0 (stop) once the command is to stop.
int Count_Percent(int percent, const WebPPicture* picture) {
    int* counted = static_cast<int*>(picture->user_data);
    const bool going = Count_Done(uint64_t(std::max(percent - *counted, 0)));
    *counted = std::max(percent, *counted);
    return going ? 1 : 0;
}

// An encode shared by Encode and the call that runs libwebp's part of it: importing the straight
// copy (one call) and encoding, into memory.
struct Webp_Encoding {
    WebPConfig config;
    WebPPicture picture;
    WebPMemoryWriter written;
    std::unique_ptr<unsigned char, decltype(&std::free)> straight{nullptr, std::free};
    bool opaque = false;
    bool set_up = false, imported = false, encoded = false;
    int percent_counted = 0;
    Webp_Encoding() {
        set_up = WebPConfigInit(&config) && WebPPictureInit(&picture);
        WebPMemoryWriterInit(&written);
    }
    ~Webp_Encoding() {
        WebPPictureFree(&picture);
        WebPMemoryWriterClear(&written);
    }
    Webp_Encoding(const Webp_Encoding&) = delete;
    Webp_Encoding& operator=(const Webp_Encoding&) = delete;

    void Import_And_Encode() {
        // Importing, then encoding.
        Plan_Passes(2);
        Begin_Pass(1);
        const int stride = picture.width * 4;
        imported = opaque ? WebPPictureImportRGBX(&picture, straight.get(), stride)
                          : WebPPictureImportRGBA(&picture, straight.get(), stride);
        straight.reset();
        if (!imported || !Count_Done(1)) return;
        picture.progress_hook = Count_Percent;
        picture.user_data = &percent_counted;
        Begin_Pass(100);
        encoded = WebPEncode(&config, &picture) != 0;
    }
};

bool Encode(int width, int height, const unsigned char* pixels, Byte_Sink* sink) {
    const Colour_Census census = Take_Colour_Census(width, height, pixels);
    const auto encoding = std::make_shared<Webp_Encoding>();
    if (!encoding->set_up) return Fail("encoder cannot be set up");
    WebPConfig& config = encoding->config;
    if (census.few_colours) {
        config.lossless = 1;
        config.exact = 1;
    } else {
        config.quality = float(Lossy_Quality());
    }
    WebPPicture& picture = encoding->picture;
    picture.use_argb = config.lossless;
    picture.width = width;
    picture.height = height;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &encoding->written;
    encoding->opaque = census.opaque;
    // The encoder takes straight colour; these bytes premultiply back to the image's own.
    const size_t count = size_t(width) * size_t(height);
    encoding->straight.reset(
        Memory_Fits(uint64_t(count) * 12) ? static_cast<unsigned char*>(Budget_Malloc(count * 4)) : nullptr);
    if (!encoding->straight) return Fail("not enough memory");
    // Making the straight copy, libwebp's import and encoding, handing the file to the sink.
    Plan_Passes(3);
    Begin_Pass(uint64_t(height));
    const unsigned char* table = Lossless_Straight_Table();
    unsigned char* const copy = encoding->straight.get();
    For_Row_Steps(0, size_t(height), Rows_Per_Progress_Step(width), [&](size_t first_row, size_t end_row) {
        for (size_t i = first_row * size_t(width); i < end_row * size_t(width); ++i) {
            const uint32_t colour = Straight_Pixel(pixels + i * 4, table);
            std::memcpy(copy + i * 4, &colour, 4);
        }
    });
    if (Cancel_Requested()) return false;
    // libwebp's import and encode cannot be stopped part-way everywhere (a lossy picture's alpha
    // is encoded without a word of progress): they run on a thread of their own, which a cancel
    // leaves behind to stop at libwebp's next look or at its end.
    if (!Run_Stoppable([encoding] { encoding->Import_And_Encode(); })) return false;
    if (!encoding->imported) return Fail("not enough memory");
    if (!encoding->encoded) {
        const WebPEncodingError error = picture.error_code;
        if (error == VP8_ENC_ERROR_OUT_OF_MEMORY || error == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY ||
            error == VP8_ENC_ERROR_BAD_WRITE)  // the memory writer's only failure
            return Fail("not enough memory");
        return Fail("encoder failed (libwebp error " + std::to_string(int(error)) + ")");
    }
    if (Has_Metadata_To_Write()) {
        std::vector<unsigned char> with_metadata;
        if (Add_Webp_Metadata(encoding->written.mem, encoding->written.size, &with_metadata))
            return Put_Counted(sink, with_metadata.data(), with_metadata.size());
        Report(Message_Kind::Warning, "WebP Warning: the metadata cannot be added; the file is written without it");
    }
    return Put_Counted(sink, encoding->written.mem, encoding->written.size);
}

static_assert(c_maxWebpSide == WEBP_MAX_DIMENSION, "the library's side limit");

}  // namespace

bool Encode_Webp(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file) {
    return Encode_Into_Memory(Encode, width, height, pixels, c_maxWebpSide, file);
}

bool Save_Webp_File(const char* filename, int width, int height, const unsigned char* pixels) {
    return Save_Through_Sink(c_format, filename, width, height, pixels, c_maxWebpSide, Encode);
}
