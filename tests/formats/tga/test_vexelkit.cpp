// The TGA codec's core and reader: error codes and texts, colour conversions and their tables,
// and decoding of every image type, depth, origin and colour-map case from tiny built files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/TgaFixture.h"
#include "support/VectorPaths.h"

namespace {

// Pixels in buffer order (red, green, blue, alpha).
const Bytes P = {1, 2, 3, 255}, Q = {4, 5, 6, 255}, R = {7, 8, 9, 255}, S = {10, 11, 12, 255};
// Expected wherever the reader writes no colour and alpha does not come from the file: zero
// channels, opaque in format 4. This covers unconverted depths, map indices outside the map, and
// data cut short.
const Bytes BLACK = {0, 0, 0, 255};

// Concatenates the parts in order. Tests use it to build both file bodies (stored bytes) and
// expected buffers (buffer-order pixels).
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A buffer pixel as it is stored in a 24-bit file: blue, green, red.
Bytes Bgr(const Bytes& pixel) { return {pixel[2], pixel[1], pixel[0]}; }

// Appends `count` copies of the pixel; a count of zero or less gives an empty vector.
Bytes Repeat(const Bytes& pixel, int count) {
    Bytes all;
    for (int i = 0; i < count; ++i) all.insert(all.end(), pixel.begin(), pixel.end());
    return all;
}

}  // namespace

// Codes 0 to 11 each have their own text. Any other value, negative ones included, maps to the
// same fallback text.
TEST(TgaErrors, TextsForEveryCodeAndUnknownBeyond) {
    const char* texts[] = {"no error", "bad image header", "cannot open file", "bad format argument",
                           "unexpected end-of-file", "image contains no data",
                           "found colormap for a grayscale image", "unsupported colormap entry size",
                           "bad colormap", "cannot read from file", "unknown image type",
                           "image has size 0 width or height (or both)"};
    // The array is indexed by code, so its order must follow the numbering of the error codes.
    for (int code = 0; code < 12; ++code) EXPECT_STREQ(tga_error_string(code), texts[code]) << code;
    for (int code : {12, 13, 14, -1, 1000}) EXPECT_STREQ(tga_error_string(code), "unknown error") << code;
}

// The last error is process-wide state. The first check holds only while no earlier call in this
// process has set an error.
TEST(TgaErrors, LastErrorStartsAtZeroAndIsNotClearedBySuccess) {
    EXPECT_EQ(tga_get_last_error(), TGA_OK);
    int width = 0, height = 0;
    EXPECT_EQ(tga_load("/nonexistent/file.tga", &width, &height, TGA_FORMAT_RGBA), nullptr);
    EXPECT_EQ(tga_get_last_error(), TGA_ERR_OPEN);
    Tga_File file;
    file.body = {1, 2, 3};
    const Bytes bytes = file.Build();
    // A successful memory load follows the failed open. The error code left by the failure is
    // still there afterwards, so success does not reset it.
    unsigned char* buffer = tga_load_memory(bytes.data(), bytes.size(), &width, &height,
                                            TGA_FORMAT_RGBA, TGA_ROWS_BOTTOM_FIRST);
    ASSERT_NE(buffer, nullptr);
    std::free(buffer);
    EXPECT_EQ(tga_get_last_error(), TGA_ERR_OPEN);
}

// The format argument is the byte count per pixel. Only 3 and 4 allocate; 5 fails and sets the
// format error.
TEST(TgaCreate, AllocatesForValidFormatsOnly) {
    tga_set_error(TGA_OK);
    EXPECT_EQ(tga_create(2, 2, 5), nullptr);
    EXPECT_EQ(tga_get_last_error(), TGA_ERR_FORMAT_ARG);
    tga_set_error(TGA_OK);
    for (unsigned format : {3u, 4u}) {
        unsigned char* buffer = tga_create(3, 2, format);
        ASSERT_NE(buffer, nullptr);
        // Writes the last byte of width × height × format, that is index 17 for format 3 and 23
        // for format 4, so a short allocation would show under the address sanitizer.
        buffer[3 * 2 * format - 1] = 1;  // the whole size is usable (checked under ASan)
        std::free(buffer);
    }
    // A negative width gives null without setting any error. That is why the error was reset to
    // TGA_OK beforehand, and why it is still TGA_OK here.
    EXPECT_EQ(tga_create(-1, 2, 4), nullptr);
    EXPECT_EQ(tga_get_last_error(), TGA_OK);
}

