// Loads TGA files built byte by byte (TgaBytes.h) through both the file and the in-memory
// entries of the reader, for the codec and load/save tests.
#ifndef PIXMILL_TGA_FIXTURE_H
#define PIXMILL_TGA_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/TestSupport.h"
#include "support/TgaBytes.h"
#include "formats/tga/TgaInternal.h"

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
