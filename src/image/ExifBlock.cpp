#include "image/ExifBlock.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/ImageMetadata.h"
#include "system/Messages.h"

namespace {

struct Exif_Data_Deleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
typedef std::unique_ptr<ExifData, Exif_Data_Deleter> Exif_Data;

// The block as libexif reads it: every field kept as stored (unknown tags too), nothing added
// or "fixed", the maker note left alone.  Null when libexif cannot read it.
Exif_Data Read_Block(const unsigned char* block, size_t size) {
    if (block == nullptr || size < 8 || size > c_maxMetadataBytes || size > UINT_MAX - sizeof c_exifHeader)
        return nullptr;
    Exif_Data data(exif_data_new());
    if (!data) return nullptr;
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    // libexif finds the TIFF structure after the header a JPEG segment has.
    std::vector<unsigned char> segment(c_exifHeader, c_exifHeader + sizeof c_exifHeader);
    segment.insert(segment.end(), block, block + size);
    exif_data_load_data(data.get(), segment.data(), static_cast<unsigned>(segment.size()));
    bool any = false;
    for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) any = any || data->ifd[ifd]->count > 0;
    if (!any) return nullptr;
    return data;
}

// A new entry of one LONG or SHORT value in `content`, replacing the one of that tag.
bool Put_Number(ExifData* data, ExifIfd ifd, ExifTag tag, ExifFormat format, uint32_t value) {
    ExifContent* content = data->ifd[ifd];
    if (ExifEntry* old = exif_content_get_entry(content, tag)) exif_content_remove_entry(content, old);
    ExifMem* memory = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(memory);
    const unsigned size = format == EXIF_FORMAT_LONG ? 4 : 2;
    unsigned char* bytes = entry != nullptr ? static_cast<unsigned char*>(exif_mem_alloc(memory, size)) : nullptr;
    exif_mem_unref(memory);
    if (bytes == nullptr) {
        if (entry != nullptr) exif_entry_unref(entry);
        return false;
    }
    entry->tag = tag;
    entry->format = format;
    entry->components = 1;
    entry->data = bytes;
    entry->size = size;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    if (format == EXIF_FORMAT_LONG)
        exif_set_long(bytes, order, value);
    else
        exif_set_short(bytes, order, static_cast<ExifShort>(value));
    exif_content_add_entry(content, entry);
    exif_entry_unref(entry);  // the content holds it
    return true;
}

std::string Text_Of(const ExifEntry* entry) {
    if (entry == nullptr || entry->format != EXIF_FORMAT_ASCII || entry->data == nullptr) return std::string();
    std::string text(reinterpret_cast<const char*>(entry->data), entry->size);
    text.resize(std::strlen(text.c_str()));  // up to the first zero byte
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

}  // namespace

int Exif_Block_Orientation(const unsigned char* block, size_t size) {
    const Exif_Data data = Read_Block(block, size);
    if (!data) return 1;
    const ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components != 1 || entry->size < 2) return 1;
    const unsigned value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    return value >= 1 && value <= 8 ? int(value) : 1;
}

std::vector<unsigned char> Exif_For_Saved_Picture(const std::vector<unsigned char>& block, int width, int height) {
    if (block.empty()) return {};
    const Exif_Data data = Read_Block(block.data(), block.size());
    if (!data) {
        Report(Message_Kind::Warning, "EXIF Warning: the camera data cannot be read; the file is written without it");
        return {};
    }
    ExifData* exif = data.get();
    // The pixels are saved upright, at their own size.
    if (exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION) != nullptr)
        Put_Number(exif, EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1);
    Put_Number(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_LONG, uint32_t(width));
    Put_Number(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, EXIF_FORMAT_LONG, uint32_t(height));
    // The thumbnail shows the picture as it was: it goes, with the directory that describes it.
    ExifContent* thumbnail = exif->ifd[EXIF_IFD_1];
    while (thumbnail->count > 0) exif_content_remove_entry(thumbnail, thumbnail->entries[thumbnail->count - 1]);
    if (exif->data != nullptr) {
        std::free(exif->data);  // allocated by libexif's default memory functions, as this data was made
        exif->data = nullptr;
        exif->size = 0;
    }
    unsigned char* saved = nullptr;
    unsigned int saved_size = 0;
    exif_data_save_data(exif, &saved, &saved_size);
    std::vector<unsigned char> result;
    if (saved != nullptr && saved_size > sizeof c_exifHeader)
        result.assign(saved + sizeof c_exifHeader, saved + saved_size);
    std::free(saved);
    return result;
}

std::string Exif_Text_Field(const std::vector<unsigned char>& block, unsigned tag, bool exif_directory) {
    const Exif_Data data = Read_Block(block.data(), block.size());
    if (!data) return std::string();
    return Text_Of(exif_content_get_entry(data->ifd[exif_directory ? EXIF_IFD_EXIF : EXIF_IFD_0], ExifTag(tag)));
}

std::vector<std::pair<unsigned, std::string>> Exif_Camera_Text_Fields(const std::vector<unsigned char>& block) {
    std::vector<std::pair<unsigned, std::string>> fields;
    const Exif_Data data = Read_Block(block.data(), block.size());
    if (!data) return fields;
    for (ExifTag tag : {EXIF_TAG_IMAGE_DESCRIPTION, EXIF_TAG_MAKE, EXIF_TAG_MODEL, EXIF_TAG_SOFTWARE,
                        EXIF_TAG_DATE_TIME, EXIF_TAG_ARTIST, EXIF_TAG_COPYRIGHT}) {
        const std::string text = Text_Of(exif_content_get_entry(data->ifd[EXIF_IFD_0], tag));
        if (!text.empty()) fields.emplace_back(unsigned(tag), text);
    }
    return fields;
}
