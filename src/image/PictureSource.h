// The file a picture was just loaded from, kept beside the image while its pixels are still that
// file's pixels as loaded: a JPEG's pixels can then wait in the file until a command needs them,
// and "thumbnail" can decode them again at a reduced size.
#ifndef PIXMILL_PICTURESOURCE_H
#define PIXMILL_PICTURESOURCE_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "system/Progress.h"

struct Picture_Source {
    // Decodes a whole file held in memory at 1/denominator of its stored sides (1, 2, 4 or 8,
    // each side rounded up), upright; a malloc'ed buffer, or null after the loader's message.
    typedef unsigned char* (*Decoder)(const unsigned char* data, size_t size, int denominator, int* width,
                                      int* height);

    std::string name;  // as "load" was given it, for "Unable to load image:  NAME"
    std::shared_ptr<const unsigned char> bytes;  // the whole file, read at the load
    size_t size = 0;
    int stored_width = 0;  // the sides as stored, before the orientation
    int stored_height = 0;
    int orientation = 1;  // 1 to 8; 5 to 8 stand the picture on its side
    Decoder decoder = nullptr;
    // A decode failed other than by a cancel: the file cannot give its picture.
    mutable std::atomic<bool> damaged{false};

    bool Quarter_Turned() const { return orientation >= 5 && orientation <= 8; }

    unsigned char* Decode(int denominator, int* width, int* height) const {
        unsigned char* pixels = decoder(bytes.get(), size, denominator, width, height);
        if (pixels == nullptr && !Cancel_Requested()) damaged = true;
        return pixels;
    }
};

#endif
