// Metadata made in the tests: an EXIF block written with libexif (orientation, camera fields,
// pixel size, a thumbnail), an XMP packet and colour profiles made with Little CMS from published
// primaries; and the facts read back from a block.
#ifndef PIXMILL_METADATAFIXTURES_H
#define PIXMILL_METADATAFIXTURES_H

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/ImageMetadata.h"
#include "image/TargaImage.h"

// ExposureTime 1/250 as the block (in Motorola order) stores it.
const std::vector<unsigned char> c_exposureBytes = {0, 0, 0, 1, 0, 0, 0, 250};

// An opaque picture whose every pixel differs.
inline TargaImage* Make_Gradient(int width, int height) {
    // Red steps 30 a column and green 40 a row, so up to 9 columns and 7 rows (x*30+5 at most 245,
    // y*40+7 at most 247) no byte wraps and each pixel's red and green pair is its own; larger
    // pictures wrap in the unsigned char cast and can repeat colours.
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            pixels.push_back(static_cast<unsigned char>(x * 30 + 5));
            pixels.push_back(static_cast<unsigned char>(y * 40 + 7));
            pixels.push_back(static_cast<unsigned char>(200 - x * 10 - y * 5));
            pixels.push_back(255);
        }
    // Allocated with new, so the caller deletes the image.
    return new TargaImage(width, height, pixels.data());
}

// The bytes are copied as they are, so they must already be in the block's byte order (Motorola
// here, hence the big-endian Short_Bytes and Long_Bytes), and `components` must agree with the
// format and the byte count, e.g. 7 for a 6-letter ASCII text with its NUL.
inline void Add_Exif_Entry(ExifData* data, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components,
                           const std::vector<unsigned char>& bytes) {
    ExifMem* memory = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(memory);
    entry->tag = tag;
    entry->format = format;
    entry->components = components;
    entry->size = unsigned(bytes.size());
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(memory, ExifLong(bytes.size())));
    std::memcpy(entry->data, bytes.data(), bytes.size());
    // The directory takes its own reference to the entry, so dropping ours and the allocator's
    // leaves the block holding the only ones.
    exif_content_add_entry(data->ifd[ifd], entry);
    exif_entry_unref(entry);
    exif_mem_unref(memory);
}

// The NUL is counted, so a 13-letter text gives 14 bytes, the count the ASCII entries pass as
// components.
inline std::vector<unsigned char> Ascii(const std::string& text) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// Big-endian: 3000 gives 0x0B, 0xB8; values above 65535 lose their high bits.
inline std::vector<unsigned char> Short_Bytes(unsigned value) {
    return {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

// Big-endian: 4000 gives 00 00 0F A0.
inline std::vector<unsigned char> Long_Bytes(uint32_t value) {
    return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

// A camera's block (Motorola order): Orientation 6, Make, Model, DateTime, Copyright,
// DateTimeOriginal, ExposureTime, PixelXDimension 4000 x 3000 and a thumbnail with its directory.
inline std::vector<unsigned char> Camera_Exif_Block() {
    ExifData* data = exif_data_new();
    // Without this option libexif may add or correct entries on save to meet the EXIF
    // specification; unset, the saved block holds just the entries added below.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_MOTOROLA);
    Add_Exif_Entry(data, EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1, Short_Bytes(6));
    Add_Exif_Entry(data, EXIF_IFD_0, EXIF_TAG_MAKE, EXIF_FORMAT_ASCII, 7, Ascii("Pixcam"));
    Add_Exif_Entry(data, EXIF_IFD_0, EXIF_TAG_MODEL, EXIF_FORMAT_ASCII, 10, Ascii("Pixcam X1"));
    Add_Exif_Entry(data, EXIF_IFD_0, EXIF_TAG_DATE_TIME, EXIF_FORMAT_ASCII, 20, Ascii("2024:05:02 11:00:00"));
    Add_Exif_Entry(data, EXIF_IFD_0, EXIF_TAG_COPYRIGHT, EXIF_FORMAT_ASCII, 14, Ascii("Pixmill tests"));
    Add_Exif_Entry(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_FORMAT_ASCII, 20,
                   Ascii("2024:05:01 10:00:00"));
    Add_Exif_Entry(data, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, EXIF_FORMAT_RATIONAL, 1, c_exposureBytes);
    Add_Exif_Entry(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_LONG, 1, Long_Bytes(4000));
    // Stored as SHORT while the X size is LONG; Number_Of reads either format.
    Add_Exif_Entry(data, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, EXIF_FORMAT_SHORT, 1, Short_Bytes(3000));
    Add_Exif_Entry(data, EXIF_IFD_1, EXIF_TAG_COMPRESSION, EXIF_FORMAT_SHORT, 1, Short_Bytes(6));
    // Only a JPEG start and end marker, enough for the block to carry a thumbnail with compression
    // 6 in the first directory.
    const unsigned char thumbnail[] = {0xFF, 0xD8, 0xFF, 0xD9};
    data->data = static_cast<unsigned char*>(std::malloc(sizeof thumbnail));
    std::memcpy(data->data, thumbnail, sizeof thumbnail);
    data->size = sizeof thumbnail;
    unsigned char* saved = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &saved, &size);
    exif_data_unref(data);
    // exif_data_save_data writes the six-byte "Exif\0\0" name first; dropping it gives the bare
    // TIFF-ordered block, and Read_Exif_Facts puts the name back before loading.
    std::vector<unsigned char> block(saved + 6, saved + size);  // without "Exif\0\0"
    std::free(saved);
    return block;
}

// Every field keeps its zero or empty value when the tag is not in the block.
struct Exif_Facts {
    int orientation = 0;  // 0: no tag
    uint32_t pixel_x = 0, pixel_y = 0;
    bool thumbnail = false;
    unsigned ifd1_entries = 0;
    std::string make, model, copyright, taken;  // taken: DateTimeOriginal
    std::vector<unsigned char> exposure;
};

// Read as a C string up to the first NUL; a missing entry or any other format gives "".
inline std::string Text_Entry(const ExifEntry* entry) {
    return entry != nullptr && entry->format == EXIF_FORMAT_ASCII ? std::string(reinterpret_cast<const char*>(entry->data))
                                                                  : std::string();
}

// LONG entries are read as 32 bits, every other format as a 16-bit SHORT; a missing entry gives 0,
// which is why orientation 0 means no tag.
inline uint32_t Number_Of(const ExifEntry* entry, ExifByteOrder order) {
    if (entry == nullptr) return 0;
    return entry->format == EXIF_FORMAT_LONG ? exif_get_long(entry->data, order) : exif_get_short(entry->data, order);
}

inline Exif_Facts Read_Exif_Facts(const std::vector<unsigned char>& block) {
    Exif_Facts facts;
    // The block is stored without the segment name, so it is put back here for
    // exif_data_load_data.
    std::vector<unsigned char> segment = {'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), block.begin(), block.end());
    ExifData* data = exif_data_new();
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data, segment.data(), unsigned(segment.size()));
    // Taken from the loaded block, so Intel and Motorola blocks both read correctly.
    const ExifByteOrder order = exif_data_get_byte_order(data);
    facts.orientation = int(Number_Of(exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION), order));
    facts.pixel_x = Number_Of(exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_X_DIMENSION), order);
    facts.pixel_y = Number_Of(exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_PIXEL_Y_DIMENSION), order);
    facts.thumbnail = data->data != nullptr && data->size > 0;
    facts.ifd1_entries = data->ifd[EXIF_IFD_1]->count;
    facts.make = Text_Entry(exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_MAKE));
    facts.model = Text_Entry(exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_MODEL));
    facts.copyright = Text_Entry(exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_COPYRIGHT));
    facts.taken = Text_Entry(exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_DATE_TIME_ORIGINAL));
    if (const ExifEntry* exposure = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_EXPOSURE_TIME))
        facts.exposure.assign(exposure->data, exposure->data + exposure->size);
    exif_data_unref(data);
    return facts;
}

