// WebP, TIFF, GIF, BMP, Netpbm and HEIC/AVIF files, and photos turned upright: every committed
// file reads as its reference decoder read it (tests/data/make_format_fixtures.py), what the
// writers write reads back (the lossless ones to the same bytes), and broken or oversized files
// are refused with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <stb_image.h>

#include "formats/ImageFormats.h"
#include "formats/PixelForms.h"
#include "image/TargaImage.h"
#include "support/ForeignFixtures.h"
#include "support/TgaFixture.h"
#include "support/TiffFixture.h"

namespace {

std::string Format_Fixture(const std::string& name) { return Fixture_Path("formats/" + name); }

// A load through the dispatcher, which picks the reader by the file's first bytes.
Decoded Load_Any(const std::string& path) {
    return Decode_With([&](int* w, int* h) -> unsigned char* {
        std::unique_ptr<TargaImage> image(TargaImage::Load_Image(const_cast<char*>(path.c_str())));
        if (!image) return nullptr;
        *w = image->width;
        *h = image->height;
        unsigned char* pixels = static_cast<unsigned char*>(std::malloc(Pixels_Of(*image).size()));
        std::memcpy(pixels, image->pixels, Pixels_Of(*image).size());
        return pixels;
    });
}

int Largest_Difference(const Bytes& a, const Bytes& b) {
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

typedef bool (*Encoder)(int, int, const unsigned char*, std::vector<unsigned char>*);
typedef unsigned char* (*Decoder)(const unsigned char*, size_t, int*, int*, uint64_t);

Decoded Round_Trip(Encoder encode, Decoder decode, int width, int height, const Bytes& pixels, Bytes* file) {
    file->clear();
    EXPECT_TRUE(encode(width, height, pixels.data(), file));
    return Decode_With([&](int* w, int* h) { return decode(file->data(), file->size(), w, h, c_maxLoadPixels); });
}

// A picture of few colours, some translucent and some transparent.
Bytes Few_Colours(int width, int height) {
    return Premultiplied(width, height, [](int x, int y) {
        static const int alphas[4] = {255, 0, 77, 200};
        return Straight{(x % 3) * 100, (y % 4) * 60, 30, alphas[(x + y) % 4]};
    });
}

// A picture of many colours, opaque.
Bytes Many_Colours(int width, int height) {
    return Premultiplied(width, height, [](int x, int y) { return Straight{x * 7 % 256, y * 5 % 256, (x * y) % 256, 255}; });
}

}  // namespace

TEST(ImageFormats, FilesReadAsTheirReferenceDecodersReadThem) {
    const struct Case {
        const char* name;
        int tolerance;  // largest difference allowed in a byte
    } cases[] = {
        {"webp_lossless_alpha.webp", 0}, {"webp_lossy.webp", 0}, {"webp_lossy_alpha.webp", 0},
        {"webp_animated.webp", 0},
        {"tiff_bilevel.tif", 0}, {"tiff_gray8_lzw.tif", 0}, {"tiff_gray16.tif", 0}, {"tiff_palette.tif", 0},
        {"tiff_rgb_deflate.tif", 0}, {"tiff_rgb_packbits_tiles.tif", 0}, {"tiff_rgb_lzw_strips.tif", 0},
        {"tiff_rgb16.tif", 0}, {"tiff_rgba_unassociated.tif", 0}, {"tiff_cmyk.tif", 0},
        {"tiff_orientation6.tif", 0}, {"tiff_ycbcr_jpeg.tif", 0},
        // ImageMagick premultiplies by rounding, the image by truncating: one step apart.
        {"tiff_rgba_associated.tif", 1},
        {"gif_transparent.gif", 0}, {"gif_interlaced.gif", 0}, {"gif_animated.gif", 0},
        {"bmp_rgb24.bmp", 0}, {"bmp_palette8.bmp", 0}, {"bmp_bilevel.bmp", 0}, {"bmp_rgb565.bmp", 1},  // 5 and 6 bits widened by repeating their top bits, not by rounding
        {"bmp_rgba32.bmp", 0},
        {"pnm_plain.pbm", 0}, {"pnm_binary.pbm", 0}, {"pnm_plain.pgm", 0}, {"pnm_binary.pgm", 0},
        {"pnm_plain.ppm", 0}, {"pnm_binary.ppm", 0}, {"pnm_gray16.pgm", 0}, {"pnm_rgba.pam", 0},
        {"pnm_maxval1000.ppm", 0},
        {"heif_photo.heic", 0}, {"heif_alpha.heic", 0}, {"heif_photo.avif", 0},
        {"jpeg_orientation1.jpg", 0}, {"jpeg_orientation2.jpg", 0}, {"jpeg_orientation3.jpg", 0},
        {"jpeg_orientation4.jpg", 0}, {"jpeg_orientation5.jpg", 0}, {"jpeg_orientation6.jpg", 0},
        {"jpeg_orientation7.jpg", 0}, {"jpeg_orientation8.jpg", 0},
    };
    for (const Case& c : cases) {
        const Decoded loaded = Load_Any(Format_Fixture(c.name));
        const Decoded reference = Decode_With([&](int* w, int* h) {
            return Load_Png_File(Format_Fixture(std::string(c.name) + ".ref.png").c_str(), w, h);
        });
        ASSERT_TRUE(reference.ok) << c.name;
        ASSERT_TRUE(loaded.ok) << c.name << ": " << loaded.output;
        EXPECT_EQ(loaded.output, "") << c.name;
        EXPECT_EQ(loaded.width, reference.width) << c.name;
        EXPECT_EQ(loaded.height, reference.height) << c.name;
        ASSERT_EQ(loaded.pixels.size(), reference.pixels.size()) << c.name;
        EXPECT_LE(Largest_Difference(loaded.pixels, reference.pixels), c.tolerance) << c.name;
    }
}

TEST(ImageFormats, LosslessWritersGiveBackTheSameBytes) {
    const struct Case {
        const char* what;
        Encoder encode;
        Decoder decode;
        bool keeps_partial_alpha;
        bool keeps_many_colours;
    } cases[] = {
        {"TIFF", Encode_Tiff, Decode_Tiff, true, true},
        {"WebP", Encode_Webp, Decode_Webp, true, false},
        {"BMP", Encode_Bmp, Decode_Bmp, true, true},
        {"PAM", Encode_Pam, Decode_Pnm, true, true},
        {"PNM", Encode_Pnm, Decode_Pnm, false, true},
        {"GIF", Encode_Gif, Decode_Gif, false, false},
    };
    const int w = 37, h = 23;
    // Opaque and fully transparent pixels only: what every format holds.
    const Bytes binary_alpha = Premultiplied(w, h, [](int x, int y) {
        return Straight{(x % 3) * 120, (y % 4) * 80, 30, (x + y) % 5 == 0 ? 0 : 255};
    });
    const Bytes opaque_gray = Premultiplied(w, h, [](int x, int y) {
        const int level = (x * 11 + y) % 256;
        return Straight{level, level, level, 255};
    });
    for (const Case& c : cases) {
        std::vector<Bytes> pictures = {opaque_gray};
        if (c.keeps_partial_alpha) pictures.push_back(Few_Colours(w, h));
        if (c.keeps_many_colours) pictures.push_back(Many_Colours(w, h));
        if (std::string(c.what) != "PNM" && std::string(c.what) != "BMP") pictures.push_back(binary_alpha);
        for (size_t i = 0; i < pictures.size(); ++i) {
            Bytes file;
            const Decoded back = Round_Trip(c.encode, c.decode, w, h, pictures[i], &file);
            ASSERT_TRUE(back.ok) << c.what << " picture " << i << ": " << back.output;
            EXPECT_EQ(back.width, w);
            EXPECT_EQ(back.height, h);
            EXPECT_EQ(back.pixels, pictures[i]) << c.what << " picture " << i;
        }
    }
}

// A negative height in the header says the rows are stored top row first (as many programs
// write them); the picture reads the same either way.
TEST(ImageFormats, BmpRowsStoredTopDownReadAsBottomUp) {
    const int w = 13, h = 9;
    for (const Bytes& picture : {Many_Colours(w, h), Few_Colours(w, h)}) {
        Bytes file;
        ASSERT_TRUE(Encode_Bmp(w, h, picture.data(), &file));
        const uint32_t offset = file[10] | (file[11] << 8) | (file[12] << 16) | (uint32_t(file[13]) << 24);
        const int bits = file[28] | (file[29] << 8);
        const size_t stride = (size_t(w) * size_t(bits) + 31) / 32 * 4;
        Bytes top_down(file.begin(), file.begin() + offset);
        for (int row = h - 1; row >= 0; --row)
            top_down.insert(top_down.end(), file.begin() + offset + row * stride, file.begin() + offset + (row + 1) * stride);
        const int32_t negative = -h;
        std::memcpy(top_down.data() + 22, &negative, 4);
        const Decoded back = Decode_With(
            [&](int* rw, int* rh) { return Decode_Bmp(top_down.data(), top_down.size(), rw, rh, c_maxLoadPixels); });
        ASSERT_TRUE(back.ok) << back.output;
        EXPECT_EQ(back.width, w);
        EXPECT_EQ(back.height, h);
        EXPECT_EQ(back.pixels, picture);
    }
}

namespace {

// A 4 x 3 BMP of `entries` palette entries (entry i is red i * 10, green i * 20, blue
// 255 - i * 10) around the given pixel bytes; run-length unless told otherwise.  With `core`, the
// OS/2 core header of 12 bytes and 3-byte entries.
Bytes Palette_Bmp(int bits, const Bytes& runs, uint32_t entries = 16, bool run_length = true, bool core = false) {
    const uint32_t offset = 14 + (core ? 12 + entries * 3 : 40 + entries * 4), file_bytes = offset + uint32_t(runs.size());
    Bytes file = {'B', 'M'};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    put32(file_bytes);
    put32(0);
    put32(offset);
    if (core) {
        put32(12);
        file.insert(file.end(), {4, 0, 3, 0, 1, 0, static_cast<unsigned char>(bits), 0});
    } else {
        put32(40);
        put32(4);
        put32(3);
        file.insert(file.end(), {1, 0, static_cast<unsigned char>(bits), 0});
        put32(!run_length ? 0 : bits == 8 ? 1 : 2);
        put32(uint32_t(runs.size()));
        put32(2835);
        put32(2835);
        put32(entries);
        put32(0);
    }
    for (uint32_t i = 0; i < entries; ++i) {
        const unsigned char level = static_cast<unsigned char>(i * 10);
        file.insert(file.end(), {static_cast<unsigned char>(255 - level), static_cast<unsigned char>(level * 2), level});
        if (!core) file.push_back(0);
    }
    file.insert(file.end(), runs.begin(), runs.end());
    return file;
}

// Palette_Bmp's pixels of the given indices (top row first): an index past the table's
// `entries` is opaque black.
Bytes Palette_Pixels(const std::vector<int>& indices, int entries) {
    Bytes expected;
    for (int index : indices) {
        const unsigned char level = static_cast<unsigned char>(index * 10);
        if (index < entries)
            expected.insert(expected.end(), {level, static_cast<unsigned char>(level * 2), static_cast<unsigned char>(255 - level), 255});
        else
            expected.insert(expected.end(), {0, 0, 0, 255});
    }
    return expected;
}

}  // namespace

// Runs of one index, pixels as they are (padded to a whole word), a jump, rows ended early and
// the end mark, in both run-length kinds: skipped pixels are palette entry 0.
TEST(ImageFormats, RunLengthBmpReadsEveryKindOfRun) {
    const Bytes rle8 = {3, 5, 0, 0,  0, 3, 1, 2, 3, 0, 1, 7, 0, 0,  0, 2, 1, 0, 2, 9, 0, 1};
    const Bytes rle4 = {3, 0x55, 0, 0,  0, 3, 0x12, 0x30, 1, 0x70, 0, 0,  0, 2, 1, 0, 2, 0x99, 0, 1};
    const int indices[12] = {0, 9, 9, 0, 1, 2, 3, 7, 5, 5, 5, 0};  // top row first
    Bytes expected;
    for (int index : indices) {
        const unsigned char level = static_cast<unsigned char>(index * 10);
        expected.insert(expected.end(), {level, static_cast<unsigned char>(level * 2), static_cast<unsigned char>(255 - level), 255});
    }
    for (const auto& c : {std::make_pair(8, rle8), std::make_pair(4, rle4)}) {
        const Bytes file = Palette_Bmp(c.first, c.second);
        const Decoded back =
            Decode_With([&](int* w, int* h) { return Decode_Bmp(file.data(), file.size(), w, h, c_maxLoadPixels); });
        ASSERT_TRUE(back.ok) << c.first << " bits: " << back.output;
        EXPECT_EQ(back.width, 4);
        EXPECT_EQ(back.height, 3);
        EXPECT_EQ(back.pixels, expected) << c.first << " bits";
        // Without its end mark the last row is unfinished: the file is refused.
        const Bytes cut = Palette_Bmp(c.first, Bytes(c.second.begin(), c.second.end() - 2));
        const Decoded refused =
            Decode_With([&](int* w, int* h) { return Decode_Bmp(cut.data(), cut.size(), w, h, c_maxLoadPixels); });
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.output, "BMP Error: file ends inside the pixels\n");
    }
}