// The widening functions do not give the exact quotient at every input. widen5(31) is 254, not
// 255. widen6 matches c × 255 / 63 except at 21, 42 and 63. For example, 21 × 255 / 63 = 85, but
// widen6(21) is 84.
TEST(TgaConvert, WideningConstantsTruncate) {
    for (unsigned c = 0; c < 31; ++c) EXPECT_EQ(tga_widen5(c), c * 255 / 31) << c;
    EXPECT_EQ(tga_widen5(31), 254);
    for (unsigned c = 0; c < 64; ++c) {
        const unsigned expected = c == 21 ? 84 : c == 42 ? 169 : c == 63 ? 254 : c * 255 / 63;
        EXPECT_EQ(tga_widen6(c), expected) << c;
    }
}

// `value` holds the file's bytes as a little-endian integer, and the converted RGBA comes back
// packed with red in the low byte. For 5-6-5, 0x7FFF has red 0x7FFF >> 11 = 15, which widens to 15
// × 255 / 31 = 123, while green 63 and blue 31 both widen to 254. At depth 16 only one alpha bit
// selects 5-5-5; both 0 and 8 give 5-6-5. In 0x80326496 the bytes are blue 150, green 100, red 50,
// alpha 128, and 50 × 128 / 255 truncates to 25.
TEST(TgaConvert, PixelValuesOfEveryDepth) {
    struct Case {
        uint32_t value;
        unsigned depth, alpha_bits;
        bool gray;
        Bytes rgba;
    } cases[] = {
        {0x7FFF, 16, 1, false, {254, 254, 254, 255}},     // 5-5-5, bit 15 ignored
        {0x7FFF, 16, 0, false, {123, 254, 254, 255}},     // 5-6-5
        {0xFFFF, 15, 0, false, {254, 254, 254, 255}},
        {0x02A0, 16, 8, false, {0, 84, 0, 255}},          // 6-bit green 21
        {0x1E140A, 24, 0, false, {30, 20, 10, 255}},      // stored 10, 20, 30: blue first
        {0x80326496, 32, 8, false, {25, 50, 75, 128}},    // premultiplied by 128
        {0x80326496, 32, 0, false, {50, 100, 150, 255}},  // alpha byte ignored
        {0xC3111111, 32, 8, false, {13, 13, 13, 195}},    // 17 * 195 is exactly 13 * 255
        {0x00FFFFFF, 32, 8, false, {0, 0, 0, 0}},
        {0x000000C8, 8, 0, true, {200, 200, 200, 255}},   // gray
        {0x000080C8, 16, 8, true, {100, 100, 100, 128}},  // gray with alpha
        {0x000080C8, 16, 0, true, {200, 200, 200, 255}},  // alpha byte ignored
        {0x000000C8, 8, 0, false, BLACK},                 // no conversion for 8-bit colour
        {0x00FFFFFF, 12, 0, false, BLACK},
        {0xFFFFFFFF, 40, 8, false, BLACK},
    };
    for (const Case& c : cases) {
        const TgaColorKind kind = tga_color_kind(c.depth, c.alpha_bits, c.gray);
        const uint32_t rgba = tga_convert_color(c.value, kind, TGA_FORMAT_RGBA);
        // Unpacks the 32-bit result byte by byte, low byte first, so the order matches buffer
        // order (red, green, blue, alpha).
        EXPECT_EQ(Bytes({uint8_t(rgba), uint8_t(rgba >> 8), uint8_t(rgba >> 16), uint8_t(rgba >> 24)}), c.rgba)
            << std::hex << c.value << " depth " << std::dec << c.depth;
        // Format 3 drops the alpha byte after it has been applied.
        EXPECT_EQ(tga_convert_color(c.value, kind, TGA_FORMAT_RGB), rgba & 0xFFFFFF);
    }
}

// The table is indexed alpha × 256 + colour and holds floor(c × a / 255). The 1e-9 keeps a
// quotient that is exactly an integer in theory from flooring one lower when the double lands just
// below it, as with 17 at alpha 195, which gives 13.
TEST(TgaTables, PremultiplyIsTheExactIntegerQuotient) {
    const unsigned char* table = tga_premultiply_table();
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c)
            ASSERT_EQ(table[a * 256 + c], static_cast<unsigned>(std::floor(c * a / 255.0 + 1e-9)))
                << c << " at alpha " << a;
    EXPECT_EQ(table[195 * 256 + 17], 13);
}

// The writer's arithmetic as stated: single precision, every intermediate rounded to single.
unsigned char Literal_Divide_Out(unsigned colour, unsigned alpha) {
    // volatile forces each intermediate to be stored as a float, so extended precision or fused
    // multiply-adds cannot keep extra bits that the table does not have.
    volatile float c = static_cast<float>(colour) / 255.0f;
    volatile float a = static_cast<float>(alpha) / 255.0f;
    // Only alpha 0 falls below the threshold, since 1/255 is about 0.0039. Colour then passes
    // through undivided.
    if (static_cast<double>(a) > 0.0001) c = c / a;
    if (c > 1.0f) return 255;
    volatile float scaled = c * 255.0f;
    // The conversion to int truncates toward zero, so a product just below an integer drops by
    // one.
    return static_cast<unsigned char>(static_cast<int>(scaled));
}

