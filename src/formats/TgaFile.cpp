// TGA files through the vexelkit codec: 32-bit RGBA buffers, top row first, and the codec's
// error texts.
#include <cstdlib>

#include "formats/ImageFormats.h"
#include "formats/tga/TgaInternal.h"
#include "system/Messages.h"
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

}  // namespace

unsigned char* Load_Tga_File(const char* filename, int* width, int* height) {
    // The codec delivers the top row first, so its buffer is adopted as it is.
    unsigned char* buffer = tga_load_rows(filename, width, height, TGA_FORMAT_RGBA, TGA_ROWS_TOP_FIRST);
    if (buffer != nullptr) return buffer;
    const int error = tga_get_last_error();
    // A cancelled command fails without a word, whatever stopped the reader.
    if (error == TGA_ERR_CANCELLED || Cancel_Requested()) return nullptr;
    if (error == TGA_ERR_MEMORY)
        Report_Error("TGA Error: image too large to load");
    else
        Report_Error(std::string("TGA Error: ") + tga_error_string(error));
    return nullptr;
}

bool Save_Tga_File(const char* filename, int width, int height, const unsigned char* pixels) {
    if (pixels == nullptr) {
        // An image of no pixels ("half" of a 1-pixel-wide image, say) has no file form: say so
        // rather than end a script without a word.
        Report_Error(std::string("TGA Save Error: ") + tga_error_string(TGA_ERR_ZERO_SIZE));
        return false;
    }
    // The codec reads the rows top first and writes them bottom first: no reversed copy.
    const bool ok = tga_write_rows(filename, width, height, pixels, TGA_FORMAT_RGBA, false, TGA_ROWS_TOP_FIRST) != 0;
    if (!ok && tga_get_last_error() != TGA_ERR_CANCELLED && !Cancel_Requested())
        Report_Error(std::string("TGA Save Error: ") + Save_Error_Text(tga_get_last_error()));
    return ok;
}
