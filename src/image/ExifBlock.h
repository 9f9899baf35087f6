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

// The EXIF block of a classic TIFF file: its first directory's descriptive fields (those of
// Exif_Camera_Text_Fields, Orientation and the resolution) and its EXIF, GPS and
// interoperability directories, every value's bytes as the file stores them, in its byte order.
// Empty when the file has none of them or is not a classic TIFF.
std::vector<unsigned char> Exif_Block_Of_Tiff_File(const unsigned char* file, size_t size);

// Whether the block's first directory points to an EXIF directory and to a GPS directory.
std::pair<bool, bool> Exif_Block_Directories(const std::vector<unsigned char>& block);

// Appends the block's EXIF and GPS directories (and the interoperability directory the EXIF one
// points to), their values' bytes as they are, to a classic TIFF file of the block's byte order,
// and points its first directory's EXIFIFD and GPSIFD tags (there already, of any value) at them.
// False, the file unchanged, when the two cannot be joined so.
bool Append_Exif_Directories(std::vector<unsigned char>* file, const std::vector<unsigned char>& block);

#endif
