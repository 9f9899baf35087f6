// Loading and saving the image: the one place that knows there is more than one file format.
// A file is read by its first bytes (each format's signature; anything else TGA) and written by
// its name's extension in any case (anything else TGA).  A new format is its glue file (listed
// in this folder's CMakeLists.txt, its entries declared in ImageFormats.h) and a row of the table
// here.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "formats/FileMetadata.h"
#include "formats/ImageFormats.h"
#include "formats/StandardStreams.h"
#include "image/PictureSource.h"
#include "image/TargaImage.h"
#include "system/Messages.h"

namespace {

// How a file starts; `start` holds what could be read of its first c_startBytes bytes.
typedef bool (*Signature)(const unsigned char* start, size_t got);

struct Codec {
    const char* name;
    Signature signature;
    unsigned char* (*load)(const char* filename, int* width, int* height);
    unsigned char* (*decode)(const unsigned char* data, size_t size, int* width, int* height, uint64_t max_pixels);
    bool (*save)(const char* filename, int width, int height, const unsigned char* pixels);
    const char* extensions[3];  // written under these names
    bool writes_metadata;       // the saver writes EXIF, XMP and the colour profile
};

const size_t c_startBytes = 32;

bool Starts_With(const unsigned char* start, size_t got, const char* bytes, size_t count, size_t at = 0) {
    return got >= at + count && std::memcmp(start + at, bytes, count) == 0;
}

bool Is_Png(const unsigned char* start, size_t got) { return Starts_With(start, got, "\x89PNG\r\n\x1A\n", 8); }
bool Is_Jpeg(const unsigned char* start, size_t got) { return Starts_With(start, got, "\xFF\xD8\xFF", 3); }
bool Is_Webp(const unsigned char* start, size_t got) {
    return Starts_With(start, got, "RIFF", 4) && Starts_With(start, got, "WEBP", 4, 8);
}
bool Is_Tiff(const unsigned char* start, size_t got) {
    return Starts_With(start, got, "II*\0", 4) || Starts_With(start, got, "MM\0*", 4) ||
           Starts_With(start, got, "II+\0", 4) || Starts_With(start, got, "MM\0+", 4);  // classic and big TIFF
}
bool Is_Gif(const unsigned char* start, size_t got) {
    return Starts_With(start, got, "GIF87a", 6) || Starts_With(start, got, "GIF89a", 6);
}
// "BM" and the size of one of the info headers that exist.
bool Is_Bmp(const unsigned char* start, size_t got) {
    if (!Starts_With(start, got, "BM", 2) || got < 18) return false;
    const uint32_t header = start[14] | (start[15] << 8) | (uint32_t(start[16]) << 16) | (uint32_t(start[17]) << 24);
    for (uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
        if (header == size) return true;
    return false;
}
// "P1" to "P7" and white space.
bool Is_Pnm(const unsigned char* start, size_t got) {
    return got >= 3 && start[0] == 'P' && start[1] >= '1' && start[1] <= '7' && std::isspace(start[2]);
}
// An ISO media file whose type box names a HEIF still-image brand first or among the others.
bool Is_Heif(const unsigned char* start, size_t got) {
    if (!Starts_With(start, got, "ftyp", 4, 4)) return false;
    const size_t box = (size_t(start[0]) << 24) | (size_t(start[1]) << 16) | (size_t(start[2]) << 8) | start[3];
    const size_t end = std::min(got, box);
    for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4)  // the major brand, then the compatible ones
        for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"})
            if (std::memcmp(start + at, brand, 4) == 0) return true;
    return false;
}
bool Is_Anything(const unsigned char*, size_t) { return true; }

// In the order the signatures are tried; TGA, which has none, last.
const Codec c_codecs[] = {
    {"PNG", Is_Png, Load_Png_File, Decode_Png, Save_Png_File, {".png"}, true},
    {"JPEG", Is_Jpeg, Load_Jpeg_File, Decode_Jpeg, Save_Jpeg_File, {".jpg", ".jpeg"}, true},
    {"WebP", Is_Webp, Load_Webp_File, Decode_Webp, Save_Webp_File, {".webp"}, true},
    {"TIFF", Is_Tiff, Load_Tiff_File, Decode_Tiff, Save_Tiff_File, {".tif", ".tiff"}, true},
    {"GIF", Is_Gif, Load_Gif_File, Decode_Gif, Save_Gif_File, {".gif"}, false},
    {"BMP", Is_Bmp, Load_Bmp_File, Decode_Bmp, Save_Bmp_File, {".bmp"}, false},
    {"PNM", Is_Pnm, Load_Pnm_File, Decode_Pnm, Save_Pnm_File, {".pnm"}, false},
    {"PBM", nullptr, Load_Pnm_File, Decode_Pnm, Save_Pbm_File, {".pbm"}, false},
    {"PGM", nullptr, Load_Pnm_File, Decode_Pnm, Save_Pgm_File, {".pgm"}, false},
    {"PPM", nullptr, Load_Pnm_File, Decode_Pnm, Save_Ppm_File, {".ppm"}, false},
    {"PAM", nullptr, Load_Pnm_File, Decode_Pnm, Save_Pam_File, {".pam"}, false},
    {"HEIF", Is_Heif, Load_Heif_File, Decode_Heif, Save_Heif_File, {".heic", ".heif", ".avif"}, false},
    {"TGA", Is_Anything, Load_Tga_File, Decode_Tga, Save_Tga_File, {}, false},
};
const Codec& c_tga = c_codecs[sizeof c_codecs / sizeof c_codecs[0] - 1];

// The formats whose pixels can wait in the file until a command needs them: those with a
// reduced decode that "thumbnail" uses.  The others are decoded at the load.
struct Waiting_Codec {
    const char* name;
    Signature signature;
    std::shared_ptr<const Picture_Source> (*open)(const char* filename);
};

const Waiting_Codec c_waitingCodecs[] = {
    {"JPEG", Is_Jpeg, Open_Jpeg_Picture},
};

// Up to `count` bytes from the start of a regular file, their number in *got; false when the
// file was not looked into.  Other files (pipes, devices) are not, as their bytes could not be
// read a second time.
bool Read_Start(const char* filename, unsigned char* bytes, size_t count, size_t* got) {
    *got = 0;
    struct stat info;
    if (::stat(filename, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int fd = ::open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (*got < count) {
        const ssize_t read = ::read(fd, bytes + *got, count - *got);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        *got += static_cast<size_t>(read);
    }
    ::close(fd);
    return true;
}

// The PNG, JPEG, GIF, WebP and TIFF starts put an image type the TGA reader refuses in the
// header's third byte; the BMP, PNM and HEIF ones are narrowed by what follows.
const Codec& Codec_For_Start(const unsigned char* start, size_t got) {
    for (const Codec& codec : c_codecs)
        if (codec.signature != nullptr && codec.signature(start, got)) return codec;
    return c_tga;
}

// *unknown: the file was looked into and matched no signature.
const Codec& Codec_For_Contents(const char* filename, bool* unknown) {
    unsigned char start[c_startBytes];
    size_t got = 0;
    const bool looked_into = Read_Start(filename, start, sizeof start, &got);
    const Codec& codec = Codec_For_Start(start, got);
    *unknown = looked_into && &codec == &c_tga;
    return codec;
}

bool Has_Extension(const char* filename, const char* extension) {
    const size_t length = std::strlen(filename), extension_length = std::strlen(extension);
    return length > extension_length && strcasecmp(filename + length - extension_length, extension) == 0;
}

const Codec& Codec_For_Name(const char* filename) {
    if (filename == nullptr) return c_tga;
    for (const Codec& codec : c_codecs)
        for (const char* extension : codec.extensions)
            if (extension != nullptr && Has_Extension(filename, extension)) return codec;
    return c_tga;
}

// What the file carried besides the pixels (as its reader found it), and where it came from.
void Attach_Found_Metadata(TargaImage* image, const char* filename, const char* format) {
    const std::shared_ptr<Image_Metadata> metadata = Take_Found_Metadata();
    metadata->loaded_from = filename;
    metadata->loaded_format = format;
    image->metadata = metadata;
}

// The picture a codec made of `buffer` (taken over), with what its file carried besides the
// pixels; null after the codec's message when the buffer is null.
TargaImage* Made_Image(const Codec& codec, unsigned char* buffer, int width, int height, const char* filename) {
    if (buffer == nullptr) {
        Forget_Found_Metadata();
        return nullptr;
    }
    TargaImage* image = new (std::nothrow) TargaImage();
    if (image == nullptr) {
        std::free(buffer);
        Report_Error(std::string(codec.name) + " Error: image too large to load");
        return nullptr;
    }
    image->Adopt_Pixels(buffer, width, height);
    Attach_Found_Metadata(image, filename, codec.name);
    return image;
}

// Standard input read whole (a pipe cannot be looked into twice), then decoded by the codec
// its first bytes name.
TargaImage* Load_Standard_Input(const char* filename) {
    if (!May_Use_Standard_Stream(Standard_Stream::Input)) return nullptr;
    size_t size = 0;
    const std::unique_ptr<unsigned char, decltype(&std::free)> bytes(Read_Standard_Input(&size), std::free);
    if (bytes == nullptr) return nullptr;
    const Codec& codec = Codec_For_Start(bytes.get(), std::min(size, c_startBytes));
    int width = 0, height = 0;
    Forget_Found_Metadata();
    unsigned char* const buffer = codec.decode(bytes.get(), size, &width, &height, c_maxLoadPixels);
    return Made_Image(codec, buffer, width, height, filename);
}

}  // namespace

TargaImage* TargaImage::Load_Image(char* filename) {
    if (filename == nullptr) {
        Report_Error("No filename given.");
        return nullptr;
    }
    if (Names_Standard_Input(filename)) return Load_Standard_Input(filename);
    bool unknown = false;
    const Codec& codec = Codec_For_Contents(filename, &unknown);
    int width = 0, height = 0;
    Forget_Found_Metadata();
    // A file named as a TGA file is no stranger to the TGA reader.
    const auto load = unknown && !Has_Extension(filename, ".tga") ? Load_Unrecognised_File : codec.load;
    unsigned char* const buffer = load(filename, &width, &height);
    return Made_Image(codec, buffer, width, height, filename);
}

TargaImage* TargaImage::Load_Image_Later(char* filename) {
    if (filename == nullptr || Names_Standard_Input(filename)) return Load_Image(filename);
    unsigned char start[c_startBytes];
    size_t got = 0;
    Read_Start(filename, start, sizeof start, &got);
    for (const Waiting_Codec& codec : c_waitingCodecs) {
        if (!codec.signature(start, got)) continue;
        // The metadata is read with the header, the pixels later.
        Forget_Found_Metadata();
        std::shared_ptr<const Picture_Source> source = codec.open(filename);
        if (source == nullptr) {
            Forget_Found_Metadata();
            return nullptr;
        }
        const bool turned = source->Quarter_Turned();
        const int width = turned ? source->stored_height : source->stored_width;
        const int height = turned ? source->stored_width : source->stored_height;
        TargaImage* image = Pending(std::move(source), width, height);
        Attach_Found_Metadata(image, filename, codec.name);
        return image;
    }
    return Load_Image(filename);
}

bool TargaImage::Save_Image(char* filename) {
    if (Names_Standard_Output(filename) && !Take_Standard_Output()) return false;
    const Codec& codec = Codec_For_Name(filename);
    const Metadata_To_Write_Scope writing(codec.writes_metadata ? metadata.get() : nullptr, width, height);
    return codec.save(filename, width, height, pixels);
}
