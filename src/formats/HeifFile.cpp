// HEIC and AVIF files (phone photos) through libheif: the primary image, with the turns,
// mirrors and crops the file holds applied as every viewer shows it, high bit depths rounded
// to 8 bits.  They are read only: a save under their names is refused with the formats that
// can be written.
#include <libheif/heif.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "formats/CodecGlue.h"
#include "formats/ImageFormats.h"
#include "formats/PixelForms.h"
#include "system/MemoryBudget.h"

namespace {

const char c_format[] = "HEIF";

// Beside the output: the decoder's planes (up to 16 bits a sample, and an alpha plane) and
// libheif's interleaved copy.
const uint64_t c_workingBytesPerPixel = 16;

struct Heif_Objects {
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_decoding_options* options = nullptr;
    heif_image* image = nullptr;
    ~Heif_Objects() {
        heif_image_release(image);
        heif_decoding_options_free(options);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
};

// Loads the decoder plug-ins once for the whole process.
void Initialise_Library() {
    static const bool initialised = heif_init(nullptr).code == heif_error_Ok;
    (void)initialised;
}

}  // namespace

unsigned char* Decode_Heif(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    Initialise_Library();
    Heif_Objects heif;
    heif.context = heif_context_alloc();
    if (heif.context == nullptr) return Fail_Load_As(c_format, "image too large to load");
    heif_context_set_maximum_image_size_limit(heif.context, c_maxFileSide);
    heif_error error = heif_context_read_from_memory_without_copy(heif.context, data, size, nullptr);
    if (error.code == heif_error_Ok) error = heif_context_get_primary_image_handle(heif.context, &heif.handle);
    if (error.code != heif_error_Ok) return Fail_Load_As(c_format, error.message);
    const int stored_width = heif_image_handle_get_width(heif.handle);
    const int stored_height = heif_image_handle_get_height(heif.handle);
    const uint64_t count = uint64_t(std::max(stored_width, 0)) * uint64_t(std::max(stored_height, 0));
    const char* refusal = Size_Refusal(uint64_t(std::max(stored_width, 0)), uint64_t(std::max(stored_height, 0)),
                                       max_pixels, count * (4 + c_workingBytesPerPixel));
    if (refusal != nullptr) return Fail_Load_As(c_format, refusal);
    heif.options = heif_decoding_options_alloc();
    if (heif.options == nullptr) return Fail_Load_As(c_format, "image too large to load");
    heif.options->convert_hdr_to_8bit = 1;
    error = heif_decode_image(heif.handle, &heif.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              heif.options);
    if (error.code != heif_error_Ok) return Fail_Load_As(c_format, error.message);
    // Turns swap the sides and crops shrink them: the decoded picture has the final size.
    const int w = heif_image_get_width(heif.image, heif_channel_interleaved);
    const int h = heif_image_get_height(heif.image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(heif.image, heif_channel_interleaved, &stride);
    if (plane == nullptr || w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > count || stride < w * 4)
        return Fail_Load_As(c_format, "image data cannot be decoded");
    unsigned char* pixels = Budget_Malloc_Pixels(size_t(w) * size_t(h) * 4);
    if (pixels == nullptr) return Fail_Load_As(c_format, "image too large to load");
    for (int y = 0; y < h; ++y) std::memcpy(pixels + size_t(y) * size_t(w) * 4, plane + size_t(y) * size_t(stride), size_t(w) * 4);
    if (heif_image_handle_is_premultiplied_alpha(heif.handle))
        Clamp_To_Alpha(pixels, size_t(w) * size_t(h));
    else
        Premultiply_Image(pixels, w, h);
    *width = w;
    *height = h;
    return pixels;
}

unsigned char* Load_Heif_File(const char* filename, int* width, int* height) {
    return Load_Through_Memory(c_format, filename, Decode_Heif, width, height);
}

bool Save_Heif_File(const char*, int, int, const unsigned char*) {
    return Fail_Save_As(c_format, "HEIC and AVIF files are read, not written; save as .png, .jpg, .webp, .tif, "
                                  ".gif, .bmp, .pnm (.pbm, .pgm, .ppm, .pam) or .tga");
}