// Plain 24- and 32-bit rows are read without stb_image: every kind of header, mask, alpha and
// row order gives the pixels stb_image gives (its straight RGBA made the image's form), files the
// plain reader leaves to stb_image included; a gap before the pixels is skipped as bfOffBits says,
// giving the pixels stb_image gives for the same file without it.
struct Plain_Bmp_Case {
    const char* what;
    int width, height;  // height < 0: top row first
    unsigned bits, header_bytes;
    uint32_t compression;
    uint32_t masks[4];     // red, green, blue, alpha, in a header of 56 bytes or more
    int alpha_kind;        // 0 all zero, 1 varied with zeros, 2 all 255
    unsigned gap;          // bytes between the header and the pixels
};

Bytes Plain_Bmp(const Plain_Bmp_Case& c) {
    const size_t row_bytes = (size_t(c.width) * c.bits / 8 + 3) / 4 * 4, rows = size_t(std::abs(c.height));
    const uint32_t offset = 14 + c.header_bytes + c.gap;
    Bytes file(offset + row_bytes * rows, 0);
    const auto put32 = [&file](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, offset);
    put32(14, c.header_bytes);
    put32(18, uint32_t(c.width));
    put32(22, uint32_t(c.height));
    file[26] = 1;
    file[28] = static_cast<unsigned char>(c.bits);
    put32(30, c.compression);
    if (c.header_bytes >= 56)
        for (int i = 0; i < 4; ++i) put32(54 + 4 * i, c.masks[i]);
    uint32_t state = 12345;
    for (size_t y = 0; y < rows; ++y)
        for (int x = 0; x < c.width; ++x) {
            unsigned char* pixel = &file[offset + y * row_bytes + size_t(x) * c.bits / 8];
            for (unsigned b = 0; b < c.bits / 8; ++b) {
                state = state * 1664525u + 1013904223u;
                pixel[b] = static_cast<unsigned char>(state >> 24);
            }
            if (c.bits == 32) pixel[3] = c.alpha_kind == 0 ? 0 : c.alpha_kind == 2 ? 255 : (x + y) % 3 == 0 ? 0 : pixel[3];
        }
    return file;
}

