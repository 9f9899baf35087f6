// JPEG files through libjpeg-turbo: gray, YCbCr, RGB, CMYK and YCCK (plain or inverted Adobe),
// baseline or progressive, in as opaque images; out as 4:2:0 colour (or gray) at one quality.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

#include "system/HugePages.h"
#include "formats/CodecGlue.h"
#include "formats/FileMetadata.h"
#include "image/ColourProfiles.h"
#include "image/ExifBlock.h"
#include "formats/ImageFormats.h"
#include "formats/Orientation.h"
#include "system/MemoryBudget.h"
#include "formats/SafeOutput.h"
#include "image/PictureSource.h"
#include "image/TargaImage.h"
#include "system/Messages.h"
#include "system/Progress.h"

namespace {

// Real progressive files have about ten scans; thousands of empty ones would only make the
// decoder walk the whole image again and again.
const int c_maxScans = 100;
const size_t c_destinationBytes = size_t(1) << 16;

// libjpeg reports a fatal error by calling error_exit, which would end the process.  Here it
// jumps back to the one function that started the work (no object with a destructor lives
// between the two), which frees everything and returns the message.
struct Jpeg_Errors {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX];  // the first warning, as libjpeg's own tools show only that
    bool warned;
};

Jpeg_Errors* Errors_Of(j_common_ptr info) { return reinterpret_cast<Jpeg_Errors*>(info->err); }

[[noreturn]] void Jump_Back(j_common_ptr info) {
    Jpeg_Errors* errors = Errors_Of(info);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void Keep_First_Warning(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    Jpeg_Errors* errors = Errors_Of(info);
    if (!errors->warned) info->err->format_message(info, errors->warning);
    errors->warned = true;
    info->err->num_warnings++;
}

void Limit_Scans(j_common_ptr info) {
    if (!info->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= c_maxScans) return;
    Jpeg_Errors* errors = Errors_Of(info);
    std::snprintf(errors->message, sizeof errors->message, "more than %d progressive scans", c_maxScans);
    std::longjmp(errors->jump, 1);
}

void Set_Up_Errors(Jpeg_Errors* errors) {
    jpeg_std_error(&errors->manager);
    errors->manager.error_exit = Jump_Back;
    errors->manager.emit_message = Keep_First_Warning;
    errors->progress.progress_monitor = Limit_Scans;
    errors->message[0] = '\0';
    errors->warned = false;
}

const char* const c_format = "JPEG";

// Where the compressed bytes come from: an open file or memory.
struct Jpeg_Source {
    std::FILE* file = nullptr;
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// Ink to light: a CMYK sample to red, green and blue.  Adobe's files store every sample
// inverted (255 is no ink), and libjpeg passes them on as stored.
void Cmyk_Row_To_Rgba(const unsigned char* cmyk, unsigned width, bool inverted, unsigned char* out) {
    for (unsigned x = 0; x < width; ++x, cmyk += 4, out += 4) {
        const unsigned flip = inverted ? 0 : 255;
        const unsigned black = cmyk[3] ^ flip;  // the light the black ink lets through
        for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>(((cmyk[c] ^ flip) * black + 127) / 255);
        out[3] = 255;
    }
}

// The bytes of the output buffer, of its turned copy for a photo stored on its side or upside
// down, and of libjpeg's own working arrays (a progressive file keeps every coefficient, two
// bytes a sample, until the last scan).
uint64_t Decoding_Bytes(const jpeg_decompress_struct& info, int orientation) {
    const uint64_t count = uint64_t(info.image_width) * info.image_height;
    const uint64_t coefficients = info.progressive_mode ? count * 2 * uint64_t(info.num_components) : 0;
    const uint64_t output = uint64_t(info.output_width) * info.output_height;  // smaller in a reduced decode
    return output * (orientation > 1 ? 8 : 4) + coefficients;
}

// Null, or why a file with this header is not decoded (output_width and output_height set).
const char* Header_Refusal(const jpeg_decompress_struct& info, int orientation, uint64_t max_pixels) {
    if (info.image_width > unsigned(c_maxFileSide) || info.image_height > unsigned(c_maxFileSide))
        return "image wider or taller than 65535 pixels";
    if (uint64_t(info.image_width) * info.image_height > max_pixels || !Memory_Fits(Decoding_Bytes(info, orientation)))
        return "image too large to load";
    return nullptr;
}

// ---- Metadata: EXIF and XMP in APP1 segments, the colour profile across APP2 segments ----

bool Segment_Starts_With(const jpeg_saved_marker_ptr marker, const void* name, size_t size) {
    return marker->data_length >= size && std::memcmp(marker->data, name, size) == 0;
}

// Records the first EXIF block, the first XMP packet and the profile (libjpeg puts its pieces
// together) for the image; returns the orientation of the EXIF block.  A CMYK file's profile is
// not kept: its colours are converted through it (Cmyk_Transform) and leave as sRGB.
int Keep_Jpeg_Metadata(jpeg_decompress_struct* info, bool cmyk) {
    Forget_Found_Metadata();
    bool exif = false, xmp = false;
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1) continue;
        if (!exif && Segment_Starts_With(marker, c_exifHeader, sizeof c_exifHeader)) {
            exif = true;
            Set_Found_Exif(marker->data, marker->data_length);
        } else if (!xmp && Segment_Starts_With(marker, c_xmpJpegName, c_xmpJpegNameBytes)) {
            xmp = true;
            Set_Found_Xmp(marker->data + c_xmpJpegNameBytes, marker->data_length - c_xmpJpegNameBytes);
        }
    }
    JOCTET* profile = nullptr;
    unsigned int profile_size = 0;
    if (!cmyk && jpeg_read_icc_profile(info, &profile, &profile_size)) Set_Found_Icc(profile, profile_size);
    std::free(profile);
    const std::vector<unsigned char>& block = Found_Metadata().exif;
    return Exif_Block_Orientation(block.data(), block.size());
}

