// HEIC and AVIF files (phone photos) through libheif: the primary image, with the turns,
// mirrors and crops the file holds applied as every viewer shows it, high bit depths rounded
// to 8 bits.  They are read only: a save under their names is refused with the formats that
// can be written.
//
// libheif is opened on the first HEIC or AVIF file, not linked: it brings its video decoders
// and their libraries with it, which would otherwise be loaded (and cost start-up time) in
// every run, most of which never see such a file.  Its header still gives the types and the
// signatures the looked-up functions are checked against.
#include <dlfcn.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/CodecGlue.h"
#include "formats/FileMetadata.h"
#include "formats/ImageFormats.h"
#include "formats/PixelForms.h"
#include "system/MemoryBudget.h"
#include "system/Progress.h"

namespace {

const char c_format[] = "HEIF";

// Beside the output: the decoder's planes (up to 16 bits a sample, and an alpha plane) and
// libheif's interleaved copy.
const uint64_t c_workingBytesPerPixel = 16;

const char c_libraryName[] = "libheif.so.1";

struct Heif_Library {
    decltype(&heif_init) init = nullptr;
    decltype(&heif_context_alloc) context_alloc = nullptr;
    decltype(&heif_context_free) context_free = nullptr;
    decltype(&heif_context_set_maximum_image_size_limit) context_set_maximum_image_size_limit = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) context_read_from_memory_without_copy = nullptr;
    decltype(&heif_context_get_primary_image_handle) context_get_primary_image_handle = nullptr;
    decltype(&heif_image_handle_release) image_handle_release = nullptr;
    decltype(&heif_image_handle_get_width) image_handle_get_width = nullptr;
    decltype(&heif_image_handle_get_height) image_handle_get_height = nullptr;
    decltype(&heif_image_handle_is_premultiplied_alpha) image_handle_is_premultiplied_alpha = nullptr;
    decltype(&heif_decoding_options_alloc) decoding_options_alloc = nullptr;
    decltype(&heif_decoding_options_free) decoding_options_free = nullptr;
    decltype(&heif_decode_image) decode_image = nullptr;
    decltype(&heif_image_release) image_release = nullptr;
    decltype(&heif_image_get_width) image_get_width = nullptr;
    decltype(&heif_image_get_height) image_get_height = nullptr;
    decltype(&heif_image_get_plane_readonly) image_get_plane_readonly = nullptr;
    decltype(&heif_image_handle_get_list_of_metadata_block_IDs) image_handle_get_list_of_metadata_block_IDs = nullptr;
    decltype(&heif_image_handle_get_metadata_type) image_handle_get_metadata_type = nullptr;
    decltype(&heif_image_handle_get_metadata_content_type) image_handle_get_metadata_content_type = nullptr;
    decltype(&heif_image_handle_get_metadata_size) image_handle_get_metadata_size = nullptr;
    decltype(&heif_image_handle_get_metadata) image_handle_get_metadata = nullptr;
    decltype(&heif_image_handle_get_color_profile_type) image_handle_get_color_profile_type = nullptr;
    decltype(&heif_image_handle_get_raw_color_profile_size) image_handle_get_raw_color_profile_size = nullptr;
    decltype(&heif_image_handle_get_raw_color_profile) image_handle_get_raw_color_profile = nullptr;
    // Empty once the library is ready; otherwise why it cannot be used, for every load to report.
    std::string failure;
};

template <typename Function>
void Look_Up(void* library, const char* name, Function* function, std::string* failure) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    if (*function == nullptr && failure->empty()) *failure = std::string(c_libraryName) + " lacks " + name;
}

