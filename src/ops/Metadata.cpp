// Removing the camera data, converting to sRGB through the picture's profile, and `info`.
#include "ops/Metadata.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "image/ExifBlock.h"
#include "image/ColourProfiles.h"
#include "image/TargaImage.h"
#include "system/MemoryBudget.h"
#include "system/Messages.h"
#include "system/Parallel.h"

namespace {

// A command that changes only the metadata still takes the pixels as its own: it is then a
// change of the picture like any other (an undo step in the window), never a borrower dropped
// as unchanged.
bool Replace_Metadata(TargaImage& image, std::shared_ptr<Image_Metadata> metadata) {
    // When the picture cannot take its pixels as its own, the metadata is left untouched and false
    // goes back to the caller.
    if (!image.Own_Pixels()) return false;
    image.metadata = std::move(metadata);
    return true;
}

// Returns a fresh object, a copy of the picture's metadata or a default one when it has none, so a
// caller can edit it while the picture still points at the old one until Replace_Metadata swaps it
// in.
std::shared_ptr<Image_Metadata> Copy_Of(const TargaImage& image) {
    return image.metadata ? std::make_shared<Image_Metadata>(*image.metadata) : std::make_shared<Image_Metadata>();
}

// Straight colour through the transform, premultiplied back by the rule of every reader
// (floor(c * a / 255)); the alpha bytes pass through Little CMS unchanged.
void Convert_Rows(const Srgb_Transform& transform, unsigned char* pixels, size_t count, unsigned char* work) {
    // The table has one row of 256 per alpha, so the row for alpha a starts at a * 256 and maps a
    // stored channel byte to its straight value.
    const unsigned char* const straight = Straight_Colour_Table();
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* pixel = pixels + i * 4;
        const unsigned char* row = straight + pixel[3] * 256;
        unsigned char* out = work + i * 4;
        out[0] = row[pixel[0]];
        out[1] = row[pixel[1]];
        out[2] = row[pixel[2]];
        out[3] = pixel[3];
    }
    // The conversion runs in place in work; pixels still hold the original alpha, which the loop
    // below uses to premultiply again.
    transform.Convert(work, work, count);
    for (size_t i = 0; i < count; ++i) {
        unsigned char* pixel = pixels + i * 4;
        const unsigned alpha = pixel[3];
        // Example: a converted red of 200 at alpha 128 gives 200 * 128 / 255 = 100.39, stored as
        // 100.
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<unsigned char>(alpha == 0 ? 0 : work[i * 4 + c] * alpha / 255);
    }
}

// ---- info ----

enum class Alpha_Kind { None, Binary, Partial };

struct Pixel_Census {
    Alpha_Kind alpha = Alpha_Kind::None;
    uint64_t colours = 0;
    bool counted = false;  // false when the working memory was not there
};

// One pass: opaque colours go into a bitmap of every RGB value (2 MiB), the fully transparent
// (stored as zero) are one value, and the rest, only in pictures with partial alpha, are sorted.
Pixel_Census Take_Census(const TargaImage& image) {
    // An empty picture or one without pixels counts as counted, with no colours and alpha none.
    Pixel_Census census;
    const size_t count = size_t(image.width) * size_t(image.height);
    if (image.pixels == nullptr || count == 0) {
        census.counted = true;
        return census;
    }
    std::vector<uint64_t> opaque;
    std::vector<uint32_t> others;
    // 2^18 words of 64 bits give one bit for each of the 2^24 RGB values; if they cannot be had,
    // counted stays false.
    try {
        opaque.assign(size_t(1) << 18, 0);
    } catch (const std::bad_alloc&) {
        return census;
    }
    bool transparent = false, partial = false;
    const unsigned char* pixel = image.pixels;
    for (size_t i = 0; i < count; ++i, pixel += 4) {
        // Red goes in the low byte, blue in bits 16-23.
        const uint32_t rgb = pixel[0] | (uint32_t(pixel[1]) << 8) | (uint32_t(pixel[2]) << 16);
        if (pixel[3] == 255) {
            // Word rgb >> 6, bit rgb & 63; for example rgb 65 sets bit 1 of word 1.
            opaque[rgb >> 6] |= uint64_t(1) << (rgb & 63);
            continue;
        }
        // Only a transparent pixel whose colour bytes are all zero is folded into the single
        // transparent value; one with non-zero colour bytes goes to the sorted list.
        if (pixel[3] == 0 && rgb == 0) {
            transparent = true;
            continue;
        }
        // Only alpha 1 to 254 marks the picture as partial; transparent pixels with colour still
        // land in others without it.
        partial = partial || pixel[3] != 0;
        // On the first pixel that is not opaque, room for every remaining pixel is reserved at
        // once, after checking the budget, so push_back does not grow the vector again.
        if (others.empty() && !Memory_Fits(uint64_t(count - i) * 4)) return census;
        try {
            if (others.empty()) others.reserve(count - i);
            others.push_back(rgb | (uint32_t(pixel[3]) << 24));
        } catch (const std::bad_alloc&) {
            return census;
        }
    }
    // Each set bit is one distinct opaque colour.
    for (uint64_t word : opaque) census.colours += uint64_t(__builtin_popcountll(word));
    std::sort(others.begin(), others.end());
    // The list values carry an alpha below 255 in their top byte, so they can never equal a bitmap
    // colour, and the zero transparent value is kept out of the list, so the three counts add up
    // to distinct RGBA values.
    census.colours += uint64_t(std::unique(others.begin(), others.end()) - others.begin());
    census.colours += transparent ? 1 : 0;
    const bool any_not_opaque = transparent || !others.empty();
    // Partial for any alpha 1 to 254, binary when the only other alpha besides 255 is 0, none when
    // every pixel is opaque.
    census.alpha = partial ? Alpha_Kind::Partial : any_not_opaque ? Alpha_Kind::Binary : Alpha_Kind::None;
    census.counted = true;
    return census;
}