TEST(ImageFormats, PlainBmpRowsReadAsStbImageReadsThem) {
    const uint32_t standard[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
    const uint32_t swapped[4] = {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u};
    const uint32_t none[4] = {0, 0, 0, 0};
    const Plain_Bmp_Case cases[] = {
        {"24-bit, rows padded", 5, 3, 24, 40, 0, {}, 2, 0},
        {"24-bit, top row first", 3, -4, 24, 40, 0, {}, 2, 0},
        {"24-bit, version 5 header", 7, 2, 24, 124, 0, {}, 2, 0},
        {"32-bit, alpha used", 4, 3, 32, 40, 0, {}, 1, 0},
        {"32-bit, alpha all 0 is opaque", 4, 3, 32, 40, 0, {}, 0, 0},
        {"32-bit, version 3 header, alpha all 0", 3, -3, 32, 56, 0, {none[0], none[1], none[2], none[3]}, 0, 0},
        {"32-bit, version 5 header's masks ignored", 3, 2, 32, 124, 0,
         {swapped[0], swapped[1], swapped[2], swapped[3]}, 1, 0},
        {"bit fields, whole bytes", 5, 3, 32, 108, 3, {standard[0], standard[1], standard[2], standard[3]}, 1, 0},
        {"bit fields, alpha all 0 stays transparent", 5, 3, 32, 108, 3,
         {standard[0], standard[1], standard[2], standard[3]}, 0, 0},
        {"bit fields in another order (stb_image)", 4, 2, 32, 108, 3,
         {swapped[0], swapped[1], swapped[2], swapped[3]}, 1, 0},
        {"bit fields without alpha (stb_image)", 4, 2, 32, 108, 3, {standard[0], standard[1], standard[2], 0}, 1, 0},
        {"a gap before the pixels", 4, 2, 24, 40, 0, {}, 2, 8},
        {"a gap before 32-bit rows", 3, -2, 32, 40, 0, {}, 1, 12},
        {"a gap before bit fields in another order (stb_image)", 4, 2, 32, 108, 3,
         {swapped[0], swapped[1], swapped[2], swapped[3]}, 1, 6},
    };
    for (const Plain_Bmp_Case& c : cases) {
        const Bytes file = Plain_Bmp(c);
        const Decoded back = Decode_With([&](int* w, int* h) { return Decode_Bmp(file.data(), file.size(), w, h, c_maxLoadPixels); });
        Plain_Bmp_Case gapless = c;
        gapless.gap = 0;
        const Bytes tidy = Plain_Bmp(gapless);
        int w = 0, h = 0, channels = 0;
        unsigned char* reference = stbi_load_from_memory(tidy.data(), int(tidy.size()), &w, &h, &channels, 4);
        if (reference == nullptr) {
            EXPECT_FALSE(back.ok) << c.what;
            EXPECT_EQ(back.output, "BMP Error: " + std::string(stbi_failure_reason()) + "\n") << c.what;
            continue;
        }
        Bytes expected(size_t(w) * size_t(h) * 4);
        Copy_Into_Image(reference, size_t(w) * 4, false, w, h, expected.data());
        stbi_image_free(reference);
        ASSERT_TRUE(back.ok) << c.what << ": " << back.output;
        EXPECT_EQ(back.width, c.width) << c.what;
        EXPECT_EQ(back.height, std::abs(c.height)) << c.what;
        EXPECT_EQ(back.pixels, expected) << c.what;
    }
}

// Uncompressed palette files with the Windows header or the OS/2 core header (3-byte entries),
// full colour tables and short ones: each pixel is its entry, an index past the table opaque
// black (never memory the reader did not fill); a file whose pixels start inside its header has
// no table and is refused.
TEST(ImageFormats, PaletteBmpIndicesPastTheColourTableAreBlack) {
    const struct Case {
        const char* what;
        int bits;
        uint32_t entries;
        bool core;
        Bytes rows;                // bottom row first, 4 bytes a row
        std::vector<int> indices;  // top row first
    } cases[] = {
        {"8 bits, 2 entries", 8, 2, false, {0, 1, 5, 1, 1, 0, 0, 0, 200, 200, 0, 1}, {200, 200, 0, 1, 1, 0, 0, 0, 0, 1, 5, 1}},
        {"4 bits, 5 entries", 4, 5, false, {0x01, 0x23, 0, 0, 0x45, 0x67, 0, 0, 0x89, 0xAF, 0, 0},
         {8, 9, 10, 15, 4, 5, 6, 7, 0, 1, 2, 3}},
        {"OS/2, 1 bit, 2 entries", 1, 2, true, {0xA0, 0, 0, 0, 0x50, 0, 0, 0, 0xC0, 0, 0, 0},
         {1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0}},
        {"OS/2, 4 bits, 16 entries", 4, 16, true, {0x01, 0x23, 0, 0, 0x45, 0x67, 0, 0, 0x89, 0xAF, 0, 0},
         {8, 9, 10, 15, 4, 5, 6, 7, 0, 1, 2, 3}},
        {"OS/2, 8 bits, 5 entries", 8, 5, true, {0, 1, 4, 5, 7, 255, 2, 3, 4, 4, 4, 4}, {4, 4, 4, 4, 7, 255, 2, 3, 0, 1, 4, 5}},
        {"OS/2, 8 bits, 256 entries", 8, 256, true, {0, 1, 4, 5, 7, 255, 2, 3, 4, 4, 4, 4},
         {4, 4, 4, 4, 7, 255, 2, 3, 0, 1, 4, 5}},
    };
    for (const Case& c : cases) {
        const Bytes file = Palette_Bmp(c.bits, c.rows, c.entries, false, c.core);
        const Decoded back =
            Decode_With([&](int* w, int* h) { return Decode_Bmp(file.data(), file.size(), w, h, c_maxLoadPixels); });
        ASSERT_TRUE(back.ok) << c.what << ": " << back.output;
        EXPECT_EQ(back.width, 4) << c.what;
        EXPECT_EQ(back.height, 3) << c.what;
        EXPECT_EQ(back.pixels, Palette_Pixels(c.indices, int(c.entries))) << c.what;
        Bytes headless = file;
        headless[10] = c.core ? 24 : 36;  // the pixels "start" inside the header
        headless[11] = headless[12] = headless[13] = 0;
        const Decoded refused =
            Decode_With([&](int* w, int* h) { return Decode_Bmp(headless.data(), headless.size(), w, h, c_maxLoadPixels); });
        EXPECT_FALSE(refused.ok) << c.what;
        EXPECT_EQ(refused.output, "BMP Error: file has no colour table\n") << c.what;
    }
}

// 16-bit rows behind a colour table (biClrUsed entries, as some writers put there) are read from
// where bfOffBits puts them: 5-5-5 without bit fields, else the file's masks (here 5-6-5, after
// the header), each field widened so that its largest value is 255 (bits repeated: 5 bits v give
// v << 3 | v >> 2, 6 bits v << 2 | v >> 4).
TEST(ImageFormats, SixteenBitBmpBehindAColourTableReadsFromBfOffBits) {
    const uint16_t values[6] = {0x7FFF, 0x0000, 0x4210, 0x001F, 0x03E0, 0xFC00};  // bottom row first, 3 x 2
    for (const bool fields : {false, true}) {
        const uint32_t entries = 4, masks_bytes = fields ? 12 : 0, offset = 14 + 40 + masks_bytes + entries * 4;
        Bytes file = {'B', 'M'};
        const auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        put32(offset + 16);
        put32(0);
        put32(offset);
        for (uint32_t v : {40u, 3u, 2u}) put32(v);
        file.insert(file.end(), {1, 0, 16, 0});
        for (uint32_t v : {fields ? 3u : 0u, 16u, 2835u, 2835u, entries, 0u}) put32(v);
        if (fields)
            for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) put32(mask);
        for (uint32_t i = 0; i < entries; ++i) put32(0x00445566u);  // a colour table the pixels do not use
        for (int row = 0; row < 2; ++row) {
            for (int x = 0; x < 3; ++x) file.insert(file.end(), {uint8_t(values[row * 3 + x]), uint8_t(values[row * 3 + x] >> 8)});
            file.insert(file.end(), {0, 0});  // rows padded to 4 bytes
        }
        const Decoded back =
            Decode_With([&](int* w, int* h) { return Decode_Bmp(file.data(), file.size(), w, h, c_maxLoadPixels); });
        ASSERT_TRUE(back.ok) << back.output;
        Bytes expected;
        const auto widen = [](unsigned v, int bits) { return uint8_t(bits == 5 ? v << 3 | v >> 2 : v << 2 | v >> 4); };
        for (int row = 1; row >= 0; --row)
            for (int x = 0; x < 3; ++x) {
                const unsigned v = values[row * 3 + x];
                if (fields)
                    expected.insert(expected.end(), {widen(v >> 11, 5), widen((v >> 5) & 63, 6), widen(v & 31, 5), 255});
                else
                    expected.insert(expected.end(), {widen((v >> 10) & 31, 5), widen((v >> 5) & 31, 5), widen(v & 31, 5), 255});
            }
        EXPECT_EQ(back.pixels, expected) << (fields ? "5-6-5 bit fields" : "5-5-5");
    }
}