TEST(TgaTables, UnpremultiplyMatchesSinglePrecisionArithmetic) {
    const unsigned char* table = tga_unpremultiply_table();
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c)
            ASSERT_EQ(table[a * 256 + c], Literal_Divide_Out(c, a)) << c << " at alpha " << a;
    // Exact arithmetic gives 3/5 × 255 = 153 and 6/9 × 255 = 170. Single-precision rounding lands
    // just below both, so truncation yields 152 and 169.
    EXPECT_EQ(table[5 * 256 + 3], 152);
    EXPECT_EQ(table[9 * 256 + 6], 169);
    // Here the quotients are not integers, so plain truncation decides: 127.5 gives 127, 63.75
    // gives 63 and 78/200 × 255 = 99.45 gives 99.
    EXPECT_EQ(table[100 * 256 + 50], 127);
    EXPECT_EQ(table[100 * 256 + 25], 63);
    // Colour 200 over alpha 100 is 2 after division, which exceeds 1 and saturates at 255.
    EXPECT_EQ(table[100 * 256 + 200], 255);
    EXPECT_EQ(table[200 * 256 + 78], 99);
    // Alpha 255 and alpha 0 leave colour unchanged (the writer's opaque shortcut relies on it),
    // and alpha itself comes out unchanged.
    for (unsigned c = 0; c < 256; ++c) {
        EXPECT_EQ(table[255 * 256 + c], c);
        // Row 0 (alpha 0) skips the division, so c/255 × 255 must come back to exactly c for every
        // colour.
        EXPECT_EQ(table[c], c);
        EXPECT_EQ(tga_written_alpha_table()[c], c);
    }
}

// Each case breaks one rule of the fixture's default file with three data bytes. Together the
// cases pin the order of the checks: header length, zero size (before the ID is read), type 0,
// grey with a map, entry size, reading the map, image type, and then allocation. So a bad map in
// type 5 reports the map, and a huge type 5 reports the type and is never allocated.
TEST(TgaLoad, ErrorCodesInStepOrder) {
    // The lambda takes a plain function pointer, which works only because the lambdas passed to it
    // capture nothing.
    auto with = [](void (*change)(Tga_File&)) {
        Tga_File file;
        file.body = {1, 2, 3};
        change(file);
        return file.Build();
    };
    struct Case {
        const char* what;
        Bytes file;
        int error;
    } cases[] = {
        {"17 bytes", Bytes(17, 0), TGA_ERR_HEADER},
        {"no bytes", Bytes(), TGA_ERR_HEADER},
        {"width 0 and type 0", with([](Tga_File& f) { f.width = 0; f.image_type = 0; }), TGA_ERR_ZERO_SIZE},
        {"height 0", with([](Tga_File& f) { f.height = 0; }), TGA_ERR_ZERO_SIZE},
        {"height 0, ID missing", with([](Tga_File& f) { f.height = 0; f.id_length = 200; f.body.clear(); }),
         TGA_ERR_ZERO_SIZE},
        {"type 0", with([](Tga_File& f) { f.image_type = 0; }), TGA_ERR_NO_DATA},
        {"type 0, bad map", with([](Tga_File& f) { f.image_type = 0; f.colormap_type = 1; f.colormap_entry_size = 12; }),
         TGA_ERR_NO_DATA},
        {"gray 3 with map", with([](Tga_File& f) { f.image_type = 3; f.colormap_type = 1; f.colormap_entry_size = 24; }),
         TGA_ERR_GRAY_COLORMAP},
        {"gray 11 with bad map", with([](Tga_File& f) { f.image_type = 11; f.colormap_type = 1; f.colormap_entry_size = 8; }),
         TGA_ERR_GRAY_COLORMAP},
        {"entry size 8", with([](Tga_File& f) { f.image_type = 1; f.colormap_type = 1; f.colormap_entry_size = 8; }),
         TGA_ERR_COLORMAP_ENTRY_SIZE},
        {"entry size 12 in type 5", with([](Tga_File& f) { f.image_type = 5; f.colormap_type = 1; f.colormap_entry_size = 12; }),
         TGA_ERR_COLORMAP_ENTRY_SIZE},
        {"map ends early", with([](Tga_File& f) { f.image_type = 1; f.colormap_type = 1; f.colormap_entry_size = 24; f.colormap_length = 2; f.body = {1, 2, 3, 4, 5}; }),
         TGA_ERR_COLORMAP},
        {"map of type 5 ends early", with([](Tga_File& f) { f.image_type = 5; f.colormap_type = 1; f.colormap_entry_size = 32; f.colormap_length = 1; }),
         TGA_ERR_COLORMAP},
        {"map cut by the ID", with([](Tga_File& f) { f.image_type = 1; f.colormap_type = 1; f.colormap_entry_size = 16; f.colormap_length = 1; f.id_length = 2; }),
         TGA_ERR_COLORMAP},
        {"type 5", with([](Tga_File& f) { f.image_type = 5; }), TGA_ERR_IMAGE_TYPE},
        {"type 12", with([](Tga_File& f) { f.image_type = 12; }), TGA_ERR_IMAGE_TYPE},
        {"type 5, huge", with([](Tga_File& f) { f.image_type = 5; f.width = 65535; f.height = 65535; }),
         TGA_ERR_IMAGE_TYPE},
        // With 1 GiB to spare (below), a buffer of 16 GiB or of 4 GiB cannot be had.
        {"65535 x 65535", with([](Tga_File& f) { f.width = 65535; f.height = 65535; }), TGA_ERR_MEMORY},
        {"32768 x 32769", with([](Tga_File& f) { f.width = 32768; f.height = 32769; f.image_type = 10; }),
         TGA_ERR_MEMORY},
    };
    // Kept alive across the whole loop so the two oversized cases (about 16 GiB and 4 GiB at four
    // bytes per pixel) run under the same 1 GiB budget.
    const Memory_Ceiling one_gibibyte_to_spare(uint64_t(1) << 30);
    for (const Case& c : cases) {
        const Loaded loaded = Load_Tga(c.file);
        EXPECT_FALSE(loaded.ok) << c.what;
        EXPECT_EQ(loaded.error, c.error) << c.what;
        // Outputs start at -1. A failed load must leave them untouched, not zeroed or partly
        // written.
        EXPECT_EQ(loaded.width, -1) << c.what << ": width changed on failure";
        EXPECT_EQ(loaded.height, -1) << c.what;
    }
}