Heif_Library Open_Library() {
    Heif_Library heif;
    void* library = dlopen(c_libraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        heif.failure = std::string("HEIC and AVIF files need ") + c_libraryName + " (Debian package libheif1): " +
                       (reason != nullptr ? reason : "it cannot be opened");
        return heif;
    }
    std::string& failure = heif.failure;
    Look_Up(library, "heif_init", &heif.init, &failure);
    Look_Up(library, "heif_context_alloc", &heif.context_alloc, &failure);
    Look_Up(library, "heif_context_free", &heif.context_free, &failure);
    Look_Up(library, "heif_context_set_maximum_image_size_limit", &heif.context_set_maximum_image_size_limit,
            &failure);
    Look_Up(library, "heif_context_read_from_memory_without_copy", &heif.context_read_from_memory_without_copy,
            &failure);
    Look_Up(library, "heif_context_get_primary_image_handle", &heif.context_get_primary_image_handle, &failure);
    Look_Up(library, "heif_image_handle_release", &heif.image_handle_release, &failure);
    Look_Up(library, "heif_image_handle_get_width", &heif.image_handle_get_width, &failure);
    Look_Up(library, "heif_image_handle_get_height", &heif.image_handle_get_height, &failure);
    Look_Up(library, "heif_image_handle_is_premultiplied_alpha", &heif.image_handle_is_premultiplied_alpha,
            &failure);
    Look_Up(library, "heif_decoding_options_alloc", &heif.decoding_options_alloc, &failure);
    Look_Up(library, "heif_decoding_options_free", &heif.decoding_options_free, &failure);
    Look_Up(library, "heif_decode_image", &heif.decode_image, &failure);
    Look_Up(library, "heif_image_release", &heif.image_release, &failure);
    Look_Up(library, "heif_image_get_width", &heif.image_get_width, &failure);
    Look_Up(library, "heif_image_get_height", &heif.image_get_height, &failure);
    Look_Up(library, "heif_image_get_plane_readonly", &heif.image_get_plane_readonly, &failure);
    Look_Up(library, "heif_image_handle_get_list_of_metadata_block_IDs",
            &heif.image_handle_get_list_of_metadata_block_IDs, &failure);
    Look_Up(library, "heif_image_handle_get_metadata_type", &heif.image_handle_get_metadata_type, &failure);
    Look_Up(library, "heif_image_handle_get_metadata_content_type", &heif.image_handle_get_metadata_content_type,
            &failure);
    Look_Up(library, "heif_image_handle_get_metadata_size", &heif.image_handle_get_metadata_size, &failure);
    Look_Up(library, "heif_image_handle_get_metadata", &heif.image_handle_get_metadata, &failure);
    Look_Up(library, "heif_image_handle_get_color_profile_type", &heif.image_handle_get_color_profile_type,
            &failure);
    Look_Up(library, "heif_image_handle_get_raw_color_profile_size", &heif.image_handle_get_raw_color_profile_size,
            &failure);
    Look_Up(library, "heif_image_handle_get_raw_color_profile", &heif.image_handle_get_raw_color_profile, &failure);
    if (!failure.empty()) {
        dlclose(library);
        return heif;
    }
    // Loads the decoder plug-ins once for the whole process; the library stays open to the end.
    // A plug-in that fails to load leaves the built-in decoders, and a file needing the missing
    // one is refused by the decoder with its own message, so the result is not checked here.
    (void)heif.init(nullptr);
    return heif;
}

// Opened once, by whichever thread first loads such a file; the others wait for it.
const Heif_Library& Library() {
    static const Heif_Library library = Open_Library();
    return library;
}

struct Heif_Objects {
    const Heif_Library& library;
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_decoding_options* options = nullptr;
    heif_image* image = nullptr;
    explicit Heif_Objects(const Heif_Library& opened) : library(opened) {}
    Heif_Objects(const Heif_Objects&) = delete;
    Heif_Objects& operator=(const Heif_Objects&) = delete;
    ~Heif_Objects() {
        library.image_release(image);
        library.decoding_options_free(options);
        library.image_handle_release(handle);
        library.context_free(context);
    }
};