TEST(ImageFormats, WebpIsLosslessUpTo256ColoursAndLossyAbove) {
    const int w = 64, h = 40;
    Bytes file;
    const Bytes few = Few_Colours(w, h);
    Decoded back = Round_Trip(Encode_Webp, Decode_Webp, w, h, few, &file);
    EXPECT_NE(As_String(file).find("VP8L"), std::string::npos);
    EXPECT_EQ(back.pixels, few);
    const Bytes many = Premultiplied(w, h, [](int x, int y) { return Straight{x * 4, y * 6, (x + y) * 2, 255}; });
    back = Round_Trip(Encode_Webp, Decode_Webp, w, h, many, &file);
    EXPECT_NE(As_String(file).find("VP8 "), std::string::npos);
    EXPECT_EQ(As_String(file).find("ALPH"), std::string::npos);  // opaque: no alpha chunk
    ASSERT_TRUE(back.ok);
    EXPECT_NE(back.pixels, many);
    EXPECT_LE(Largest_Difference(back.pixels, many), 16);
}

TEST(ImageFormats, GifOfManyColoursIsReducedAsQuantMedianReducesAndSaysSo) {
    const int w = 40, h = 30;
    const Bytes many = Many_Colours(w, h);
    Bytes file;
    bool encoded = false;
    const std::string said = Capture_Stdout([&] { encoded = Encode_Gif(w, h, many.data(), &file); });
    ASSERT_TRUE(encoded);
    EXPECT_EQ(said, "GIF: more than 256 colours; saved in the 256 of the median-cut quantizer (quant-med)\n");
    const Decoded back = Decode_With([&](int* bw, int* bh) { return Decode_Gif(file.data(), file.size(), bw, bh); });
    ASSERT_TRUE(back.ok);
    std::unique_ptr<TargaImage> quantized(Make_Image(w, h, many));
    Capture_Stdout([&] { ASSERT_TRUE(quantized->Quant_Median()); });
    EXPECT_EQ(back.pixels, Pixels_Of(*quantized));
}