// Format 5 is rejected for a path that does not exist, so the format check precedes opening the
// file. Format 0 fails the same way for memory, and a null path reports an open error.
TEST(TgaLoad, FormatIsCheckedBeforeTheFileIsOpened) {
    const Loaded loaded = Load_Path("/nonexistent/file.tga", 5);
    EXPECT_EQ(loaded.error, TGA_ERR_FORMAT_ARG);
    EXPECT_EQ(Load_Path("/nonexistent/file.tga").error, TGA_ERR_OPEN);
    EXPECT_EQ(Load_Memory(Tga_File().Build(), 0).error, TGA_ERR_FORMAT_ARG);
    int width = 0, height = 0;
    EXPECT_EQ(tga_load(nullptr, &width, &height, TGA_FORMAT_RGBA), nullptr);
    EXPECT_EQ(tga_get_last_error(), TGA_ERR_OPEN);
}

// A pipe cannot seek: its image ID is read past instead (a file written by this codec, with
// its 21-byte ID, loads from a pipe), and a pipe that ends inside the ID fails with code 4.
TEST(TgaLoad, ThePipesImageIdIsReadPast) {
    // Three ID lengths are tested: none, short and the one-byte maximum. For each, the whole file
    // is compared with one cut a byte short of the end of the ID, that is 18 header bytes plus
    // id_length − 1.
    for (unsigned id_length : {0u, 3u, 255u}) {
        for (const bool cut_in_the_id : {false, true}) {
            // An empty ID has nothing to cut inside.
            if (cut_in_the_id && id_length == 0) continue;
            Tga_File file;
            file.id_length = id_length;
            file.width = 2;
            file.body = Join({Bytes(id_length, 'x'), Bgr(P), Bgr(Q)});
            Bytes bytes = file.Build();
            if (cut_in_the_id) bytes.resize(18 + id_length - 1);
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            // At most 18 + 255 + 6 bytes are written, small enough for the pipe's buffer, so the
            // write completes before anything reads.
            ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            // Closing the write end lets the reader see end of file instead of blocking once the
            // bytes run out.
            close(ends[1]);
            // The /proc/self/fd path makes the file entry open the pipe's read end, which cannot
            // seek.
            const Loaded loaded = Load_Path("/proc/self/fd/" + std::to_string(ends[0]));
            close(ends[0]);
            if (!cut_in_the_id) {
                EXPECT_TRUE(loaded.ok) << id_length;
                EXPECT_EQ(loaded.pixels, Join({P, Q})) << id_length;
            } else {
                EXPECT_FALSE(loaded.ok) << id_length;
                EXPECT_EQ(loaded.error, TGA_ERR_EOF) << id_length;
            }
        }
    }
}

