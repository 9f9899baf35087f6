// TGA files built byte by byte, independent of the program's own writer, and the pixels of
// a plain 32-bit file read back: the one fixture writer of the tests (and the fuzzers, which
// cannot link the test library, so nothing here needs it).
#ifndef PIXMILL_TGA_BYTES_H
#define PIXMILL_TGA_BYTES_H

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;  // as in TestSupport.h

// Header fields with the values of an ordinary 24-bit uncompressed file; the test changes what
// it needs and appends ID, colour map and image data.
struct Tga_File {
    unsigned id_length = 0;
    unsigned colormap_type = 0;
    unsigned image_type = 2;
    unsigned colormap_first = 0;
    unsigned colormap_length = 0;
    unsigned colormap_entry_size = 0;
    unsigned width = 1;
    unsigned height = 1;
    unsigned depth = 24;
    unsigned descriptor = 0;
    Bytes body;  // everything after the 18 header bytes: ID, colour map, image data

    Bytes Build() const {
        const unsigned char header[18] = {
            static_cast<unsigned char>(id_length), static_cast<unsigned char>(colormap_type),
            static_cast<unsigned char>(image_type),
            static_cast<unsigned char>(colormap_first & 255), static_cast<unsigned char>(colormap_first >> 8),
            static_cast<unsigned char>(colormap_length & 255), static_cast<unsigned char>(colormap_length >> 8),
            static_cast<unsigned char>(colormap_entry_size), 0, 0, 0, 0,
            static_cast<unsigned char>(width & 255), static_cast<unsigned char>(width >> 8),
            static_cast<unsigned char>(height & 255), static_cast<unsigned char>(height >> 8),
            static_cast<unsigned char>(depth), static_cast<unsigned char>(descriptor)};
        Bytes file(sizeof header + body.size());
        std::memcpy(file.data(), header, sizeof header);
        if (!body.empty()) std::memcpy(file.data() + sizeof header, body.data(), body.size());
        return file;
    }
};

inline std::string As_String(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline Bytes As_Bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// An uncompressed 32-bit file (blue, green, red, alpha) of the given pixels, top row first,
// red, green, blue, alpha.  Descriptor 8 (eight alpha bits) stores the bottom row first; add
// 0x20 for the top row first.
inline std::string Tga_Of(int width, int height, const Bytes& rgba, unsigned descriptor = 8) {
    Tga_File file;
    file.width = static_cast<unsigned>(width);
    file.height = static_cast<unsigned>(height);
    file.depth = 32;
    file.descriptor = descriptor;
    file.body.reserve(static_cast<size_t>(width) * height * 4);
    const bool top_first = (descriptor & 0x20) != 0;
    for (int row = 0; row < height; ++row) {
        const int y = top_first ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            file.body.insert(file.body.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return As_String(file.Build());
}

// The pixels of an uncompressed 32-bit file (after its ID), top row first, red, green, blue,
// alpha; empty for a file of another depth or one too short for its size.
inline Bytes Pixels_Of_Tga(const std::string& file) {
    if (file.size() < 18 || file[16] != 32) return Bytes();
    const size_t start = 18 + static_cast<unsigned char>(file[0]);
    const int width = static_cast<unsigned char>(file[12]) | static_cast<unsigned char>(file[13]) << 8;
    const int height = static_cast<unsigned char>(file[14]) | static_cast<unsigned char>(file[15]) << 8;
    const bool top_first = (file[17] & 0x20) != 0;
    if (file.size() < start + static_cast<size_t>(width) * height * 4) return Bytes();
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(top_first ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(&file[start + (row * width + x) * 4]);
            pixels.insert(pixels.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    return pixels;
}

#endif