// A GIF pixel is opaque or transparent: half covered (alpha 128) and more is kept, opaque in its
// straight colour; less (alpha 127) is dropped, transparent.
TEST(ImageFormats, GifKeepsHalfCoveredPixelsAndDropsLessCoveredOnes) {
    const int alphas[] = {0, 1, 127, 128, 129, 255};
    const int w = int(sizeof alphas / sizeof alphas[0]), h = 2;
    const Bytes pixels = Premultiplied(w, h, [&](int x, int y) { return Straight{200, 100 + y * 50, 50, alphas[x]}; });
    Bytes file;
    const Decoded back = Round_Trip(Encode_Gif, Decode_Gif, w, h, pixels, &file);
    ASSERT_TRUE(back.ok) << back.output;
    const unsigned char* straight = Lossless_Straight_Table();
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* stored = &pixels[size_t(i) * 4];
        const unsigned char* read = &back.pixels[size_t(i) * 4];
        const int alpha = alphas[i % w];
        if (alpha < 128) {
            EXPECT_EQ(Bytes(read, read + 4), Bytes(4, 0)) << "alpha " << alpha << " is dropped";
        } else {
            const unsigned char* by_alpha = straight + alpha * 256;
            const Bytes opaque = {by_alpha[stored[0]], by_alpha[stored[1]], by_alpha[stored[2]], 255};
            EXPECT_EQ(Bytes(read, read + 4), opaque) << "alpha " << alpha << " is kept opaque";
        }
    }
}

TEST(ImageFormats, BrokenFilesAreRefusedWithOneLine) {
    const struct Case {
        const char* fixture;
        Decoder decode;
        const char* prefix;
    } cases[] = {
        {"webp_lossy.webp", Decode_Webp, "WebP Error: "},   {"webp_animated.webp", Decode_Webp, "WebP Error: "},
        {"tiff_rgb_deflate.tif", Decode_Tiff, "TIFF Error: "}, {"tiff_rgb_packbits_tiles.tif", Decode_Tiff, "TIFF Error: "},
        {"gif_interlaced.gif", Decode_Gif, "GIF Error: "},  {"bmp_rgb24.bmp", Decode_Bmp, "BMP Error: "},
        {"pnm_binary.ppm", Decode_Pnm, "PNM Error: "},      {"pnm_plain.ppm", Decode_Pnm, "PNM Error: "},
        {"pnm_rgba.pam", Decode_Pnm, "PNM Error: "},        {"heif_photo.heic", Decode_Heif, "HEIF Error: "},
    };
    for (const Case& c : cases) {
        const std::string whole = Read_File(Format_Fixture(c.fixture));
        // Cut short in the pixels, and cut in the header (a GIF cut in its pixels loads the rows
        // before the cut: GifCutShortShowsTheRowsReadBeforeTheCut).
        const bool gif = c.decode == Decode_Gif;
        for (size_t keep : {gif ? size_t(20) : whole.size() - whole.size() / 4, size_t(6)}) {
            const Bytes cut(whole.begin(), whole.begin() + keep);
            const Decoded loaded =
                Decode_With([&](int* w, int* h) { return c.decode(cut.data(), cut.size(), w, h, c_maxLoadPixels); });
            Expect_Failure_Line(loaded, c.prefix, "", std::string(c.fixture) + " cut to " + std::to_string(keep));
        }
    }
}