// Descriptor bit 0x20 means the first stored row is the top, and bit 0x10 means each row is stored
// right to left. The buffer is always bottom row first, so with 0x20 the stored rows swap. For
// example, in a 2 × 2 image, stored P, Q, R, S becomes R, S, P, Q.
TEST(TgaLoad, OriginsPlaceRowsAndColumns) {
    struct Case {
        unsigned width, height, descriptor;
        Bytes expected;  // buffer order, bottom row first
    } cases[] = {
        // Stored P, Q, R, S in a 2 x 2 image.
        {2, 2, 0x00, Join({P, Q, R, S})},
        {2, 2, 0x20, Join({R, S, P, Q})},
        {2, 2, 0x10, Join({Q, P, S, R})},
        {2, 2, 0x30, Join({S, R, Q, P})},
        {2, 2, 0xC8, Join({P, Q, R, S})},  // bits 6, 7 and alpha bits do not move pixels
        // 3 x 2 top-left: file pixel 0 to row 1 column 0, file pixel 5 to row 0 column 2.
        {3, 2, 0x20, Join({S, P, Q, P, Q, R})},
        // Stored P, Q, R, S, P, Q in a 3 x 2 top-right file: pixel 0 to row 1 column 2.
        {3, 2, 0x30, Join({Q, P, S, R, Q, P})},
        // 4 x 2 right-to-left from the bottom: file pixel 5 to row 1 column 2.
        {4, 2, 0x10, Join({S, R, Q, P, S, R, Q, P})},
    };
    for (const Case& c : cases) {
        Tga_File file;
        file.width = c.width;
        file.height = c.height;
        file.descriptor = c.descriptor;
        const Bytes stored[] = {P, Q, R, S};
        // Stored pixels cycle P, Q, R, S by index mod 4, so images of more than four pixels repeat
        // them, as the 3 × 2 and 4 × 2 expectations trace.
        for (unsigned i = 0; i < c.width * c.height; ++i) {
            const Bytes bgr = Bgr(stored[i % 4]);
            file.body.insert(file.body.end(), bgr.begin(), bgr.end());
        }
        const Loaded loaded = Load_Tga(file.Build());
        ASSERT_TRUE(loaded.ok) << c.descriptor;
        EXPECT_EQ(loaded.width, static_cast<int>(c.width));
        EXPECT_EQ(loaded.height, static_cast<int>(c.height));
        EXPECT_EQ(loaded.pixels, c.expected) << "descriptor " << c.descriptor;
        // Run-length data places pixels the same way, a run crossing rows included.
        file.image_type = 10;
        file.body.clear();
        for (unsigned i = 0; i < c.width * c.height; ++i) {
            // A packet header of 0 is a raw packet of one pixel, so each pixel follows its own
            // header.
            file.body.push_back(0);
            const Bytes bgr = Bgr(stored[i % 4]);
            file.body.insert(file.body.end(), bgr.begin(), bgr.end());
        }
        EXPECT_EQ(Load_Tga(file.Build()).pixels, c.expected) << "run-length, descriptor " << c.descriptor;
    }
}

// In top-first order, a file stored from the top keeps its stored order. For bottom-right, each
// stored row is reversed and the rows are stacked top down. Stored rows (P, Q), (S, R), (P, R)
// from the bottom give R, P, S, R, Q, P.
TEST(TgaLoad, TopRowFirstOrderReversesTheRows) {
    Tga_File file;
    file.width = 2;
    file.height = 3;
    file.descriptor = 0x20;
    file.body = Join({Bgr(P), Bgr(Q), Bgr(R), Bgr(S), Bgr(P), Bgr(R)});
    const Loaded top_first = Load_Memory(file.Build(), TGA_FORMAT_RGBA, TGA_ROWS_TOP_FIRST);
    EXPECT_EQ(top_first.pixels, Join({P, Q, R, S, P, R}));
    file.descriptor = 0x10;  // bottom-right
    const Loaded mirrored = Load_Memory(file.Build(), TGA_FORMAT_RGB, TGA_ROWS_TOP_FIRST);
    EXPECT_EQ(mirrored.pixels, Bytes({7, 8, 9, 1, 2, 3, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3}));
}