// The conversion of a CMYK file's colours through its own profile, or null (no profile, or one
// Little CMS cannot use: said once, and the plain ink-to-light rule is used).  On the heap, as the
// decode between setjmp and longjmp holds only plain values.
std::shared_ptr<const Srgb_Transform>* Cmyk_Transform(jpeg_decompress_struct* info, bool inverted) {
    JOCTET* profile = nullptr;
    unsigned int profile_size = 0;
    if (!jpeg_read_icc_profile(info, &profile, &profile_size)) return nullptr;
    const std::vector<unsigned char> icc(profile, profile + profile_size);
    std::free(profile);
    std::string reason;
    auto transform = Srgb_Transform::For_Profile(icc, inverted ? Profile_Input::Inverted_Cmyk : Profile_Input::Cmyk,
                                                 &reason);
    if (!transform) {
        Report(Message_Kind::Warning, "JPEG Warning: " + reason + "; the CMYK colours are converted without it");
        return nullptr;
    }
    return new std::shared_ptr<const Srgb_Transform>(std::move(transform));
}

// A CMYK row to the image's pixels, through the file's profile where there is one.
void Cmyk_Row_Out(const unsigned char* cmyk, unsigned width, bool inverted,
                  const std::shared_ptr<const Srgb_Transform>* transform, unsigned char* out) {
    if (transform == nullptr) return Cmyk_Row_To_Rgba(cmyk, width, inverted, out);
    for (unsigned x = 0; x < width; ++x) out[x * 4 + 3] = 255;
    (*transform)->Convert(cmyk, out, width);
}

// The image's EXIF block, XMP packet and profile, written after the JFIF header; a block too
// large for its one segment is left out with a warning (the profile is split by libjpeg).
void Write_Jpeg_Metadata(jpeg_compress_struct* info) {
    const Metadata_For_Encoder metadata = Metadata_To_Write();
    const size_t c_segmentBytes = 65533;
    if (!metadata.exif.empty()) {
        if (metadata.exif.size() + sizeof c_exifHeader > c_segmentBytes) {
            Report(Message_Kind::Warning, "JPEG Warning: the EXIF block is too large for the file and is left out");
        } else {
            std::vector<unsigned char> segment(c_exifHeader, c_exifHeader + sizeof c_exifHeader);
            segment.insert(segment.end(), metadata.exif.begin(), metadata.exif.end());
            jpeg_write_marker(info, JPEG_APP0 + 1, segment.data(), unsigned(segment.size()));
        }
    }
    if (!metadata.xmp.empty()) {
        if (metadata.xmp.size() + c_xmpJpegNameBytes > c_segmentBytes) {
            Report(Message_Kind::Warning, "JPEG Warning: the XMP packet is too large for the file and is left out");
        } else {
            std::vector<unsigned char> segment(c_xmpJpegName, c_xmpJpegName + c_xmpJpegNameBytes);
            segment.insert(segment.end(), metadata.xmp.begin(), metadata.xmp.end());
            jpeg_write_marker(info, JPEG_APP0 + 1, segment.data(), unsigned(segment.size()));
        }
    }
    if (!metadata.icc.empty() && metadata.icc.size() <= c_maxMetadataBytes)
        jpeg_write_icc_profile(info, metadata.icc.data(), unsigned(metadata.icc.size()));
}