// Image data that ends early ends the frame where giflib stops, as browsers show such files: the
// rows read before the cut are the picture's, the others transparent, with a warning.  A file
// that only lacks its block terminator and trailer is whole; one cut before any row is refused.
TEST(ImageFormats, GifCutShortShowsTheRowsReadBeforeTheCut) {
    // Where the first frame's image data starts: its LZW code size, then the data blocks.
    const auto data_start = [](const Bytes& file) {
        size_t at = 13 + ((file[10] & 0x80) != 0 ? 3u << ((file[10] & 7) + 1) : 0);
        while (file[at] == 0x21) {  // extensions: their label, then sub-blocks up to an empty one
            at += 2;
            while (file[at] != 0) at += file[at] + 1;
            ++at;
        }
        EXPECT_EQ(file[at], 0x2C);
        return at + 10 + ((file[at + 9] & 0x80) != 0 ? 3u << ((file[at + 9] & 7) + 1) : 0);
    };
    const int w = 16, h = 40;
    const Bytes picture = Premultiplied(w, h, [](int x, int y) { return Straight{x * 16, y % 4 * 60, (x + y) % 2 * 200, 255}; });
    Bytes written;
    ASSERT_TRUE(Encode_Gif(w, h, picture.data(), &written));
    const std::string fixture = Read_File(Format_Fixture("gif_interlaced.gif"));
    for (const Bytes& file : {written, Bytes(fixture.begin(), fixture.end())}) {
        const bool interlaced = file != written;
        SCOPED_TRACE(interlaced ? "interlaced fixture" : "written here");
        const auto decode = [](const Bytes& bytes) {
            return Decode_With([&](int* bw, int* bh) { return Decode_Gif(bytes.data(), bytes.size(), bw, bh, c_maxLoadPixels); });
        };
        const Decoded whole = decode(file);
        ASSERT_TRUE(whole.ok) << whole.output;
        ASSERT_EQ(file.back(), 0x3B);  // the trailer, after the data's block terminator
        ASSERT_EQ(file[file.size() - 2], 0);
        const Decoded unterminated = decode(Bytes(file.begin(), file.end() - 2));
        ASSERT_TRUE(unterminated.ok) << unterminated.output;
        EXPECT_EQ(unterminated.output, "");
        EXPECT_EQ(unterminated.pixels, whole.pixels);
        // Two thirds of the image data, the last block cut inside.
        const size_t start = data_start(file);
        const Decoded cut = decode(Bytes(file.begin(), file.begin() + long(start + (file.size() - start) * 2 / 3)));
        ASSERT_TRUE(cut.ok) << cut.output;
        EXPECT_EQ(cut.output, "GIF Warning: Image is defective, decoding aborted; the rows not read are transparent\n");
        ASSERT_EQ(cut.pixels.size(), whole.pixels.size());
        const size_t row_bytes = size_t(whole.width) * 4;
        int kept = 0, cleared = 0;
        bool cleared_before = false;
        for (int y = 0; y < whole.height; ++y) {
            const Bytes row(cut.pixels.begin() + long(y * row_bytes), cut.pixels.begin() + long((y + 1) * row_bytes));
            if (row == Bytes(whole.pixels.begin() + long(y * row_bytes), whole.pixels.begin() + long((y + 1) * row_bytes))) {
                ++kept;
                // Rows stored in order are kept up to the cut.
                if (!interlaced) {
                    EXPECT_FALSE(cleared_before) << "row " << y;
                }
            } else {
                EXPECT_EQ(row, Bytes(row_bytes, 0)) << "row " << y;
                ++cleared;
                cleared_before = true;
            }
        }
        EXPECT_GT(kept, whole.height / 4);
        EXPECT_GT(cleared, 0);
    }
    // Cut after the first byte of the image data: no row to show.
    const Bytes headless(written.begin(), written.begin() + long(data_start(written) + 3));  // code size, block length, one byte
    const Decoded refused =
        Decode_With([&](int* bw, int* bh) { return Decode_Gif(headless.data(), headless.size(), bw, bh, c_maxLoadPixels); });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.output.rfind("GIF Error: ", 0), 0u) << refused.output;
}