// Each file is a single pixel. Depths without a conversion, such as 8-bit colour, 12, 64 and 0,
// still consume their bytes and give black. For 15-bit, {0x1F, 0} is blue 31, which widens to 254
// in the third channel. For grey 16 with alpha, 200 at alpha 128 gives 100.
TEST(TgaLoad, TrueColourAndGrayDepths) {
    struct Case {
        const char* what;
        unsigned type, depth, descriptor;
        Bytes data;
        Bytes rgba;  // of the single pixel, format 4
    } cases[] = {
        {"24-bit", 2, 24, 0, {10, 20, 30}, {30, 20, 10, 255}},
        {"32-bit with alpha", 2, 32, 8, {200, 100, 50, 128}, {25, 50, 100, 128}},
        {"32-bit, alpha ignored", 2, 32, 0, {200, 100, 50, 128}, {50, 100, 200, 255}},
        {"32-bit, alpha 0", 2, 32, 8, {200, 100, 50, 0}, {0, 0, 0, 0}},
        {"16-bit 5-5-5", 2, 16, 1, {0xFF, 0x7F}, {254, 254, 254, 255}},
        {"16-bit 5-6-5", 2, 16, 0, {0xFF, 0x7F}, {123, 254, 254, 255}},
        {"15-bit", 2, 15, 0, {0x1F, 0x00}, {0, 0, 254, 255}},
        {"8-bit true colour", 2, 8, 0, {77}, BLACK},
        {"12-bit", 2, 12, 0, {1, 2}, BLACK},
        {"64-bit", 2, 64, 8, {1, 2, 3, 4, 5, 6, 7, 8}, BLACK},
        {"depth 0 reads one byte", 2, 0, 0, {9}, BLACK},
        {"gray 8", 3, 8, 0, {200}, {200, 200, 200, 255}},
        {"gray 16 with alpha", 3, 16, 8, {200, 128}, {100, 100, 100, 128}},
        {"gray 16 alpha ignored", 3, 16, 0, {200, 128}, {200, 200, 200, 255}},
        {"gray 24 as colour", 3, 24, 0, {10, 20, 30}, {30, 20, 10, 255}},
        {"gray run-length", 11, 8, 0, {128, 55}, {55, 55, 55, 255}},
    };
    for (const Case& c : cases) {
        Tga_File file;
        file.image_type = c.type;
        file.depth = c.depth;
        file.descriptor = c.descriptor;
        file.body = c.data;
        const Loaded rgba = Load_Tga(file.Build());
        ASSERT_TRUE(rgba.ok) << c.what;
        EXPECT_EQ(rgba.pixels, c.rgba) << c.what;
        const Loaded rgb = Load_Tga(file.Build(), TGA_FORMAT_RGB);
        // Format 3 is the first three bytes of the format 4 result, so premultiplication still
        // shows in the colour.
        EXPECT_EQ(rgb.pixels, Bytes(c.rgba.begin(), c.rgba.begin() + 3)) << c.what;
    }
}

// Indices are offset by the map's first index. Any index below first or at first + length or
// beyond gives black. With first 2, index 2 is A, 4 is C, and 1 and 5 are black. 16-bit indices
// are read unsigned: 0x9C41 = 40001, which is entry 1, B. When data runs out, the missing indices
// read as 0. That is A when first is 0, but black when first is 1.
TEST(TgaLoad, ColourMaps) {
    const Bytes map24 = {30, 20, 10, 60, 50, 40, 90, 80, 70};  // entries A, B, C (blue first)
    const Bytes A = {10, 20, 30, 255}, B = {40, 50, 60, 255}, C = {70, 80, 90, 255};
    struct Case {
        const char* what;
        unsigned type, first, length, entry_size, depth, descriptor;
        Bytes map, data;
        Bytes expected;
    } cases[] = {
        {"8-bit indices", 1, 0, 3, 24, 8, 0, map24, {2, 0, 1, 3}, Join({C, A, B, BLACK})},
        {"first index 2", 1, 2, 3, 24, 8, 0, map24, {2, 4, 1, 5}, Join({A, C, BLACK, BLACK})},
        {"empty map", 1, 0, 0, 24, 8, 0, {}, {0, 1, 2, 3}, Join({BLACK, BLACK, BLACK, BLACK})},
        {"16-bit indices are unsigned", 1, 40000, 3, 24, 16, 0, map24,
         {0x41, 0x9C, 0x40, 0x9C, 0x42, 0x9C, 0xFF, 0xFF}, Join({B, A, C, BLACK})},
        {"32-bit entries with alpha", 1, 0, 1, 32, 8, 8, {200, 100, 50, 128}, {0, 0, 0, 0},
         Repeat({25, 50, 100, 128}, 4)},
        {"16-bit entries 5-6-5", 1, 0, 1, 16, 8, 0, {0xFF, 0x7F}, {0, 0, 0, 0}, Repeat({123, 254, 254, 255}, 4)},
        {"15-bit entries", 1, 0, 1, 15, 8, 0, {0xFF, 0x7F}, {0, 0, 0, 0}, Repeat({254, 254, 254, 255}, 4)},
        {"map in a true-colour file", 2, 0, 3, 24, 8, 0, map24, {1, 1, 0, 2}, Join({B, B, A, C})},
        {"indices wider than 32 bits", 1, 0, 3, 24, 40, 0, map24, Bytes(20, 0), Repeat(BLACK, 4)},
        {"run-length", 9, 0, 3, 24, 8, 0, map24, {130, 1, 0, 2}, Join({B, B, B, C})},
        {"file ends: entry 0", 1, 0, 3, 24, 8, 0, map24, {1}, Join({B, A, A, A})},
        {"file ends, first index 1", 1, 1, 3, 24, 8, 0, map24, {1}, Join({A, BLACK, BLACK, BLACK})},
    };
    for (const Case& c : cases) {
        Tga_File file;
        file.image_type = c.type;
        file.colormap_type = 1;
        file.colormap_first = c.first;
        file.colormap_length = c.length;
        file.colormap_entry_size = c.entry_size;
        file.depth = c.depth;
        file.descriptor = c.descriptor;
        file.width = 2;
        file.height = 2;
        file.body = Join({c.map, c.data});
        const Loaded loaded = Load_Tga(file.Build());
        ASSERT_TRUE(loaded.ok) << c.what;
        EXPECT_EQ(loaded.pixels, c.expected) << c.what;
    }
}