// "1234 bytes", with the camera model and the date the photo was taken (or the file's date) when
// the block has them.
std::string Exif_Summary(const std::vector<unsigned char>& exif) {
    // The standard EXIF tag numbers of the camera model, the file date and the original date.
    const unsigned c_model = 0x0110, c_dateTime = 0x0132, c_dateTimeOriginal = 0x9003;
    std::string line = std::to_string(exif.size()) + " bytes";
    const std::string model = Exif_Text_Field(exif, c_model);
    std::string date = Exif_Text_Field(exif, c_dateTimeOriginal, true);
    if (date.empty()) date = Exif_Text_Field(exif, c_dateTime);
    if (!model.empty()) line += ", Model " + model;
    if (!date.empty()) line += ", " + date;
    return line;
}

}  // namespace

bool Strip_Metadata(TargaImage& image) {
    // Nothing to remove returns true without taking the pixels, so no change is recorded.
    if (!image.metadata || (image.metadata->exif.empty() && image.metadata->xmp.empty())) return true;
    std::shared_ptr<Image_Metadata> stripped = Copy_Of(image);
    stripped->exif.clear();
    stripped->xmp.clear();
    return Replace_Metadata(image, std::move(stripped));
}

bool Convert_To_Srgb(TargaImage& image) {
    if (!image.metadata || image.metadata->icc.empty()) return true;
    const std::vector<unsigned char>& icc = image.metadata->icc;
    std::shared_ptr<Image_Metadata> converted = Copy_Of(image);
    converted->icc.clear();
    // An sRGB profile is only dropped; the pixels are not touched.
    if (Profile_Is_Srgb(icc)) return Replace_Metadata(image, std::move(converted));
    std::string reason;
    // On failure, reason receives the text reported below.
    const std::shared_ptr<const Srgb_Transform> transform = Srgb_Transform::For_Profile(icc, Profile_Input::Rgba, &reason);
    if (!transform) {
        Report_Error("to-srgb: " + reason + "; the picture is left as it is.");
        return false;
    }
    // The transform is built before the pixels are taken, so an unusable profile changes nothing.
    if (!image.Own_Pixels()) return false;
    const size_t row_pixels = size_t(image.width);
    const size_t step = Rows_Per_Progress_Step(image.width);
    // One work buffer of step rows per core. For example, width 1000, 16 rows and 8 cores ask for
    // 1000 * 4 * 16 * 8 = 512000 bytes.
    if (!Memory_Fits(uint64_t(row_pixels) * 4 * step * Machine_Cores())) return Report_Out_Of_Memory();
    unsigned char* const pixels = image.pixels;
    bool short_of_memory = false;
    For_Row_Bands(image.width, image.height, [&](size_t first_row, size_t end_row) {
        // Each band allocates its own buffer; a failure is flagged instead of thrown, and that
        // band is left as it was.
        std::unique_ptr<unsigned char[]> work(new (std::nothrow) unsigned char[(end_row - first_row) * row_pixels * 4]);
        if (!work) {
            short_of_memory = true;
            return;
        }
        Convert_Rows(*transform, pixels + first_row * row_pixels * 4, (end_row - first_row) * row_pixels, work.get());
    });
    if (short_of_memory) return Report_Out_Of_Memory();
    // The profile is dropped only after every band has been converted.
    image.metadata = std::move(converted);
    return true;
}

std::vector<std::string> Image_Info_Lines(const TargaImage& image) {
    std::vector<std::string> lines;
    lines.push_back("size: " + std::to_string(image.width) + " x " + std::to_string(image.height));
    const Pixel_Census census = Take_Census(image);
    // Indexed in the order of Alpha_Kind: None, Binary, Partial.
    static const char* const c_alpha[] = {"none", "binary", "partial"};
    lines.push_back(std::string("alpha: ") + c_alpha[int(census.alpha)]);
    lines.push_back("colours: " + (census.counted ? std::to_string(census.colours) : std::string("not counted (not enough memory)")));
    // An empty metadata object stands in when the picture has none, so every field prints "none".
    static const Image_Metadata c_nothing;
    const Image_Metadata& metadata = image.metadata ? *image.metadata : c_nothing;
    if (metadata.icc.empty()) {
        lines.push_back("profile: none");
    } else {
        std::string description = Profile_Description(metadata.icc);
        if (description.empty()) description = "(no description)";
        lines.push_back("profile: " + description + " (" + std::to_string(metadata.icc.size()) + " bytes)");
    }
    lines.push_back("exif: " + (metadata.exif.empty() ? std::string("none") : Exif_Summary(metadata.exif)));
    lines.push_back("xmp: " + (metadata.xmp.empty() ? std::string("none") : std::to_string(metadata.xmp.size()) + " bytes"));
    lines.push_back("loaded from: " + (metadata.loaded_from.empty() ? std::string("none")
                                                                    : metadata.loaded_from + " (" + metadata.loaded_format + ")"));
    return lines;
}