// 12-bit samples (scanners, old JPEG-in-TIFF files), which libtiff's RGBA reading refuses: each
// sample v becomes the nearest 8-bit value, v x 255 / 4095 rounded (libtiff's rule for 16-bit
// colour); gray of either photometric, gray and alpha, RGB and RGBA, strips (rows padded to whole
// bytes) and tiles, compressed or not.  The files are written here with libtiff from samples
// packed by hand, high bits first.
TEST(ImageFormats, TiffTwelveBitSamplesReadAsTheNearest8BitValues) {
    const struct Case {
        const char* what;
        uint16_t photometric, samples, alpha, compression;
        bool tiled;
    } cases[] = {
        {"gray", PHOTOMETRIC_MINISBLACK, 1, 0, COMPRESSION_NONE, false},
        {"gray, white is zero, LZW", PHOTOMETRIC_MINISWHITE, 1, 0, COMPRESSION_LZW, false},
        {"gray and associated alpha", PHOTOMETRIC_MINISBLACK, 2, EXTRASAMPLE_ASSOCALPHA, COMPRESSION_NONE, false},
        {"RGB in tiles", PHOTOMETRIC_RGB, 3, 0, COMPRESSION_NONE, true},
        {"RGBA, unassociated alpha, Deflate", PHOTOMETRIC_RGB, 4, EXTRASAMPLE_UNASSALPHA, COMPRESSION_ADOBE_DEFLATE, false},
    };
    const int w = 19, h = 18;
    const auto sample = [](int x, int y, int s) { return unsigned(x * 211 + y * 97 + s * 1000 + 5) % 4096; };
    const auto eight = [](unsigned v) { return static_cast<unsigned char>((v * 255 + 2047) / 4095); };
    const auto pack = [&](int x0, int columns, int y, int samples) {
        Bytes packed((size_t(columns) * samples * 12 + 7) / 8, 0);
        for (int i = 0; i < columns * samples; ++i) {
            const unsigned v = x0 + i / samples < w && y < h ? sample(x0 + i / samples, y, i % samples) : 0;
            const size_t at = size_t(i) / 2 * 3;
            if (i % 2 == 0) {
                packed[at] = uint8_t(v >> 4);
                packed[at + 1] = uint8_t((v & 15) << 4);
            } else {
                packed[at + 1] |= uint8_t(v >> 8);
                packed[at + 2] = uint8_t(v);
            }
        }
        return packed;
    };
    const std::string dir = Make_Temp_Dir();
    for (const Case& c : cases) {
        const std::string path = dir + "/twelve.tif";
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(w)) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(h)) &&
                  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, c.samples) && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 12) &&
                  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.photometric) && TIFFSetField(tiff, TIFFTAG_COMPRESSION, c.compression);
        if (c.alpha != 0) ok = ok && TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &c.alpha);
        if (c.tiled) {
            ok = ok && TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16) && TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
            for (int top = 0; ok && top < h; top += 16)
                for (int left = 0; ok && left < w; left += 16) {
                    Bytes tile;
                    for (int y = top; y < top + 16; ++y) {
                        const Bytes row = pack(left, 16, y, c.samples);
                        tile.insert(tile.end(), row.begin(), row.end());
                    }
                    ok = TIFFWriteTile(tiff, tile.data(), uint32_t(left), uint32_t(top), 0, 0) >= 0;
                }
        } else {
            ok = ok && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
            for (int y = 0; ok && y < h; ++y) {
                Bytes row = pack(0, w, y, c.samples);
                ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
            }
        }
        TIFFClose(tiff);
        ASSERT_TRUE(ok) << c.what;
        const Decoded back = Load_Any(path);
        ASSERT_TRUE(back.ok) << c.what << ": " << back.output;
        EXPECT_EQ(back.output, "") << c.what;
        ASSERT_EQ(back.width, w) << c.what;
        ASSERT_EQ(back.height, h) << c.what;
        const bool gray = c.photometric != PHOTOMETRIC_RGB;
        if (c.alpha == EXTRASAMPLE_ASSOCALPHA) {
            // Stored already premultiplied: taken as it is, colour above alpha clamped to it.
            for (int i = 0; i < w * h; ++i) {
                const int x = i % w, y = i / w;
                const unsigned char a = eight(sample(x, y, 1)), level = std::min(eight(sample(x, y, 0)), a);
                EXPECT_EQ(Bytes(back.pixels.begin() + i * 4, back.pixels.begin() + i * 4 + 4), Bytes({level, level, level, a}))
                    << c.what << " pixel " << i;
            }
            continue;
        }
        const Bytes expected = Premultiplied(w, h, [&](int x, int y) {
            if (gray) {
                const int level = c.photometric == PHOTOMETRIC_MINISWHITE ? 255 - eight(sample(x, y, 0)) : eight(sample(x, y, 0));
                return Straight{level, level, level, 255};
            }
            return Straight{eight(sample(x, y, 0)), eight(sample(x, y, 1)), eight(sample(x, y, 2)),
                            c.alpha != 0 ? eight(sample(x, y, 3)) : 255};
        });
        EXPECT_EQ(back.pixels, expected) << c.what;
    }
    Remove_Tree(dir);
}

// A TIFF strip of many rows is decoded a few rows at a time (so that its load is counted and
// can be cancelled as it decodes), both where the strips go straight into the image and where
// libtiff converts the samples: each kind reads to the very bytes of the same picture in short
// strips, which are decoded whole; broken inside the tall strip, it is refused with one line.
TEST(ImageFormats, TiffInOneTallStripReadsAsInShortStrips) {
    const Tiff_Layout layouts[] = {
        {"rgb", PHOTOMETRIC_RGB, 3, 8, 0, COMPRESSION_NONE},
        {"rgb deflate", PHOTOMETRIC_RGB, 3, 8, 0, COMPRESSION_ADOBE_DEFLATE},
        {"rgba unassociated lzw", PHOTOMETRIC_RGB, 4, 8, EXTRASAMPLE_UNASSALPHA, COMPRESSION_LZW},
        {"rgba associated zstd", PHOTOMETRIC_RGB, 4, 8, EXTRASAMPLE_ASSOCALPHA, COMPRESSION_ZSTD},
        {"ycbcr jpeg", PHOTOMETRIC_YCBCR, 3, 8, 0, COMPRESSION_JPEG},
        {"gray deflate", PHOTOMETRIC_MINISBLACK, 1, 8, 0, COMPRESSION_ADOBE_DEFLATE},
        {"gray jpeg", PHOTOMETRIC_MINISBLACK, 1, 8, 0, COMPRESSION_JPEG},
        {"gray alpha packbits", PHOTOMETRIC_MINISBLACK, 2, 8, EXTRASAMPLE_UNASSALPHA, COMPRESSION_PACKBITS},
        {"gray16 lzma", PHOTOMETRIC_MINISBLACK, 1, 16, 0, COMPRESSION_LZMA},
        {"rgb16 deflate", PHOTOMETRIC_RGB, 3, 16, 0, COMPRESSION_ADOBE_DEFLATE},
        {"palette4 lzw", PHOTOMETRIC_PALETTE, 1, 4, 0, COMPRESSION_LZW},
        {"bilevel group 4", PHOTOMETRIC_MINISWHITE, 1, 1, 0, COMPRESSION_CCITTFAX4},
        {"cmyk lzw", PHOTOMETRIC_SEPARATED, 4, 8, 0, COMPRESSION_LZW},
    };
    // A strip of more pixels than are decoded whole, and rows past a whole number of the
    // reader's bands.
    const int width = 1203, height = 900;
    const std::string dir = Make_Temp_Dir();
    for (const Tiff_Layout& layout : layouts) {
        const std::string tall = dir + "/tall.tif", short_strips = dir + "/short.tif";
        ASSERT_TRUE(Write_Tiff(tall, width, height, layout, 100000)) << layout.name;
        ASSERT_TRUE(Write_Tiff(short_strips, width, height, layout, 16)) << layout.name;
        const Decoded from_tall = Load_Any(tall), from_short = Load_Any(short_strips);
        ASSERT_TRUE(from_short.ok) << layout.name << ": " << from_short.output;
        ASSERT_TRUE(from_tall.ok) << layout.name << ": " << from_tall.output;
        EXPECT_EQ(from_tall.width, width) << layout.name;
        EXPECT_EQ(from_tall.height, height) << layout.name;
        EXPECT_TRUE(from_tall.pixels == from_short.pixels) << layout.name << ": other bytes from one strip";
    }
    // Deflate data overwritten from a third of the file (of the strip) on.
    for (const Tiff_Layout& layout : {layouts[1], layouts[5]}) {
        const std::string path = dir + "/broken.tif";
        ASSERT_TRUE(Write_Tiff(path, width, height, layout, 100000)) << layout.name;
        std::string file = Read_File(path);
        std::fill(file.begin() + file.size() / 3, file.begin() + file.size() / 2, '\xff');
        const Bytes broken(file.begin(), file.end());
        const Decoded loaded = Decode_With(
            [&](int* w, int* h) { return Decode_Tiff(broken.data(), broken.size(), w, h, c_maxLoadPixels); });
        Expect_Failure_Line(loaded, "TIFF Error: ", "", std::string(layout.name) + " broken in its strip");
    }
    Remove_Tree(dir);
}

