// vexelkit: reads TGA files into pixel buffers and writes pixel buffers as TGA files.
// Buffers hold the bottom row first, colour premultiplied by alpha, allocated with malloc.
#ifndef VEXELKIT_H
#define VEXELKIT_H

enum TgaError {
    TGA_OK = 0,
    TGA_ERR_HEADER = 1,
    TGA_ERR_OPEN = 2,
    TGA_ERR_FORMAT_ARG = 3,
    TGA_ERR_EOF = 4,
    TGA_ERR_NO_DATA = 5,
    TGA_ERR_GRAY_COLORMAP = 6,
    TGA_ERR_COLORMAP_ENTRY_SIZE = 7,
    TGA_ERR_COLORMAP = 8,
    TGA_ERR_READ = 9,
    TGA_ERR_IMAGE_TYPE = 10,
    TGA_ERR_ZERO_SIZE = 11,
    // The codes below have no text in tga_error_string ("unknown error"); callers that meet
    // them print their own.
    // The image's buffer (or a reader's or writer's working buffer) does not fit into the memory
    // the process can obtain, or could not be allocated.  Any size the header can hold is
    // read where the memory is there.
    TGA_ERR_MEMORY = 12,
    // Writing, flushing, closing or renaming the output file failed (a full disk, say); the
    // file that was there before is left as it was.
    TGA_ERR_WRITE = 13,
    // The writers were given a width or height outside 0 to 65535 (what the header can hold).
    TGA_ERR_SIZE = 14,
    // The command that read or wrote was cancelled (Progress): nothing was loaded, and a file
    // being written was left as it was.
    TGA_ERR_CANCELLED = 15
};

enum TgaFormat {
    TGA_FORMAT_RGB = 3,
    TGA_FORMAT_RGBA = 4
};

int tga_get_last_error();
const char* tga_error_string(int error);
unsigned char* tga_create(int width, int height, unsigned int format);
unsigned char* tga_load(const char* filename, int* width, int* height, unsigned int format);
int tga_write_raw(const char* filename, int width, int height, const unsigned char* pixels,
                  unsigned int format);
int tga_write_rle(const char* filename, int width, int height, const unsigned char* pixels,
                  unsigned int format);

#endif
