// The camera's EXIF block through libexif: its orientation, the fields `info` shows and the
// block made true for a saved picture.  A block here is TIFF-structured (byte order mark first),
// without the "Exif\0\0" header a JPEG segment puts before it.
#ifndef PIXMILL_EXIFBLOCK_H
#define PIXMILL_EXIFBLOCK_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The Orientation tag (1 to 8); 1, the picture as stored, when there is none or the block cannot
// be read.
int Exif_Block_Orientation(const unsigned char* block, size_t size);

// The block for a picture saved upright at width x height: Orientation 1 (where the block has the
// tag), PixelXDimension and PixelYDimension the saved size, the embedded thumbnail and its
// directory removed; every other field as it was.  Empty for an empty block, and, after a
// warning, for one libexif cannot read.
std::vector<unsigned char> Exif_For_Saved_Picture(const std::vector<unsigned char>& block, int width, int height);

// The text of an ASCII field of the first directory (Model is 0x0110, DateTime 0x0132), or of the
// EXIF directory when `exif_directory`; empty when absent.  Trailing zero bytes and blanks removed.
std::string Exif_Text_Field(const std::vector<unsigned char>& block, unsigned tag, bool exif_directory = false);

// The first directory's descriptive ASCII fields (ImageDescription, Make, Model, Software,
// DateTime, Artist, Copyright) as tag and text, for formats that keep them as tags of their own.
std::vector<std::pair<unsigned, std::string>> Exif_Camera_Text_Fields(const std::vector<unsigned char>& block);

#endif
