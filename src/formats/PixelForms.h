// Straight and premultiplied colour as the file formats need them, shared by every format's
// glue: a file's straight RGBA becomes the image's premultiplied form exactly as the TGA reader
// makes it, and the image's bytes go back out in a form that loads to the very same bytes.
#ifndef PIXMILL_PIXELFORMS_H
#define PIXMILL_PIXELFORMS_H

#include <cstddef>
#include <cstdint>

#include "system/Parallel.h"
#include "system/Progress.h"

// Straight RGBA to the image's premultiplied form (floor(c * a / 255), the TGA reader's rule),
// in place; Premultiply_Image spreads the rows over the workers.
void Premultiply_Pixels(unsigned char* pixel, size_t count);
void Premultiply_Image(unsigned char* pixels, int width, int height);

// Rows of RGBA from a decoder (`stride` bytes apart) copied into the image's buffer (width * 4
// bytes a row) and made its form on the way: premultiplied, or for colour premultiplied already,
// clamped to its alpha.  The rows are spread over the workers, as a pass of the progress.
void Copy_Into_Image(const unsigned char* rows, size_t stride, bool premultiplied, int width, int height,
                     unsigned char* pixels);

// True when every one of `count` pixels has alpha 255; false once the command is cancelled (the
// caller's next look at the stop request ends its work).
bool All_Opaque(const unsigned char* pixels, size_t count);

// Premultiplied colour above its alpha, which no valid file holds, cut to the alpha, so that
// every pixel is one the image can hold (files that store premultiplied colour).
void Clamp_To_Alpha(unsigned char* pixels, size_t count);
// The same over a whole image, its rows spread over the workers (a pass of the progress).
void Clamp_Image_To_Alpha(unsigned char* pixels, int width, int height);

// For every (alpha, stored byte) at [alpha * 256 + byte], the straight byte to write to a file:
// the smallest value that premultiplies back to the stored byte, ceil(byte * 255 / alpha), so
// that loading the file gives back the very same buffer.  Bytes above their alpha, which no
// load makes, become 255; colour under alpha 0 is lost in any file.
const unsigned char* Lossless_Straight_Table();

// The straight colour of a stored pixel, packed red in the low byte, alpha in the high byte.
inline uint32_t Straight_Pixel(const unsigned char* pixel, const unsigned char* straight) {
    const unsigned alpha = pixel[3];
    if (alpha == 255) return pixel[0] | (pixel[1] << 8) | (pixel[2] << 16) | 0xFF000000u;
    const unsigned char* by_alpha = straight + alpha * 256;
    return by_alpha[pixel[0]] | (by_alpha[pixel[1]] << 8) | (by_alpha[pixel[2]] << 16) | (uint32_t(alpha) << 24);
}

// Calls work(first, end) over the pixels [first, end) of a width x height image in order, on
// this thread, a band of a few rows at a time, until work returns false or the command is
// cancelled (looked at between bands; a large picture takes a while to look through).  False
// when it stopped short.
template <typename Work>
bool For_Pixel_Bands(int width, int height, Work work) {
    const size_t count = size_t(width) * size_t(height), band = Rows_Per_Progress_Step(width) * size_t(width);
    for (size_t first = 0; first < count; first += band) {
        if (Cancel_Requested() || !work(first, count - first > band ? first + band : count)) return false;
    }
    return true;
}

// Calls visit(pixel, straight colour) for each pixel whose straight colour differs from the
// one before it (runs of one colour are common and are looked at once), until visit returns
// false or the command is cancelled (the caller's next look at the stop request ends its
// work).  `counted`: the rows are counted as the pass the caller began for them.
template <typename Visit>
void For_Each_Colour_Change(int width, int height, const unsigned char* pixels, bool counted, Visit visit) {
    const unsigned char* straight = Lossless_Straight_Table();
    uint32_t last = 0;
    bool have_last = false;
    For_Pixel_Bands(width, height, [&](size_t first, size_t end) {
        for (const unsigned char* pixel = pixels + first * 4; pixel < pixels + end * 4; pixel += 4) {
            const uint32_t colour = Straight_Pixel(pixel, straight);
            if (have_last && colour == last) continue;
            last = colour;
            have_last = true;
            if (!visit(pixel, colour)) return false;
        }
        return !counted || Count_Done((end - first) / size_t(width));
    });
}

// Up to 256 distinct colours and their palette indices, in order of first appearance.
class Colour_Index {
public:
    // The colour's index, adding it when new; -1 once more than 256 colours were offered.
    int Find_Or_Add(uint32_t colour) {
        unsigned slot = Hash(colour);
        while (used_[slot]) {
            if (keys_[slot] == colour) return index_[slot];
            slot = (slot + 1) & (c_slots - 1);
        }
        if (count_ == 256) return -1;
        used_[slot] = true;
        keys_[slot] = colour;
        index_[slot] = static_cast<uint16_t>(count_);
        colours_[count_] = colour;
        return count_++;
    }
    int Count() const { return count_; }
    uint32_t Colour(int index) const { return colours_[index]; }

private:
    static const unsigned c_slots = 1024;
    static unsigned Hash(uint32_t colour) { return (colour * 0x9E3779B1u) >> 22; }
    bool used_[c_slots] = {};
    uint32_t keys_[c_slots] = {};
    uint16_t index_[c_slots] = {};
    uint32_t colours_[256] = {};
    int count_ = 0;
};

// Whether every pixel is opaque, and whether the image has at most 256 straight colours
// (alpha included), found in one pass that stops as soon as both answers are no, or at a
// cancel (the answers then unfinished).  Not counted: the caller's passes come after.
struct Colour_Census {
    bool opaque = true;
    bool few_colours = true;
};
Colour_Census Take_Colour_Census(int width, int height, const unsigned char* pixels);

#endif