// The whole decode, between one setjmp and libjpeg's jumps back to it.  Only plain values live
// here; the ones changed after setjmp are volatile.
// `denominator` (1, 2, 4 or 8) asks libjpeg for its reduced decode: each stored side divided and
// rounded up.
unsigned char* Decode(const Jpeg_Source& source, int* width, int* height, uint64_t max_pixels, int denominator = 1) {
    jpeg_decompress_struct info;
    Jpeg_Errors errors;
    unsigned char* volatile pixels = nullptr;
    unsigned char* volatile cmyk_row = nullptr;
    std::shared_ptr<const Srgb_Transform>* volatile cmyk_transform = nullptr;
    info.err = &errors.manager;
    Set_Up_Errors(&errors);
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        std::free(pixels);
        std::free(cmyk_row);
        delete cmyk_transform;
        return Fail(errors.message);
    }
    jpeg_create_decompress(&info);
    info.progress = &errors.progress;
    if (source.file != nullptr)
        jpeg_stdio_src(&info, source.file);
    else
        jpeg_mem_src(&info, source.data, static_cast<unsigned long>(source.size));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const int orientation = Keep_Jpeg_Metadata(&info, cmyk);
    info.scale_num = 1;
    info.scale_denom = unsigned(denominator);
    jpeg_calc_output_dimensions(&info);
    const char* refusal = Header_Refusal(info, orientation, max_pixels);
    if (refusal != nullptr) {
        jpeg_destroy_decompress(&info);
        return Fail(refusal);
    }
    const bool inverted = cmyk && info.saw_Adobe_marker;
    if (cmyk) cmyk_transform = Cmyk_Transform(&info, inverted);
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;  // RGBA with alpha 255
    const size_t row_bytes = size_t(info.output_width) * 4;
    pixels = Malloc_Huge(row_bytes * info.output_height);
    if (cmyk) cmyk_row = static_cast<unsigned char*>(std::malloc(row_bytes));
    if (pixels == nullptr || (cmyk && cmyk_row == nullptr)) {
        std::snprintf(errors.message, sizeof errors.message, "image too large to load");
        std::longjmp(errors.jump, 1);
    }
    jpeg_start_decompress(&info);
    Begin_Pass(info.output_height);
    while (info.output_scanline < info.output_height) {
        unsigned char* row = pixels + row_bytes * info.output_scanline;
        JSAMPROW target = cmyk ? cmyk_row : row;
        if (jpeg_read_scanlines(&info, &target, 1) != 1) {  // only a suspending source stops early
            std::snprintf(errors.message, sizeof errors.message, "image data cannot be read");
            std::longjmp(errors.jump, 1);
        }
        if (cmyk) Cmyk_Row_Out(cmyk_row, info.output_width, inverted, cmyk_transform, row);
        if (!Count_Done(1)) {
            std::snprintf(errors.message, sizeof errors.message, "cancelled");
            std::longjmp(errors.jump, 1);
        }
    }
    jpeg_finish_decompress(&info);
    int w = int(info.output_width), h = int(info.output_height);
    jpeg_destroy_decompress(&info);
    std::free(cmyk_row);
    delete cmyk_transform;
    unsigned char* upright = pixels;
    if (!Orient_Upright(&upright, &w, &h, orientation)) {
        std::free(upright);
        return Fail("image too large to load");
    }
    if (errors.warned) Report(Message_Kind::Warning, std::string("JPEG Warning: ") + errors.warning);
    *width = w;
    *height = h;
    return upright;
}