// libheif's report of its decode, as far as it gives one: the tiles of a picture stored as a grid
// of them (most phone photos) are counted as they are done.
struct Tile_Count {
    bool begun = false;
    heif_progress_step step = heif_progress_step_total;
    int total = 1;
    int done = 0;
};

void Start_Tiles(heif_progress_step step, int tiles, void* user) {
    Tile_Count* count = static_cast<Tile_Count*>(user);
    if (count->begun) return;  // a step inside the one counted
    count->begun = true;
    count->step = step;
    count->total = std::max(tiles, 1);
    Begin_Pass(uint64_t(count->total));
}

void Count_Tiles(heif_progress_step step, int done, void* user) {
    Tile_Count* count = static_cast<Tile_Count*>(user);
    if (!count->begun || step != count->step || done <= count->done) return;
    Count_Done(uint64_t(done - count->done));
    count->done = done;
}

void End_Tiles(heif_progress_step, void*) {}

// A decode shared by the decoder and the call that runs libheif's part of it.
struct Heif_Decode {
    Heif_Objects heif;
    Tile_Count tiles;
    bool failed = false;
    std::string reason;  // libheif's text for the failure, when it gives one
    explicit Heif_Decode(const Heif_Library& library) : heif(library) {}
};

// ---- Metadata: the Exif and XMP blocks and the ICC profile libheif gives ----

// A metadata block's bytes; empty when it is too large or cannot be read.
std::vector<unsigned char> Metadata_Block(const Heif_Library& lib, heif_image_handle* handle, heif_item_id id) {
    const size_t size = lib.image_handle_get_metadata_size(handle, id);
    if (size == 0 || size > c_maxMetadataBytes) return {};
    std::vector<unsigned char> bytes(size);
    if (lib.image_handle_get_metadata(handle, id, bytes.data()).code != heif_error_Ok) return {};
    return bytes;
}

// Records the image's first Exif block (after the offset HEIF puts before its TIFF header), its
// XMP packet and its ICC profile.  The Exif orientation is not applied: libheif has already
// turned the picture by the file's own transformations.
void Keep_Heif_Metadata(const Heif_Library& lib, heif_image_handle* handle) {
    Forget_Found_Metadata();
    heif_item_id ids[16];
    const int count = lib.image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids, 16);
    bool exif = false, xmp = false;
    for (int i = 0; i < count; ++i) {
        const char* type = lib.image_handle_get_metadata_type(handle, ids[i]);
        const char* content = lib.image_handle_get_metadata_content_type(handle, ids[i]);
        if (!exif && type != nullptr && std::strcmp(type, "Exif") == 0) {
            const std::vector<unsigned char> block = Metadata_Block(lib, handle, ids[i]);
            if (block.size() < 4) continue;
            const size_t offset = (size_t(block[0]) << 24) | (size_t(block[1]) << 16) | (size_t(block[2]) << 8) | block[3];
            if (offset >= block.size() - 4) continue;
            exif = true;
            Set_Found_Exif(block.data() + 4 + offset, block.size() - 4 - offset);
        } else if (!xmp && type != nullptr && std::strcmp(type, "mime") == 0 && content != nullptr &&
                   std::strcmp(content, "application/rdf+xml") == 0) {
            const std::vector<unsigned char> block = Metadata_Block(lib, handle, ids[i]);
            xmp = !block.empty();
            Set_Found_Xmp(block.data(), block.size());
        }
    }
    const heif_color_profile_type profile = lib.image_handle_get_color_profile_type(handle);
    if (profile != heif_color_profile_type_prof && profile != heif_color_profile_type_rICC) return;
    const size_t size = lib.image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > c_maxMetadataBytes) return;
    std::vector<unsigned char> icc(size);
    if (lib.image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
        Set_Found_Icc(icc.data(), icc.size());
}

}  // namespace

