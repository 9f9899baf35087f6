// TGA files through the vexelkit codec: 32-bit RGBA buffers, top row first, and the codec's
// error codes turned into the one failure reason.
#include <cstdlib>
#include <string>

#include "formats/CodecGlue.h"
#include "formats/ImageFormats.h"
#include "formats/tga/TgaInternal.h"
#include "system/Progress.h"

namespace {

// The text after "TGA Save Error: " for a failed write; codes without a codec text get their own.
const char* Save_Error_Text(int error) {
    switch (error) {
        case TGA_ERR_SIZE:
            return "image wider or taller than 65535 pixels";
        case TGA_ERR_WRITE:
            return "cannot write file";
        case TGA_ERR_MEMORY:
            return "not enough memory";
        default:
            return tga_error_string(error);
    }
}

// The codec's own last-error code, as the one failure reason; a file that could not be opened
// or written is named with the system's reason.
Failed Fail_With_Code(int error, const std::string& text, const char* filename) {
    // Cancelled, whatever stopped it, fails without a word.
    if (error == TGA_ERR_CANCELLED || Cancel_Requested()) return Failed();
    if (error == TGA_ERR_OPEN || error == TGA_ERR_WRITE) return Fail_For_File(text.c_str(), filename);
    return Fail(text);
}

// A failed read: the codec's code as the reason, out of memory said as the other formats say it;
// `preface` goes before a reason that is the data's, not the file system's.
Failed Read_Failure(const char* filename, const std::string& preface) {
    const int error = tga_get_last_error();
    const std::string reason = error == TGA_ERR_MEMORY ? "image too large to load" : tga_error_string(error);
    return Fail_With_Code(error, error == TGA_ERR_OPEN ? reason : preface + reason, filename);
}

unsigned char* Load_Tga(const char* filename, int* width, int* height, const std::string& preface) {
    return Load_Reported("TGA", [&]() -> unsigned char* {
        // The codec delivers the top row first, so its buffer is adopted as it is.
        unsigned char* buffer = tga_load_rows(filename, width, height, TGA_FORMAT_RGBA, TGA_ROWS_TOP_FIRST);
        return buffer != nullptr ? buffer : Read_Failure(filename, preface);
    });
}

}  // namespace

unsigned char* Load_Tga_File(const char* filename, int* width, int* height) {
    return Load_Tga(filename, width, height, "");
}

unsigned char* Load_Unrecognised_File(const char* filename, int* width, int* height) {
    return Load_Tga(filename, width, height, "not a picture file Pixmill knows: read as TGA: ");
}

unsigned char* Decode_Tga(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels) {
    return Load_Reported("TGA", [&]() -> unsigned char* {
        unsigned char* buffer = tga_load_memory(data, size, width, height, TGA_FORMAT_RGBA, TGA_ROWS_TOP_FIRST);
        if (buffer == nullptr) return Read_Failure(nullptr, "");
        // The header's sides are the codec's to check; the caller's bound on pixels is this glue's.
        if (uint64_t(*width) * uint64_t(*height) <= max_pixels) return buffer;
        std::free(buffer);
        return Fail("image too large to load");
    });
}

bool Save_Tga_File(const char* filename, int width, int height, const unsigned char* pixels) {
    return Save_Reported("TGA", [&]() -> bool {
        // An image of no pixels ("half" of a 1-pixel-wide image, say) has no file form: say so
        // rather than end a script without a word.
        if (pixels == nullptr) return Fail(tga_error_string(TGA_ERR_ZERO_SIZE));
        // The codec reads the rows top first and writes them bottom first: no reversed copy.
        if (tga_write_rows(filename, width, height, pixels, TGA_FORMAT_RGBA, false, TGA_ROWS_TOP_FIRST) != 0)
            return true;
        const int error = tga_get_last_error();
        return Fail_With_Code(error, Save_Error_Text(error), filename);
    });
}