// Hands libjpeg's output to a sink 64 KiB at a time.  A failed write is remembered rather than
// reported through libjpeg, and the rest of the file is dropped.
struct Jpeg_Destination {
    jpeg_destination_mgr manager;
    Byte_Sink* sink;
    bool failed;
    JOCTET buffer[c_destinationBytes];
};

void Start_Destination(j_compress_ptr info) {
    Jpeg_Destination* destination = reinterpret_cast<Jpeg_Destination*>(info->dest);
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = c_destinationBytes;
}

void Send_Bytes(Jpeg_Destination* destination, size_t count) {
    if (!destination->failed && !destination->sink->Put(destination->buffer, count)) destination->failed = true;
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = c_destinationBytes;
}

boolean Send_Full_Buffer(j_compress_ptr info) {
    Send_Bytes(reinterpret_cast<Jpeg_Destination*>(info->dest), c_destinationBytes);
    return TRUE;
}

void Send_Rest(j_compress_ptr info) {
    Jpeg_Destination* destination = reinterpret_cast<Jpeg_Destination*>(info->dest);
    Send_Bytes(destination, c_destinationBytes - destination->manager.free_in_buffer);
}

// True when every pixel's straight colour is a gray level: the file is then written as gray.
bool Is_Gray(int width, int height, const unsigned char* pixels) {
    const unsigned char* straight = Straight_Colour_Table();
    const unsigned char* const end = pixels + size_t(width) * size_t(height) * 4;
    for (const unsigned char* pixel = pixels; pixel < end; pixel += 4) {
        if (pixel[0] == pixel[1] && pixel[0] == pixel[2]) continue;
        const unsigned char* row = straight + pixel[3] * 256;
        if (row[pixel[0]] != row[pixel[1]] || row[pixel[0]] != row[pixel[2]]) return false;
    }
    return true;
}

// A row of straight colour as the window shows it: colour divided by alpha, black where alpha
// is 0; the alpha itself has no place in the file.
void Straight_Row(const unsigned char* pixel, int width, bool gray, unsigned char* out) {
    const unsigned char* straight = Straight_Colour_Table();
    for (int x = 0; x < width; ++x, pixel += 4) {
        const unsigned char* row = straight + pixel[3] * 256;
        *out++ = row[pixel[0]];
        if (gray) continue;
        *out++ = row[pixel[1]];
        *out++ = row[pixel[2]];
    }
}

// The whole encode; false after Fail, or with no reason after a failed write.
bool Encode(int width, int height, const unsigned char* pixels, Byte_Sink* sink) {
    jpeg_compress_struct info;
    Jpeg_Errors errors;
    Jpeg_Destination* volatile destination = nullptr;
    unsigned char* volatile row = nullptr;
    info.err = &errors.manager;
    Set_Up_Errors(&errors);
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(destination);
        std::free(row);
        return Fail(errors.message);
    }
    jpeg_create_compress(&info);
    // A colour profile describes RGB: a picture that has one is written in colour.
    const bool gray = Metadata_To_Write().icc.empty() && Is_Gray(width, height, pixels);
    destination = static_cast<Jpeg_Destination*>(std::malloc(sizeof(Jpeg_Destination)));
    row = static_cast<unsigned char*>(std::malloc(size_t(width) * 3));
    if (destination == nullptr || row == nullptr) {
        std::snprintf(errors.message, sizeof errors.message, "not enough memory");
        std::longjmp(errors.jump, 1);
    }
    destination->manager.init_destination = Start_Destination;
    destination->manager.empty_output_buffer = Send_Full_Buffer;
    destination->manager.term_destination = Send_Rest;
    destination->sink = sink;
    destination->failed = false;
    info.dest = &destination->manager;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);  // 2 x 2 chroma sampling, baseline Huffman tables
    jpeg_set_quality(&info, Lossy_Quality(), TRUE);
    jpeg_start_compress(&info, TRUE);
    Write_Jpeg_Metadata(&info);
    Begin_Pass(static_cast<uint64_t>(height));
    for (int y = 0; y < height; ++y) {
        Straight_Row(pixels + size_t(y) * size_t(width) * 4, width, gray, row);
        JSAMPROW rows = row;
        jpeg_write_scanlines(&info, &rows, 1);
        if (!Count_Done(1)) {
            std::snprintf(errors.message, sizeof errors.message, "cancelled");
            std::longjmp(errors.jump, 1);
        }
    }
    jpeg_finish_compress(&info);
    const bool written = !destination->failed;
    jpeg_destroy_compress(&info);
    std::free(destination);
    std::free(row);
    return written;
}