// A profile's bytes as Little CMS writes them; the profile is closed.
inline std::vector<unsigned char> Profile_Bytes(cmsHPROFILE profile) {
    // Little CMS is asked twice: with no buffer for the size, then to fill a buffer of that size.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<unsigned char> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    // The handle is closed here, so the caller must not use it afterwards.
    cmsCloseProfile(profile);
    return bytes;
}

// A profile of the primaries and white point given (CIE xy) with the sRGB tone curve or a pure
// gamma, written by Little CMS.
inline std::vector<unsigned char> Make_Rgb_Profile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries,
                                                   double gamma, const char* description) {
    // A gamma of 0 or less, or a curve Little CMS cannot build, falls back to the sRGB curve:
    // parametric type 4 with exponent 2.4 above 0.04045 and slope 1/12.92 below it.
    cmsToneCurve* curve = gamma > 0 ? cmsBuildGamma(nullptr, gamma) : nullptr;
    if (curve == nullptr) {
        const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
    }
    // One curve serves all three channels; it is freed only after the profile has been saved.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // The description goes in as one en-US text entry.
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    std::vector<unsigned char> bytes = Profile_Bytes(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

// Display P3: DCI-P3 primaries, D65 white, the sRGB curve.
inline std::vector<unsigned char> Display_P3_Profile() {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    return Make_Rgb_Profile(d65, primaries, 0, "Display P3");
}

// Adobe RGB (1998): its primaries, D65 white, gamma 563/256.
inline std::vector<unsigned char> Adobe_Rgb_Profile() {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.640, 0.330, 1.0}, {0.210, 0.710, 1.0}, {0.150, 0.060, 1.0}};
    // 563/256 is 2.19921875.
    return Make_Rgb_Profile(d65, primaries, 563.0 / 256.0, "Adobe RGB (1998)");
}

inline std::vector<unsigned char> Srgb_Profile() { return Profile_Bytes(cmsCreate_sRGBProfile()); }

const char c_xmpPacket[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jpeg\"/></rdf:RDF></x:xmpmeta>"
    "<?xpacket end=\"w\"?>";

// All three: the camera's block, an XMP packet and the Display P3 profile.
inline std::shared_ptr<Image_Metadata> Camera_Metadata() {
    // Each call builds new blocks, so tests can change one without touching another's.
    auto metadata = std::make_shared<Image_Metadata>();
    metadata->exif = Camera_Exif_Block();
    // strlen stops at the literal's terminating NUL, so the packet carries no NUL byte.
    metadata->xmp.assign(c_xmpPacket, c_xmpPacket + std::strlen(c_xmpPacket));
    metadata->icc = Display_P3_Profile();
    return metadata;
}

#endif
