// Loading and saving the image: the one place that knows there is more than one file format.
// A file is read by its first bytes (PNG signature, JPEG start marker, anything else TGA) and
// written by its name's extension (.png, .jpg / .jpeg in any case, anything else TGA).
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "formats/ImageFormats.h"
#include "image/TargaImage.h"
#include "system/Messages.h"

namespace {

struct Codec {
    const char* name;
    unsigned char* (*load)(const char* filename, int* width, int* height);
    bool (*save)(const char* filename, int width, int height, const unsigned char* pixels);
};

const Codec c_tga = {"TGA", Load_Tga_File, Save_Tga_File};
const Codec c_png = {"PNG", Load_Png_File, Save_Png_File};
const Codec c_jpeg = {"JPEG", Load_Jpeg_File, Save_Jpeg_File};

const unsigned char c_pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const unsigned char c_jpegStart[3] = {0xFF, 0xD8, 0xFF};

// Up to `count` bytes from the start of a regular file; what could be read.  Other files
// (pipes, devices) are not looked into, as their bytes could not be read a second time.
size_t Read_Start(const char* filename, unsigned char* bytes, size_t count) {
    struct stat info;
    if (::stat(filename, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    const int fd = ::open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t got = 0;
    while (got < count) {
        const ssize_t read = ::read(fd, bytes + got, count - got);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += static_cast<size_t>(read);
    }
    ::close(fd);
    return got;
}

// Neither start is that of a TGA file the reader accepts: both put an unknown image type in
// the header's third byte.
const Codec& Codec_For_Contents(const char* filename) {
    unsigned char start[sizeof c_pngSignature];
    const size_t got = Read_Start(filename, start, sizeof start);
    if (got == sizeof c_pngSignature && std::memcmp(start, c_pngSignature, sizeof c_pngSignature) == 0) return c_png;
    if (got >= sizeof c_jpegStart && std::memcmp(start, c_jpegStart, sizeof c_jpegStart) == 0) return c_jpeg;
    return c_tga;
}

bool Has_Extension(const char* filename, const char* extension) {
    const size_t length = std::strlen(filename), extension_length = std::strlen(extension);
    return length > extension_length && strcasecmp(filename + length - extension_length, extension) == 0;
}

const Codec& Codec_For_Name(const char* filename) {
    if (filename == nullptr) return c_tga;
    if (Has_Extension(filename, ".png")) return c_png;
    if (Has_Extension(filename, ".jpg") || Has_Extension(filename, ".jpeg")) return c_jpeg;
    return c_tga;
}

}  // namespace

TargaImage* TargaImage::Load_Image(char* filename) {
    if (filename == nullptr) {
        Report_Error("No filename given.");
        return nullptr;
    }
    const Codec& codec = Codec_For_Contents(filename);
    int width = 0, height = 0;
    unsigned char* buffer = codec.load(filename, &width, &height);
    if (buffer == nullptr) return nullptr;
    TargaImage* image = new (std::nothrow) TargaImage();
    if (image == nullptr) {
        std::free(buffer);
        Report_Error(std::string(codec.name) + " Error: image too large to load");
        return nullptr;
    }
    image->Adopt_Pixels(buffer, width, height);
    return image;
}

bool TargaImage::Save_Image(char* filename) {
    return Codec_For_Name(filename).save(filename, width, height, pixels);
}