// Streamed from the file rather than read whole first: libjpeg reads it as it decodes.
unsigned char* Decode_File(const char* filename, int* width, int* height) {
    const Stdio_File file = Open_Picture_File(filename);
    if (!file) return nullptr;
    Jpeg_Source source;
    source.file = file.get();
    return Decode(source, width, height, c_maxLoadPixels);
}

}  // namespace

unsigned char* Decode_Jpeg(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    Jpeg_Source source;
    source.data = data;
    source.size = size;
    return Load_Reported(c_format, [&]() { return Decode(source, width, height, max_pixels); });
}

unsigned char* Load_Jpeg_File(const char* filename, int* width, int* height) {
    return Load_Reported(c_format, [&]() { return Decode_File(filename, width, height); });
}

// The format's own side limit lies just below the one for every format.
static_assert(c_maxJpegSide == JPEG_MAX_DIMENSION, "the library's side limit");

bool Encode_Jpeg(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file) {
    return Encode_Into_Memory(Encode, width, height, pixels, c_maxJpegSide, file);
}

bool Save_Jpeg_File(const char* filename, int width, int height, const unsigned char* pixels) {
    return Save_Through_Sink(c_format, filename, width, height, pixels, c_maxJpegSide, Encode);
}

// ---- Pixels that wait: the file read and its header checked at the load, the pixels decoded
// when a command first needs them, at full size or reduced (for "thumbnail").

namespace {

// The header's checks of the full decode, without decoding: false after the decoder's message.
bool Check_Header(const unsigned char* data, size_t size, Picture_Source* picture) {
    jpeg_decompress_struct info;
    Jpeg_Errors errors;
    info.err = &errors.manager;
    Set_Up_Errors(&errors);
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return Fail(errors.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // The metadata is the picture's from its load on, whenever its pixels are decoded.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const int orientation = Keep_Jpeg_Metadata(&info, cmyk);
    jpeg_calc_output_dimensions(&info);
    const char* refusal = Header_Refusal(info, orientation, c_maxLoadPixels);
    picture->stored_width = int(info.image_width);
    picture->stored_height = int(info.image_height);
    picture->orientation = orientation;
    jpeg_destroy_decompress(&info);
    if (refusal == nullptr) return true;
    return Fail(refusal);
}

}  // namespace

unsigned char* Decode_Jpeg_Reduced(const unsigned char* data, size_t size, int denominator, int* width, int* height) {
    Jpeg_Source source;
    source.data = data;
    source.size = size;
    return Decode(source, width, height, c_maxLoadPixels, denominator);
}

namespace {

// The pixels a picture left waiting decodes when a command needs them fail as its load would
// have: "JPEG Error: REASON" once.
unsigned char* Decode_Jpeg_Reduced_Reported(const unsigned char* data, size_t size, int denominator, int* width,
                                            int* height) {
    return Load_Reported("JPEG", [&]() { return Decode_Jpeg_Reduced(data, size, denominator, width, height); });
}

}  // namespace

std::shared_ptr<const Picture_Source> Open_Jpeg_Picture(const char* filename) {
    // Reading the file, then decoding it: at once for a line of its own, later in a script.
    Plan_Passes(2);
    size_t size = 0;
    std::shared_ptr<const unsigned char> bytes = Read_File_Bytes("JPEG", filename, &size);
    if (bytes == nullptr) return nullptr;
    auto picture = std::make_shared<Picture_Source>();
    // Reported as the decoder's failures are: "JPEG Error: REASON" once, nothing on a cancel.
    const bool checked = Load_Reported("JPEG", [&]() -> unsigned char* {
        return Check_Header(bytes.get(), size, picture.get()) ? reinterpret_cast<unsigned char*>(picture.get()) : nullptr;
    }) != nullptr;
    if (!checked || Cancel_Requested()) return nullptr;
    picture->name = filename;
    picture->bytes = std::move(bytes);
    picture->size = size;
    picture->decoder = Decode_Jpeg_Reduced_Reported;
    return picture;
}
