// PNG files: every colour type, depth and interlacing read as premultiplied RGBA (files written
// by Pillow and ImageMagick, and files assembled here), 16-bit rounding, ignored gamma, the
// colour type chosen for writing, exact round trips, and bad files.
#include <gtest/gtest.h>
#include <spng.h>

#include <memory>
#include <random>

#include "support/ForeignFixtures.h"

namespace {

// Runs the program's own PNG file loader on a file from the fixture directory, through the shared
// Decode_With helper, so each case gets back its pixels, size, success flag and printed output
// together.
Decoded Load_Fixture(const std::string& name) {
    const std::string path = Fixture_Path(name);
    return Decode_With([&](int* w, int* h) { return Load_Png_File(path.c_str(), w, h); });
}

// The blue term can go below zero once i passes 36 (i = 40 gives 255 − 280 = −25), so it is
// brought back into 0..255 by adding 256 before the last modulus: −25 becomes 231. Alpha also
// varies (i = 0 gives {0, 0, 255, 0}), so the palette fixtures carry transparency.
Straight Palette_Entry(int i) {
    return {(i * 53) % 256, (i * 101) % 256, ((255 - i * 7) % 256 + 256) % 256, (i * 91) % 256};
}

// Entries repeat in raster order: pixel (x, y) takes entry (x + width·y) mod colours, so a
// 2-colour palette alternates along each row.
Picture Palette_Picture(int colours) {
    return [colours](int x, int y) { return Palette_Entry((x + c_fixtureWidth * y) % colours); };
}

// Gray pixels are fully opaque with equal channels, so premultiplying them leaves them unchanged.
Picture Gray_Picture(const std::function<int(int, int)>& level) {
    return [level](int x, int y) {
        const int g = level(x, y);
        return Straight{g, g, g, 255};
    };
}

// The IHDR fields that the writer chose: bit depth and colour type.
std::pair<int, int> Depth_And_Colour_Type(const std::vector<unsigned char>& file) {
    // A PNG starts with an 8-byte signature, then IHDR's length and type (8 bytes), width and
    // height (8 bytes). That puts bit depth at byte 24 and colour type at byte 25. at() throws on
    // a file shorter than that instead of reading past its end.
    return {file.at(24), file.at(25)};
}

}  // namespace

TEST(PngFile, FilesFromOtherProgramsLoadAsTheirPictures) {
    const Picture rgb = [](int x, int y) { return Fixture_Rgb(x, y); };
    const Picture rgba = [](int x, int y) {
        Straight s = Fixture_Rgb(x, y);
        s.a = Fixture_Alpha(y);
        return s;
    };
    // Sixteen-bit colour and alpha are each rounded to 8 bits before Premultiplied combines them,
    // which is how the loader is expected to treat them.
    const Picture rgba16 = [](int x, int y) {
        const Straight s = Fixture_Rgb16(x, y);
        return Straight{Nearest8(s.r), Nearest8(s.g), Nearest8(s.b), Nearest8(Fixture_Alpha16(y))};
    };
    const Picture gray_alpha16 = [](int x, int y) {
        const int g = Nearest8(Fixture_Gray16(x, y));
        return Straight{g, g, g, Nearest8(Fixture_Alpha16(y))};
    };
    const struct Case {
        const char* file;
        Picture picture;
    } cases[] = {
        {"pil_gray1.png", Gray_Picture([](int x, int y) { return (x + y) % 2 ? 255 : 0; })},
        {"im_gray2_interlaced.png", Gray_Picture([](int x, int y) { return (x + 2 * y) % 4 * 85; })},
        {"im_gray4.png", Gray_Picture([](int x, int y) { return (x + y) % 16 * 17; })},
        {"pil_gray8.png", Gray_Picture(Fixture_Gray)},
        {"pil_gray16.png", Gray_Picture([](int x, int y) { return Nearest8(Fixture_Gray16(x, y)); })},
        {"pil_gray_alpha8.png",
         [](int x, int y) { return Straight{Fixture_Gray(x, y), Fixture_Gray(x, y), Fixture_Gray(x, y), Fixture_Alpha(y)}; }},
        {"im_gray_alpha16.png", gray_alpha16},
        {"pil_rgb8.png", rgb},
        // gAMA and iCCP are ignored: colours are taken as stored.
        {"pil_rgb8_gamma_icc.png", rgb},
        {"pil_rgba8.png", rgba},
        {"im_rgba8_interlaced.png", rgba},
        {"im_rgba16.png", rgba16},
        {"im_rgba16_interlaced.png", rgba16},
        {"pil_palette1.png", Palette_Picture(2)},
        {"pil_palette2.png", Palette_Picture(4)},
        {"pil_palette4.png", Palette_Picture(16)},
        {"pil_palette8.png", Palette_Picture(256)},
    };
    for (const Case& c : cases) {
        const Decoded loaded = Load_Fixture(c.file);
        ASSERT_TRUE(loaded.ok) << c.file << ": " << loaded.output;
        EXPECT_EQ(loaded.output, "") << c.file;
        EXPECT_EQ(loaded.width, c_fixtureWidth);
        EXPECT_EQ(loaded.height, c_fixtureHeight);
        // Expected pixels are premultiplied, so a fixture with partial alpha also checks that the
        // loader multiplied colour by alpha.
        EXPECT_EQ(loaded.pixels, Premultiplied(c_fixtureWidth, c_fixtureHeight, c.picture)) << c.file;
    }
}