// The header's high bit marks a run, and the low seven bits plus one give the count. So 130
// repeats one pixel three times, and 2 is followed by three raw pixels. Packets may cross rows. A
// count beyond the image is clipped, and data that stops before a whole pixel leaves the rest
// black.
TEST(TgaLoad, RunLengthPackets) {
    const Bytes X = {30, 20, 10}, Y = {60, 50, 40}, Z = {90, 80, 70};  // as stored
    const Bytes x = {10, 20, 30, 255}, y = {40, 50, 60, 255}, z = {70, 80, 90, 255};
    struct Case {
        const char* what;
        unsigned width, height;
        Bytes data;
        Bytes expected;
    } cases[] = {
        {"run of three", 3, 1, Join({{130}, X}), Join({x, x, x})},
        {"raw of three", 3, 1, Join({{2}, X, Y, Z}), Join({x, y, z})},
        {"run across rows", 2, 2, Join({{131}, Y}), Join({y, y, y, y})},
        {"raw across rows", 2, 2, Join({{3}, X, Y, Z, X}), Join({x, y, z, x})},
        {"run past the end", 2, 1, Join({{133}, Z}), Join({z, z})},
        {"raw past the end", 2, 1, Join({{2}, X, Y, Z}), Join({x, y})},
        {"ends between packets", 3, 1, Join({{128}, X}), Join({x, BLACK, BLACK})},
        {"ends inside a run's pixel", 3, 1, Join({{0}, Y, {130}, {1, 2}}), Join({y, BLACK, BLACK})},
        {"ends inside a raw packet", 3, 1, Join({{2}, Z, {5}}), Join({z, BLACK, BLACK})},
        {"footer ignored", 1, 1, Join({{0}, Z, {1, 2, 3, 4, 5}}), z},
    };
    for (const Case& c : cases) {
        Tga_File file;
        file.image_type = 10;
        file.width = c.width;
        file.height = c.height;
        file.body = c.data;
        const Loaded loaded = Load_Tga(file.Build());
        ASSERT_TRUE(loaded.ok) << c.what;
        EXPECT_EQ(loaded.pixels, c.expected) << c.what;
    }
}

// A partial pixel is not used: {1, 2} leaves the second pixel black. For 32-bit data with alpha,
// missing pixels are all zeros, alpha included, not opaque black.
TEST(TgaLoad, FileEndingInsideTheDataLoadsWithZeroValues) {
    Tga_File file;
    file.width = 2;
    file.height = 2;
    file.body = Join({Bgr(P), {1, 2}});  // one pixel and a part of the next
    EXPECT_EQ(Load_Tga(file.Build()).pixels, Join({P, BLACK, BLACK, BLACK}));
    file.depth = 32;
    file.descriptor = 8;
    file.body = {3, 2, 1, 255, 9};
    EXPECT_EQ(Load_Tga(file.Build()).pixels, Join({{1, 2, 3, 255}, Bytes(12, 0)}));
    // An ID that runs past the end of a regular file is skipped; the data is then missing.
    Tga_File past;
    // A 10-byte ID with only 3 bytes after the header: the skip goes past the end, yet the load
    // succeeds with an empty pixel.
    past.id_length = 10;
    past.body = {1, 2, 3};
    const Loaded loaded = Load_Tga(past.Build());
    EXPECT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.pixels, BLACK);
}