TEST(ImageFormats, HeadersClaimingHugePicturesAreRefusedBeforeAllocating) {
    const struct Case {
        std::string file;
        Decoder decode;
        const char* expected;
    } cases[] = {
        {"P6\n65535 65535\n255\n", Decode_Pnm, "PNM Error: image too large to load\n"},
        {"P5\n70000 2\n255\n", Decode_Pnm, "PNM Error: image wider or taller than 65535 pixels\n"},
        {"P7\nWIDTH 3\nHEIGHT 3\nDEPTH 5\nMAXVAL 255\nENDHDR\n", Decode_Pnm, "PNM Error: only depths 1 to 4 are read\n"},
        {"P2\n2 2\n0\n0 0 0 0\n", Decode_Pnm, "PNM Error: maximum value not from 1 to 65535\n"},
        // A GIF screen of 65535 x 65535 and an image of the same size, no data.
        {std::string("GIF89a\xFF\xFF\xFF\xFF\x80\0\0", 13) + std::string(6, '\0') + "," + std::string(4, '\0') +
             "\xFF\xFF\xFF\xFF" + std::string(1, '\0') + "\x02",
         Decode_Gif, "GIF Error: image too large to load\n"},
    };
    Memory_Ceiling ceiling(uint64_t(64) << 20);
    for (const Case& c : cases) {
        const Bytes file = As_Bytes(c.file);
        const Decoded loaded =
            Decode_With([&](int* w, int* h) { return c.decode(file.data(), file.size(), w, h, c_maxLoadPixels); });
        Expect_Failure_Line(loaded, "", c.expected, c.file.substr(0, 12));
    }
}

TEST(ImageFormats, NetpbmKindsFollowTheName) {
    const std::string dir = Make_Temp_Dir();
    const int w = 9, h = 4;
    const Bytes bits = Premultiplied(w, h, [](int x, int y) {
        const int v = (x + y) % 2 ? 255 : 0;
        return Straight{v, v, v, 255};
    });
    const Bytes colour = Many_Colours(w, h);
    const struct Case {
        const char* name;
        const Bytes* pixels;
        const char* start;  // null: refused
    } cases[] = {
        {"a.pbm", &bits, "P4\n"},   {"b.pgm", &bits, "P5\n"},   {"c.ppm", &bits, "P6\n"},   {"d.pnm", &bits, "P4\n"},
        {"e.PAM", &bits, "P7\n"},   {"f.pnm", &colour, "P6\n"}, {"g.pbm", &colour, nullptr},
        {"h.pgm", &colour, nullptr},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TargaImage> image(Make_Image(w, h, *c.pixels));
        const std::string path = dir + "/" + c.name;
        bool saved = false;
        const std::string said = Capture_Stdout([&] { saved = image->Save_Image(const_cast<char*>(path.c_str())); });
        if (c.start == nullptr) {
            EXPECT_FALSE(saved) << c.name;
            EXPECT_EQ(said.rfind("PNM Save Error: image is not ", 0), 0u) << said;
            EXPECT_EQ(Read_File(path), "") << c.name;  // nothing written
            continue;
        }
        ASSERT_TRUE(saved) << c.name << ": " << said;
        EXPECT_EQ(Read_File(path).substr(0, 3), c.start) << c.name;
        const Decoded back = Load_Any(path);
        EXPECT_EQ(back.pixels, *c.pixels) << c.name;
    }
    Remove_Tree(dir);
}

TEST(ImageFormats, OrientationTurnsTheDecodedPicture) {
    // The stored 12 x 7 picture of the JPEG fixtures, upright by each orientation: the sides
    // swap for 5 to 8, and the stored top-left pixel lands in the corner the tag names.
    const Decoded stored = Load_Any(Format_Fixture("jpeg_orientation1.jpg"));
    ASSERT_TRUE(stored.ok);
    const int w = stored.width, h = stored.height;
    auto at = [&](const Bytes& pixels, int width, int x, int y) {
        return Bytes(pixels.begin() + (size_t(y) * width + x) * 4, pixels.begin() + (size_t(y) * width + x) * 4 + 4);
    };
    const struct Case {
        int orientation;
        int corner_x, corner_y;  // where the stored (0, 0) ends, as a fraction of the last column and row
    } cases[] = {{2, 1, 0}, {3, 1, 1}, {4, 0, 1}, {5, 0, 0}, {6, 1, 0}, {7, 1, 1}, {8, 0, 1}};
    for (const Case& c : cases) {
        const Decoded upright = Load_Any(Format_Fixture("jpeg_orientation" + std::to_string(c.orientation) + ".jpg"));
        ASSERT_TRUE(upright.ok);
        const bool swapped = c.orientation >= 5;
        EXPECT_EQ(upright.width, swapped ? h : w) << c.orientation;
        EXPECT_EQ(upright.height, swapped ? w : h) << c.orientation;
        EXPECT_EQ(at(upright.pixels, upright.width, c.corner_x * (upright.width - 1), c.corner_y * (upright.height - 1)),
                  at(stored.pixels, w, 0, 0))
            << c.orientation;
    }
}
