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

// A new options set: every field kept as stored, nothing added or "fixed", the maker note alone.
Exif_Data New_Block_Data() {
    Exif_Data data(exif_data_new());
    if (!data) return nullptr;
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    return data;
}

// The block as libexif reads it: every field kept as stored (unknown tags too), nothing added
// or "fixed", the maker note left alone.  Null when libexif cannot read it.
Exif_Data Read_Block(const unsigned char* block, size_t size) {
    if (block == nullptr || size < 8 || size > c_maxMetadataBytes || size > UINT_MAX - sizeof c_exifHeader)
        return nullptr;
    Exif_Data data = New_Block_Data();
    if (!data) return nullptr;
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

// ---- The block's directories inside a TIFF file ----
//
// A TIFF file is the structure an EXIF block is, with the picture's own directory first.  libtiff
// hands a field's values as numbers (rationals as floating point, written back as other
// fractions) and libexif reads no structure past 64 KiB, where a TIFF's directories often lie;
// so the directories are walked here, with every length checked against the bytes, and their
// values' bytes copied as they are.

namespace {

const unsigned c_exifPointer = 0x8769, c_gpsPointer = 0x8825, c_interoperabilityPointer = 0xA005;

struct Tiff_Structure {
    const unsigned char* bytes;
    size_t size;
    bool big_endian;

    uint32_t Get(size_t at, int width) const {
        uint32_t value = 0;
        for (int i = 0; i < width; ++i) value |= uint32_t(bytes[at + size_t(big_endian ? width - 1 - i : i)]) << (8 * i);
        return value;
    }
};

// A classic TIFF's byte order and first directory; false for anything else.
bool Open_Structure(const unsigned char* bytes, size_t size, Tiff_Structure* tiff, uint32_t* first) {
    if (bytes == nullptr || size < 8) return false;
    const bool big = bytes[0] == 'M' && bytes[1] == 'M', little = bytes[0] == 'I' && bytes[1] == 'I';
    *tiff = {bytes, size, big};
    if ((!big && !little) || tiff->Get(2, 2) != 42) return false;
    *first = tiff->Get(4, 4);
    return true;
}

struct Directory_Entry {
    unsigned tag, type;
    uint32_t count;
    size_t at;       // the entry's 12 bytes
    size_t data_at;  // its values: inside the entry when they fit in 4 bytes
    size_t bytes;
};

// The entries of the directory at `offset` whose values lie inside the bytes, of the types 1
// (BYTE) to 13 (IFD); none when the directory itself does not.
std::vector<Directory_Entry> Directory_Entries(const Tiff_Structure& tiff, uint32_t offset) {
    static const size_t c_typeBytes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    std::vector<Directory_Entry> entries;
    if (offset < 8 || uint64_t(offset) + 2 > tiff.size) return entries;
    const unsigned count = tiff.Get(offset, 2);
    if (uint64_t(offset) + 2 + uint64_t(count) * 12 > tiff.size) return entries;
    for (unsigned i = 0; i < count; ++i) {
        Directory_Entry entry;
        entry.at = size_t(offset) + 2 + size_t(i) * 12;
        entry.tag = tiff.Get(entry.at, 2);
        entry.type = tiff.Get(entry.at + 2, 2);
        entry.count = tiff.Get(entry.at + 4, 4);
        if (entry.type == 0 || entry.type > 13) continue;
        const uint64_t bytes = uint64_t(c_typeBytes[entry.type]) * entry.count;
        const uint64_t data_at = bytes <= 4 ? entry.at + 8 : tiff.Get(entry.at + 8, 4);
        if (bytes == 0 || bytes > c_maxMetadataBytes || data_at + bytes > tiff.size) continue;
        entry.data_at = size_t(data_at);
        entry.bytes = size_t(bytes);
        entries.push_back(entry);
    }
    return entries;
}

// The directory a pointer entry (one LONG or IFD value) names; 0 for none.
uint32_t Pointed_Directory(const Tiff_Structure& tiff, const std::vector<Directory_Entry>& entries, unsigned tag) {
    for (const Directory_Entry& entry : entries)
        if (entry.tag == tag && entry.count == 1 && (entry.type == EXIF_FORMAT_LONG || entry.type == 13))
            return tiff.Get(entry.data_at, 4);
    return 0;
}

bool Add_Raw_Entry(ExifData* data, ExifIfd ifd, const Tiff_Structure& tiff, const Directory_Entry& from) {
    if (from.type > EXIF_FORMAT_DOUBLE) return true;  // an IFD-typed field: a pointer, not a value
    ExifMem* memory = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(memory);
    unsigned char* bytes = entry != nullptr ? static_cast<unsigned char*>(exif_mem_alloc(memory, ExifLong(from.bytes))) : nullptr;
    exif_mem_unref(memory);
    if (bytes == nullptr) {
        if (entry != nullptr) exif_entry_unref(entry);
        return false;
    }
    std::memcpy(bytes, tiff.bytes + from.data_at, from.bytes);
    entry->tag = ExifTag(from.tag);
    entry->format = ExifFormat(from.type);
    entry->components = from.count;
    entry->data = bytes;
    entry->size = unsigned(from.bytes);
    exif_content_add_entry(data->ifd[ifd], entry);
    exif_entry_unref(entry);
    return true;
}

}  // namespace

std::vector<unsigned char> Exif_Block_Of_Tiff_File(const unsigned char* file, size_t size) {
    Tiff_Structure tiff;
    uint32_t first = 0;
    if (!Open_Structure(file, size, &tiff, &first)) return {};
    Exif_Data data = New_Block_Data();
    if (!data) return {};
    exif_data_set_byte_order(data.get(), tiff.big_endian ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL);
    static const unsigned c_described[] = {EXIF_TAG_IMAGE_DESCRIPTION, EXIF_TAG_MAKE,        EXIF_TAG_MODEL,
                                           EXIF_TAG_ORIENTATION,       EXIF_TAG_X_RESOLUTION, EXIF_TAG_Y_RESOLUTION,
                                           EXIF_TAG_RESOLUTION_UNIT,   EXIF_TAG_SOFTWARE,     EXIF_TAG_DATE_TIME,
                                           EXIF_TAG_ARTIST,            EXIF_TAG_COPYRIGHT};
    const std::vector<Directory_Entry> main = Directory_Entries(tiff, first);
    bool any = false, ok = true;
    size_t kept_bytes = 0, kept_entries = 0;
    // A camera's directories hold a hundred fields or so; libexif adds each in time growing with
    // those before it, so a file of thousands is cut short rather than made slow.
    const size_t c_maxEntries = 4096;
    const auto keep = [&](ExifIfd ifd, const Directory_Entry& entry) {
        kept_bytes += entry.bytes;
        if (kept_bytes > c_maxMetadataBytes || ++kept_entries > c_maxEntries) return;
        ok = ok && Add_Raw_Entry(data.get(), ifd, tiff, entry);
        any = true;
    };
    for (const Directory_Entry& entry : main)
        for (unsigned tag : c_described)
            if (entry.tag == tag) keep(EXIF_IFD_0, entry);
    const uint32_t exif_at = Pointed_Directory(tiff, main, c_exifPointer);
    const std::vector<Directory_Entry> exif = Directory_Entries(tiff, exif_at);
    const uint32_t interoperability_at = Pointed_Directory(tiff, exif, c_interoperabilityPointer);
    const struct {
        ExifIfd ifd;
        uint32_t at;
    } directories[] = {{EXIF_IFD_EXIF, exif_at},
                       {EXIF_IFD_GPS, Pointed_Directory(tiff, main, c_gpsPointer)},
                       {EXIF_IFD_INTEROPERABILITY, interoperability_at}};
    for (const auto& directory : directories)
        for (const Directory_Entry& entry : Directory_Entries(tiff, directory.at))
            if (entry.tag != c_interoperabilityPointer) keep(directory.ifd, entry);
    if (!any || !ok) return {};
    unsigned char* saved = nullptr;
    unsigned int saved_size = 0;
    exif_data_save_data(data.get(), &saved, &saved_size);
    std::vector<unsigned char> block;
    if (saved != nullptr && saved_size > sizeof c_exifHeader) block.assign(saved + sizeof c_exifHeader, saved + saved_size);
    std::free(saved);
    return block;
}

std::pair<bool, bool> Exif_Block_Directories(const std::vector<unsigned char>& block) {
    // As Append_Exif_Directories finds them.
    Tiff_Structure tiff;
    uint32_t first = 0;
    if (!Open_Structure(block.data(), block.size(), &tiff, &first)) return {false, false};
    const std::vector<Directory_Entry> main = Directory_Entries(tiff, first);
    return {Pointed_Directory(tiff, main, c_exifPointer) != 0, Pointed_Directory(tiff, main, c_gpsPointer) != 0};
}

bool Append_Exif_Directories(std::vector<unsigned char>* file, const std::vector<unsigned char>& block) {
    Tiff_Structure source, target;
    uint32_t source_first = 0, target_first = 0;
    if (!Open_Structure(block.data(), block.size(), &source, &source_first) ||
        !Open_Structure(file->data(), file->size(), &target, &target_first) || source.big_endian != target.big_endian)
        return false;
    // The block goes after the file's bytes at an even offset, every offset in its directories
    // moved by as much.
    const uint64_t base = (uint64_t(file->size()) + 1) / 2 * 2;
    if (base + block.size() > UINT32_MAX) return false;
    const std::vector<Directory_Entry> source_main = Directory_Entries(source, source_first);
    const uint32_t exif_at = Pointed_Directory(source, source_main, c_exifPointer);
    const uint32_t gps_at = Pointed_Directory(source, source_main, c_gpsPointer);
    // Where in the file's first directory each pointer goes.
    std::vector<std::pair<size_t, uint32_t>> patches;
    for (const Directory_Entry& entry : Directory_Entries(target, target_first)) {
        const uint32_t at = entry.tag == c_exifPointer ? exif_at : entry.tag == c_gpsPointer ? gps_at : 0;
        if (at != 0 && entry.count == 1 && entry.bytes == 4) patches.emplace_back(entry.data_at, uint32_t(base) + at);
    }
    if (patches.size() != size_t(exif_at != 0) + size_t(gps_at != 0)) return false;
    std::vector<unsigned char> moved = block;
    const auto put = [&](std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(source.big_endian ? 3 - i : i)] = static_cast<unsigned char>(value >> (8 * i));
    };
    const std::vector<Directory_Entry> exif = Directory_Entries(source, exif_at);
    const uint32_t interoperability_at = Pointed_Directory(source, exif, c_interoperabilityPointer);
    for (uint32_t directory : {exif_at, gps_at, interoperability_at}) {
        if (directory == 0) continue;
        for (const Directory_Entry& entry : Directory_Entries(source, directory)) {
            if (entry.bytes > 4) put(moved, entry.at + 8, uint32_t(base + entry.data_at));
            if (entry.tag == c_interoperabilityPointer && directory == exif_at && entry.bytes == 4)
                put(moved, entry.at + 8, uint32_t(base) + interoperability_at);
        }
    }
    file->resize(size_t(base), 0);
    file->insert(file->end(), moved.begin(), moved.end());
    for (const auto& patch : patches) put(*file, patch.first, patch.second);
    return true;
}