TEST(PngFile, SixteenBitSamplesRoundToTheNearestByte) {
    // Values come in pairs around each halfway point of v / 257. For example 128 / 257 ≈ 0.498 and
    // 129 / 257 ≈ 0.502, and 65406 and 65407 fall either side of 254.5. 32896 is exactly 128 ·
    // 257.
    const int samples[] = {0, 128, 129, 385, 386, 32767, 32896, 65406, 65407, 65535};
    Bytes row;
    // PNG stores 16-bit samples big-endian: high byte first.
    for (int v : samples) row.insert(row.end(), {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
    // One row of ten 16-bit gray samples, colour type 0.
    const Decoded loaded = Decode_Png_Bytes(Png_Builder().Header(10, 1, 16, 0).Rows({row}).End());
    ASSERT_TRUE(loaded.ok) << loaded.output;
    const int expected[] = {0, 0, 1, 1, 2, 127, 128, 254, 255, 255};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(loaded.pixels[4 * i], expected[i]) << samples[i];
        EXPECT_EQ(loaded.pixels[4 * i], Nearest8(samples[i])) << samples[i];
    }
}

TEST(PngFile, TransparentColourKeysOfGrayAndRgb) {
    // Gray 8-bit with key 50; RGB 8-bit and 16-bit with key (1, 2, 3).  Keys wider than the
    // samples count by their low bits, as libpng reads them: 255 in a 1-bit file is 1 (white),
    // 0x0106 in a 2-bit file is 2, (0x0101, 0x0202, 0x0303) in an 8-bit one (1, 2, 3).
    const Bytes gray = Png_Builder().Header(3, 1, 8, 0).Chunk("tRNS", {0, 50}).Rows({{50, 51, 255}}).End();
    // The second pixel differs from the key only in blue (4 against 3), so it stays opaque.
    const Bytes rgb = Png_Builder().Header(2, 1, 8, 2).Chunk("tRNS", {0, 1, 0, 2, 0, 3}).Rows({{1, 2, 3, 1, 2, 4}}).End();
    // Key and samples are 16-bit here: the key bytes read 0x0100, 0x0200, 0x0300. The second
    // pixel's 0x0400 rounds to 4 in 8 bits.
    const Bytes rgb16 = Png_Builder()
                            .Header(2, 1, 16, 2)
                            .Chunk("tRNS", {1, 0, 2, 0, 3, 0})
                            .Rows({{1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 4, 0}})
                            .End();
    // Row byte 0xA0 holds the three 1-bit pixels 1, 0, 1. Both white pixels match the key's low
    // bit, so only the middle black pixel is opaque.
    const Bytes gray1 = Png_Builder().Header(3, 1, 1, 0).Chunk("tRNS", {0, 255}).Rows({{0xA0}}).End();
    // Row byte 0x90 holds the 2-bit pixels 2 and 1. The first matches the key's low bits (2) and
    // vanishes; the second, level 1 of 3, loads as 85.
    const Bytes gray2 = Png_Builder().Header(2, 1, 2, 0).Chunk("tRNS", {1, 6}).Rows({{0x90}}).End();
    // Each key sample has a nonzero high byte, so this matches only if the high bits are ignored.
    const Bytes rgb_wide =
        Png_Builder().Header(2, 1, 8, 2).Chunk("tRNS", {1, 1, 2, 2, 3, 3}).Rows({{1, 2, 3, 1, 2, 4}}).End();
    const struct Case {
        Bytes file;
        Bytes pixels;
    } cases[] = {
        {gray, {0, 0, 0, 0, 51, 51, 51, 255, 255, 255, 255, 255}},
        {gray1, {0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0}},
        {gray2, {0, 0, 0, 0, 85, 85, 85, 255}},
        {rgb_wide, {0, 0, 0, 0, 1, 2, 4, 255}},
        {rgb, {0, 0, 0, 0, 1, 2, 4, 255}},
        {rgb16, {0, 0, 0, 0, 1, 2, 4, 255}},
    };
    for (const Case& c : cases) {
        const Decoded loaded = Decode_Png_Bytes(c.file);
        ASSERT_TRUE(loaded.ok) << loaded.output;
        EXPECT_EQ(loaded.pixels, c.pixels);
    }
}

TEST(PngFile, WriterChoosesTheSmallestColourTypeAndRoundTripsExactly) {
    // A fixed seed makes the random pictures, and so the colour types they lead to, the same on
    // every run.
    std::mt19937 random(13);
    auto image = [&](int width, int height, const std::function<Bytes()>& pixel) {
        Bytes bytes;
        for (int i = 0; i < width * height; ++i) {
            const Bytes p = pixel();
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
        return bytes;
    };
    auto byte = [&](int below) { return static_cast<unsigned char>(random() % below); };
    // A valid premultiplied pixel: colour bytes never above alpha.
    auto premultiplied = [&](unsigned char alpha) {
        // Colour bytes are drawn from 0..alpha so the pixel is a valid premultiplied one; the
        // writer could not keep colour above alpha.
        return Bytes{byte(alpha + 1), byte(alpha + 1), byte(alpha + 1), alpha};
    };
    auto gray_of = [&](int step) {
        return [&, step]() {
            // Levels are multiples of step up to 255: step 255 gives only 0 and 255 (1 bit), 85
            // gives four levels (2 bits), 17 gives sixteen (4 bits).
            const unsigned char g = static_cast<unsigned char>(step * byte(255 / step + 1));
            return Bytes{g, g, g, 255};
        };
    };
    const struct Case {
        const char* what;
        int width, height;
        Bytes pixels;
        int depth, colour_type;
    } cases[] = {
        {"black and white", 13, 3, image(13, 3, gray_of(255)), 1, 0},
        {"four gray levels", 9, 4, image(9, 4, gray_of(85)), 2, 0},
        {"sixteen gray levels", 5, 5, image(5, 5, gray_of(17)), 4, 0},
        {"any gray level", 300, 2, image(300, 2, gray_of(1)), 8, 0},
        {"one colour", 3, 3, image(3, 3, [] { return Bytes{10, 20, 30, 255}; }), 1, 3},
        {"three colours with alpha", 11, 2,
         image(11, 2, [&] { const Bytes c[3] = {{0, 0, 0, 0}, {3, 0, 1, 5}, {200, 9, 9, 255}}; return c[random() % 3]; }),
         2, 3},
        {"256 colours", 64, 4, [&] {
             // Exactly 256 distinct opaque colours over 64 × 4 pixels: the most an 8-bit palette
             // holds.
             Bytes b;
             for (int i = 0; i < 256; ++i) b.insert(b.end(), {static_cast<unsigned char>(i), 7, static_cast<unsigned char>(255 - i), 255});
             return b;
         }(), 8, 3},
        {"gray with alpha", 400, 2, image(400, 2, [&] {
             // Gray at or under its alpha keeps the pixel premultiplied and gray, which should
             // need gray-with-alpha (type 4) rather than RGBA.
             const unsigned char a = byte(256), g = byte(a + 1);
             return Bytes{g, g, g, a};
         }), 8, 4},
        {"opaque colour", 301, 3, image(301, 3, [&] { return Bytes{byte(256), byte(256), byte(256), 255}; }), 8, 2},
        {"colour with alpha", 257, 5, image(257, 5, [&] { return premultiplied(byte(256)); }), 8, 6},
        {"one pixel", 1, 1, {1, 2, 3, 4}, 1, 3},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> file;
        ASSERT_TRUE(Encode_Png(c.width, c.height, c.pixels.data(), &file)) << c.what;
        // The larger random cases spread over more pixels than a palette can index, which rules
        // out type 3 for them.
        EXPECT_EQ(Depth_And_Colour_Type(file), std::make_pair(c.depth, c.colour_type)) << c.what;
        const Decoded back = Decode_Png_Bytes(Bytes(file.begin(), file.end()));
        ASSERT_TRUE(back.ok) << c.what << ": " << back.output;
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        // Byte equality with the input proves no loss through whatever depth and colour type the
        // writer chose.
        EXPECT_EQ(back.pixels, c.pixels) << c.what;
    }
}

TEST(PngFile, StraightColourIsTheSmallestThatPremultipliesBack) {
    // 3 under alpha 5 is stored as 153, exactly 3 * 255 / 5; the TGA writer's single-precision
    // division gives 152, which would load back as 2.  1 under alpha 5 is 51; colour above its
    // alpha becomes 255; colour under alpha 0 is lost.
    const Bytes pixels = {3, 5, 1, 5, 9, 0, 250, 5, 77, 66, 55, 0};
    std::vector<unsigned char> file;
    ASSERT_TRUE(Encode_Png(3, 1, pixels.data(), &file));
    // Decoding with libspng instead of the program's loader shows the straight colour actually
    // stored in the file, before any premultiplying.
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, file.data(), file.size());
    Bytes straight(12);
    ASSERT_EQ(spng_decode_image(context, straight.data(), straight.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), 0);
    spng_ctx_free(context);
    // Traced per pixel: (3, 5, 1) under alpha 5 gives 153, 255, 51. (9, 0, 250) gives 255, 0, 255,
    // with 9 and 250 both above alpha. The alpha-0 pixel is all zeros.
    EXPECT_EQ(straight, Bytes({153, 255, 51, 5, 255, 0, 255, 5, 0, 0, 0, 0}));
    const Decoded back = Decode_Png_Bytes(Bytes(file.begin(), file.end()));
    ASSERT_TRUE(back.ok);
    // The second pixel's colours above alpha come back clamped to the alpha, 5.
    EXPECT_EQ(back.pixels, Bytes({3, 5, 1, 5, 5, 0, 5, 5, 0, 0, 0, 0}));
}

TEST(PngFile, BadFilesFailWithAMessage) {
    // A valid 2 × 2 RGB file that the truncated cases below are cut from.
    const Bytes good = Png_Builder().Header(2, 2, 8, 2).Rows({Bytes(6, 9), Bytes(6, 8)}).End();
    // The false argument gives the image data a wrong checksum.
    const Bytes bad_idat_crc = Png_Builder().Header(2, 2, 8, 2).Rows({Bytes(6, 9), Bytes(6, 8)}, false).End();
    // PNG allows widths far past 65535, so this limit is the program's own.
    const Bytes wide = Png_Builder().Header(65536, 1, 8, 2).Rows({Bytes(3 * 65536, 0)}).End();
    // 1-bit gray keeps the file small, but the loaded RGBA picture would need 65535² × 4 bytes,
    // about 16 GiB.
    const Bytes huge = Png_Builder().Header(65535, 65535, 1, 0).Rows({Bytes(8192, 0)}).End();
    // Bit depth 3 is not a valid PNG depth for RGB.
    const Bytes bad_depth = Png_Builder().Header(2, 2, 3, 2).Rows({Bytes(6, 9), Bytes(6, 8)}).End();
    const Bytes no_image_data = Png_Builder().Header(2, 2, 8, 2).End();
    const Bytes short_data = Png_Builder().Header(2, 2, 8, 2).Rows({Bytes(6, 9)}).End();
    const struct Case {
        const char* what;
        Bytes file;
        std::string output;  // empty: any "PNG Error: " line
    } cases[] = {
        {"signature only", Bytes(good.begin(), good.begin() + 8), ""},
        {"cut in the header", Bytes(good.begin(), good.begin() + 20), ""},
        {"cut in the image data", Bytes(good.begin(), good.end() - 20), ""},
        {"cut before the end chunk", Bytes(good.begin(), good.end() - 12), ""},
        {"image data checksum", bad_idat_crc, ""},
        {"bit depth 3", bad_depth, ""},
        {"no image data", no_image_data, ""},
        {"too few rows", short_data, ""},
        {"wider than 65535", wide, "PNG Error: image wider or taller than 65535 pixels\n"},
        {"more pixels than the memory holds", huge, "PNG Error: image too large to load\n"},
    };
    const Memory_Ceiling one_gibibyte_to_spare(uint64_t(1) << 30);  // huge needs 16 GiB
    // The cut lengths follow the chunk layout: 20 bytes ends inside IHDR (signature plus 25 of its
    // 25 bytes is 33). The last 12 bytes are the whole IEND chunk, and 20 reaches back into the
    // image data.
    for (const Case& c : cases) Expect_Failure_Line(Decode_Png_Bytes(c.file), "PNG Error: ", c.output, c.what);
    // The caller's bound on pixels (the fuzzer's) is a refusal of the same kind.
    EXPECT_EQ(Decode_Png_Bytes(good, 3).output, "PNG Error: image too large to load\n");
    // The good file has 2 × 2 = 4 pixels, so a bound of 3 refuses it and 4 lets it through.
    EXPECT_TRUE(Decode_Png_Bytes(good, 4).ok);
}

TEST(PngFile, ABrokenAncillaryChunkIsDropped) {
    Png_Builder builder;
    // The false argument corrupts the tEXt chunk's checksum. Its lowercase first letter marks it
    // ancillary, so the image itself is unaffected.
    builder.Header(1, 1, 8, 0).Chunk("tEXt", {'a', 0, 'b'}, false).Rows({{77}});
    const Decoded loaded = Decode_Png_Bytes(builder.End());
    ASSERT_TRUE(loaded.ok) << loaded.output;
    EXPECT_EQ(loaded.output, "");
    // A gray 77 pixel loads opaque with no message printed, so the broken chunk was skipped
    // silently.
    EXPECT_EQ(loaded.pixels, Bytes({77, 77, 77, 255}));
}
