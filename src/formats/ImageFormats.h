// The file formats' glue to their codecs, one file each (TgaFile, PngFile, JpegFile, WebpFile,
// TiffFile, GifFile, BmpFile, PnmFile, HeifFile); only the
// dispatcher (ImageFile.cpp) chooses among them.  Pixels cross this boundary as the image keeps
// them: four bytes a pixel (red, green, blue, alpha), top row first, colour premultiplied.
#ifndef PIXMILL_IMAGEFORMATS_H
#define PIXMILL_IMAGEFORMATS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/Constants.h"

struct Picture_Source;

// Any number of pixels the sides allow is read where the memory is there (Memory_Fits decides,
// as for TGA); callers may ask for a lower bound (the fuzzer does).
// No file is read or written with a side longer than c_maxFileSide (image/Constants.h).
const uint64_t c_maxLoadPixels = uint64_t(c_maxFileSide) * c_maxFileSide;
// Two formats cannot hold a side that long; their savers refuse a longer one with a message.
const int c_maxJpegSide = 65500;
const int c_maxWebpSide = 16383;

// Loaders return a malloc'ed pixel buffer and its size, or null after printing
// "FORMAT Error: REASON" on standard output.  Savers return true, or false after printing
// "FORMAT Save Error: REASON"; a failed save leaves an existing file as it was.
unsigned char* Load_Tga_File(const char* filename, int* width, int* height);
// A file whose first bytes match no format, not named .tga, is read as TGA; a failure says so
// before the TGA reader's reason, as the file was most likely never meant to be one.
unsigned char* Load_Unrecognised_File(const char* filename, int* width, int* height);
bool Save_Tga_File(const char* filename, int width, int height, const unsigned char* pixels);

unsigned char* Load_Png_File(const char* filename, int* width, int* height);
bool Save_Png_File(const char* filename, int width, int height, const unsigned char* pixels);

unsigned char* Load_Jpeg_File(const char* filename, int* width, int* height);
bool Save_Jpeg_File(const char* filename, int width, int height, const unsigned char* pixels);

// A JPEG whose pixels wait: the whole file read and its header checked as Load_Jpeg_File checks
// it (with its messages), the pixels decoded by the source when first needed.  Null after the
// loader's message (or after a cancel, silently).
std::shared_ptr<const Picture_Source> Open_Jpeg_Picture(const char* filename);
// libjpeg's reduced decode: each stored side divided by `denominator` (1, 2, 4 or 8) and rounded
// up, then turned upright; otherwise as Decode_Jpeg.
unsigned char* Decode_Jpeg_Reduced(const unsigned char* data, size_t size, int denominator, int* width, int* height);

unsigned char* Load_Webp_File(const char* filename, int* width, int* height);
bool Save_Webp_File(const char* filename, int width, int height, const unsigned char* pixels);

unsigned char* Load_Tiff_File(const char* filename, int* width, int* height);
bool Save_Tiff_File(const char* filename, int width, int height, const unsigned char* pixels);

unsigned char* Load_Gif_File(const char* filename, int* width, int* height);
bool Save_Gif_File(const char* filename, int width, int height, const unsigned char* pixels);

unsigned char* Load_Bmp_File(const char* filename, int* width, int* height);
bool Save_Bmp_File(const char* filename, int width, int height, const unsigned char* pixels);

// One reader for every Netpbm kind; the writers by the name: PBM, PGM and PPM (the file holds
// the straight colour without alpha; PBM and PGM refuse other colours), for .pnm the smallest
// of them that holds the colours, PAM with alpha where the picture has any.
unsigned char* Load_Pnm_File(const char* filename, int* width, int* height);
bool Save_Pbm_File(const char* filename, int width, int height, const unsigned char* pixels);
bool Save_Pgm_File(const char* filename, int width, int height, const unsigned char* pixels);
bool Save_Ppm_File(const char* filename, int width, int height, const unsigned char* pixels);
bool Save_Pnm_File(const char* filename, int width, int height, const unsigned char* pixels);
bool Save_Pam_File(const char* filename, int width, int height, const unsigned char* pixels);

// HEIC and AVIF are read only: the save refuses, naming the formats that can be written.
unsigned char* Load_Heif_File(const char* filename, int* width, int* height);
bool Save_Heif_File(const char* filename, int width, int height, const unsigned char* pixels);

// The same codecs on bytes in memory (tests and fuzzing).  Decoders refuse images of more than
// max_pixels pixels as too large, and print what the file loaders print.  Encoders append the
// file to `file`; false (printing nothing) only when working memory cannot be had.
unsigned char* Decode_Tga(const unsigned char* data, size_t size, int* width, int* height,
                          uint64_t max_pixels = c_maxLoadPixels);
unsigned char* Decode_Png(const unsigned char* data, size_t size, int* width, int* height,
                          uint64_t max_pixels = c_maxLoadPixels);
bool Encode_Png(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file);
unsigned char* Decode_Jpeg(const unsigned char* data, size_t size, int* width, int* height,
                           uint64_t max_pixels = c_maxLoadPixels);
bool Encode_Jpeg(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file);

unsigned char* Decode_Webp(const unsigned char* data, size_t size, int* width, int* height,
                           uint64_t max_pixels = c_maxLoadPixels);
bool Encode_Webp(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file);
unsigned char* Decode_Tiff(const unsigned char* data, size_t size, int* width, int* height,
                           uint64_t max_pixels = c_maxLoadPixels);
bool Encode_Tiff(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file);
unsigned char* Decode_Gif(const unsigned char* data, size_t size, int* width, int* height,
                          uint64_t max_pixels = c_maxLoadPixels);
bool Encode_Gif(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file);
unsigned char* Decode_Bmp(const unsigned char* data, size_t size, int* width, int* height,
                          uint64_t max_pixels = c_maxLoadPixels);
bool Encode_Bmp(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file);
unsigned char* Decode_Pnm(const unsigned char* data, size_t size, int* width, int* height,
                          uint64_t max_pixels = c_maxLoadPixels);
// The .pnm writer (the smallest of PBM, PGM, PPM) and the PAM writer.
bool Encode_Pnm(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file);
bool Encode_Pam(int width, int height, const unsigned char* pixels, std::vector<unsigned char>* file);
unsigned char* Decode_Heif(const unsigned char* data, size_t size, int* width, int* height,
                           uint64_t max_pixels = c_maxLoadPixels);

// JPEG files are written at the lossy quality (libjpeg's 1-100 scale), colour with the chroma
// halved both ways (4:2:0); WebP files of more than 256 colours lossy at it (libwebp's scale).
const int c_defaultLossyQuality = 90;
// The quality of the following lossy saves: c_defaultLossyQuality until Set_Lossy_Quality
// changes it for the whole process (the window's session, a headless run), or, on a thread
// inside a Lossy_Quality_Scope, for that scope only (a batch picture starts at the default).
int Lossy_Quality();
void Set_Lossy_Quality(int quality);
class Lossy_Quality_Scope {
public:
    Lossy_Quality_Scope();
    ~Lossy_Quality_Scope();
    Lossy_Quality_Scope(const Lossy_Quality_Scope&) = delete;
    Lossy_Quality_Scope& operator=(const Lossy_Quality_Scope&) = delete;

private:
    int quality_;
    int* previous_;
};

#endif