// The decoder, failing through Fail; Decode_Heif reports.
static unsigned char* Decode_Bytes(const unsigned char* data, size_t size, int* width, int* height,
                                   uint64_t max_pixels) {
    const Heif_Library& lib = Library();
    if (!lib.failure.empty()) return Fail(lib.failure);
    const auto decode = std::make_shared<Heif_Decode>(lib);
    Heif_Objects& heif = decode->heif;
    heif.context = lib.context_alloc();
    if (heif.context == nullptr) return Fail("image too large to load");
    lib.context_set_maximum_image_size_limit(heif.context, c_maxFileSide);
    heif_error error = lib.context_read_from_memory_without_copy(heif.context, data, size, nullptr);
    if (error.code == heif_error_Ok) error = lib.context_get_primary_image_handle(heif.context, &heif.handle);
    if (error.code != heif_error_Ok) return Fail(error.message);
    const int stored_width = lib.image_handle_get_width(heif.handle);
    const int stored_height = lib.image_handle_get_height(heif.handle);
    const uint64_t count = uint64_t(std::max(stored_width, 0)) * uint64_t(std::max(stored_height, 0));
    const char* refusal = Size_Refusal(uint64_t(std::max(stored_width, 0)), uint64_t(std::max(stored_height, 0)),
                                       max_pixels, count * (4 + c_workingBytesPerPixel));
    if (refusal != nullptr) return Fail(refusal);
    Keep_Heif_Metadata(lib, heif.handle);
    heif.options = lib.decoding_options_alloc();
    if (heif.options == nullptr) return Fail("image too large to load");
    heif.options->convert_hdr_to_8bit = 1;
    // Decoding, then copying into the image's buffer.  libheif's decode cannot be stopped
    // part-way: it runs on a thread of its own, which a cancel leaves behind (the call keeps the
    // file's bytes, which the context reads where they are).
    Plan_Decoding_Passes(2);
    heif.options->start_progress = Start_Tiles;
    heif.options->on_progress = Count_Tiles;
    heif.options->end_progress = End_Tiles;
    heif.options->progress_user_data = &decode->tiles;
    const bool ended = Run_Stoppable_Over(data, [decode] {
        Heif_Objects& objects = decode->heif;
        const heif_error failure = objects.library.decode_image(objects.handle, &objects.image, heif_colorspace_RGB,
                                                                heif_chroma_interleaved_RGBA, objects.options);
        decode->failed = failure.code != heif_error_Ok;
        if (decode->failed && failure.message != nullptr) decode->reason = failure.message;
    });
    if (!ended) return nullptr;
    if (decode->failed) return Fail(decode->reason.empty() ? nullptr : decode->reason.c_str());
    // Turns swap the sides and crops shrink them: the decoded picture has the final size.
    const int w = lib.image_get_width(heif.image, heif_channel_interleaved);
    const int h = lib.image_get_height(heif.image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = lib.image_get_plane_readonly(heif.image, heif_channel_interleaved, &stride);
    if (plane == nullptr || w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > count || stride < w * 4)
        return Fail("image data cannot be decoded");
    unsigned char* pixels = Budget_Malloc_Pixels(size_t(w) * size_t(h) * 4);
    if (pixels == nullptr) return Fail("image too large to load");
    Copy_Into_Image(plane, size_t(stride), lib.image_handle_is_premultiplied_alpha(heif.handle) != 0, w, h, pixels);
    *width = w;
    *height = h;
    return pixels;
}

unsigned char* Decode_Heif(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    return Load_Reported(c_format, [&]() { return Decode_Bytes(data, size, width, height, max_pixels); });
}

unsigned char* Load_Heif_File(const char* filename, int* width, int* height) {
    return Load_Through_Memory(c_format, filename, Decode_Bytes, width, height);
}

bool Save_Heif_File(const char*, int, int, const unsigned char*) {
    return Save_Reported(c_format, [] {
        return Fail("HEIC and AVIF files are read, not written; save as .png, .jpg, .webp, .tif, "
                    ".gif, .bmp, .pnm (.pbm, .pgm, .ppm, .pam) or .tga");
    });
}