TEST(TgaLoad, IdIsSkippedAndLargeImagesReadAcrossChunks) {
    // A 700 x 500 32-bit image with an ID spans chunks of the file reader at odd offsets.
    Tga_File file;
    file.id_length = 7;
    file.width = 700;
    file.height = 500;
    file.depth = 32;
    file.descriptor = 8;
    file.body = Bytes(7, 'i');
    Bytes expected;
    // Channels come from the pixel index, so neighbouring pixels differ. The expected values go
    // through the premultiply table that the reader is tested against.
    for (unsigned i = 0; i < 700u * 500u; ++i) {
        const unsigned char b = i & 255, g = (i >> 8) & 255, r = (i * 7) & 255, a = (i * 13) & 255;
        file.body.insert(file.body.end(), {b, g, r, a});
        const unsigned char* times = tga_premultiply_table() + a * 256;
        expected.insert(expected.end(), {times[r], times[g], times[b], a});
    }
    const Loaded loaded = Load_Tga(file.Build());
    ASSERT_TRUE(loaded.ok);
    // EXPECT_TRUE on the comparison avoids gtest printing two 1.4-million-byte vectors on a
    // mismatch.
    EXPECT_TRUE(loaded.pixels == expected);
    // The same pixels in raw packets of every length.
    Tga_File packed = file;
    packed.image_type = 10;
    packed.body = Bytes(7, 'i');
    const size_t total = 700u * 500u;
    for (size_t i = 0; i < total;) {
        // A header of count − 1 with the high bit clear marks a raw packet. The min keeps the last
        // packet from running past the 350000 pixels.
        const size_t count = std::min<size_t>(1 + i % 128, total - i);
        packed.body.push_back(static_cast<unsigned char>(count - 1));
        packed.body.insert(packed.body.end(), file.body.begin() + 7 + i * 4, file.body.begin() + 7 + (i + count) * 4);
        i += count;
    }
    EXPECT_TRUE(Load_Tga(packed.Build()).pixels == expected);
}

// A header may claim up to 65535 x 65535 pixels; memory that cannot be had fails cleanly, here
// under an address-space limit that the budget reads.
TEST(TgaLoad, FailedAllocationIsACleanFailure) {
    // The test is skipped where address-space limits cannot be applied.
    if (const char* why = Why_No_Memory_Limits()) GTEST_SKIP() << why;
    Tga_File file;
    file.width = 32768;
    file.height = 32768;  // 4 GiB of pixels
    file.image_type = 10;
    const Bytes bytes = file.Build();
    // The limit is set in a child process so it does not constrain the rest of the test binary.
    const int status = Run_In_Child([&]() {
        // A 1 GiB address-space limit against 32768 × 32768 × 4 bytes (4 GiB), so allocation must
        // fail. The file has no data, so nothing but the allocation is tested.
        struct rlimit limit = {size_t(1) << 30, size_t(1) << 30};
        setrlimit(RLIMIT_AS, &limit);
        int width = 0, height = 0;
        unsigned char* buffer = tga_load_memory(bytes.data(), bytes.size(), &width, &height,
                                                TGA_FORMAT_RGBA, TGA_ROWS_BOTTOM_FIRST);
        // The child succeeds only if the result is null, the error is the memory code, and the
        // width stays at its starting 0.
        return buffer == nullptr && tga_get_last_error() == TGA_ERR_MEMORY && width == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// Every colour at every alpha through the 32-bit decoders (eight, four and one pixel at a time,
// left to right and right to left, with and without AVX2) against the exact integer premultiply.
TEST(TgaLoad, EveryColourAtEveryAlphaPremultipliesExactly) {
    // Row a carries alpha a, and column c carries blue c, green 255 − c and red c × 7 truncated to
    // a byte. Every colour value therefore meets every alpha in at least one channel.
    Tga_File file;
    file.width = 256;
    file.height = 256;
    file.depth = 32;
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c)
            file.body.insert(file.body.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(255 - c),
                                               static_cast<unsigned char>(c * 7), static_cast<unsigned char>(a)});
    For_Every_Vector_Path([&](const std::string& path) {
        // Descriptor 8 reads alpha, 0x18 also stores rows right to left, and 0 ignores alpha. The
        // origin stays at the bottom, so file row a is buffer row a.
        for (unsigned descriptor : {8u, 0x18u, 0u}) {
            file.descriptor = descriptor;
            const bool alpha = descriptor != 0;
            const bool mirrored = (descriptor & 0x10) != 0;
            for (unsigned format : {4u, 3u}) {
                const Loaded loaded = Load_Memory(file.Build(), format);
                ASSERT_TRUE(loaded.ok);
                for (unsigned a = 0; a < 256; ++a)
                    for (unsigned c = 0; c < 256; ++c) {
                        // Right-to-left storage puts stored column c at buffer column 255 − c.
                        const unsigned x = mirrored ? 255 - c : c;
                        const unsigned char* got = loaded.pixels.data() + (a * 256 + x) * format;
                        const unsigned alpha_used = alpha ? a : 255;
                        // Integer division truncates, giving the exact floor of c × a / 255. With
                        // alpha ignored, alpha_used is 255 and every colour comes back unchanged.
                        const Bytes expected = {static_cast<unsigned char>((c * 7 & 255) * alpha_used / 255),
                                                static_cast<unsigned char>((255 - c) * alpha_used / 255),
                                                static_cast<unsigned char>(c * alpha_used / 255),
                                                static_cast<unsigned char>(alpha_used)};
                        ASSERT_EQ(Bytes(got, got + format), Bytes(expected.begin(), expected.begin() + format))
                            << "colour " << c << " alpha " << a << " descriptor " << descriptor << " format " << format
                            << path;
                    }
            }
        }
    });
}
