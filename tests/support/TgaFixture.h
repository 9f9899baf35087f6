// Builds tiny TGA files byte by byte for the codec and load/save tests, and loads them through
// both the file and the in-memory entries of the reader.
#ifndef PIXMILL_TGA_FIXTURE_H
#define PIXMILL_TGA_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/TestSupport.h"
#include "formats/tga/TgaInternal.h"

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

// What one load gave: the pixels on success, the error code on failure.
struct Loaded {
    bool ok = false;
    int width = -1;
    int height = -1;
    int error = 0;
    Bytes pixels;

    bool operator==(const Loaded& other) const {
        return ok == other.ok && width == other.width && height == other.height &&
               error == other.error && pixels == other.pixels;
    }
};

inline Loaded Take_Result(unsigned char* buffer, int width, int height, unsigned format) {
    Loaded result;
    result.ok = buffer != nullptr;
    result.width = width;
    result.height = height;
    result.error = tga_get_last_error();
    if (buffer != nullptr) result.pixels.assign(buffer, buffer + size_t(width) * height * format);
    std::free(buffer);
    return result;
}

inline Loaded Load_Memory(const Bytes& file, unsigned format = TGA_FORMAT_RGBA,
                          TgaRowOrder order = TGA_ROWS_BOTTOM_FIRST) {
    tga_set_error(TGA_OK);
    int width = -1, height = -1;
    unsigned char* buffer = tga_load_memory(file.data(), file.size(), &width, &height, format, order);
    return Take_Result(buffer, width, height, format);
}

inline Loaded Load_Path(const std::string& path, unsigned format = TGA_FORMAT_RGBA,
                        TgaRowOrder order = TGA_ROWS_BOTTOM_FIRST) {
    tga_set_error(TGA_OK);
    int width = -1, height = -1;
    unsigned char* buffer = tga_load_rows(path.c_str(), &width, &height, format, order);
    return Take_Result(buffer, width, height, format);
}

// Loads the file's bytes from a real file with tga_load and checks that the in-memory entry,
// and the file reader reading a few bytes at a time, give exactly the same.
inline Loaded Load_Tga(const Bytes& file, unsigned format = TGA_FORMAT_RGBA) {
    const std::string dir = Make_Temp_Dir();
    const std::string path = dir + "/image.tga";
    Write_File(path, As_String(file));
    tga_set_error(TGA_OK);
    int width = -1, height = -1;
    unsigned char* buffer = tga_load(path.c_str(), &width, &height, format);
    const Loaded from_file = Take_Result(buffer, width, height, format);
    for (size_t block : {1, 5}) {
        tga_set_read_block(block);
        EXPECT_EQ(from_file, Load_Path(path, format)) << "reading " << block << " bytes at a time differs";
    }
    tga_set_read_block(0);
    Remove_Tree(dir);
    EXPECT_EQ(from_file, Load_Memory(file, format)) << "file and memory entries differ";
    return from_file;
}

#endif
