// The PNG and JPEG fixtures: the formulas of the committed pictures in tests/data (written by
// Pillow and ImageMagick, see tests/data/make_fixtures.py), PNG files assembled chunk by chunk,
// and loading through the codecs' entries with the printed text captured.
#ifndef PIXMILL_FOREIGN_FIXTURES_H
#define PIXMILL_FOREIGN_FIXTURES_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "formats/ImageFormats.h"
#include "support/TestSupport.h"
#include "formats/tga/TgaInternal.h"

// The committed pictures are 7 x 5 pixels.
const int c_fixtureWidth = 7;
const int c_fixtureHeight = 5;

struct Straight {
    int r, g, b, a;
};
typedef std::function<Straight(int x, int y)> Picture;

inline int Fixture_Alpha(int y) {
    static const int by_row[5] = {255, 0, 90, 200, 255};
    return by_row[y];
}
inline Straight Fixture_Rgb(int x, int y) { return {x * 40, y * 60, 255 - x * 30 - y * 10, 255}; }
inline int Fixture_Gray(int x, int y) { return x * 36 + y * 3; }
inline int Fixture_Gray16(int x, int y) { return x * 9000 + y * 1234 + 77; }
inline Straight Fixture_Rgb16(int x, int y) {
    return {x * 9000 + 5, y * 16000 + 128, 65535 - x * 7000 - y * 3000, 0};
}
inline int Fixture_Alpha16(int y) {
    static const int by_row[5] = {65535, 0, 23130, 51400, 65535};
    return by_row[y];
}
// A 16-bit sample to the nearest 8-bit value, v * 255 / 65535 rounded.
inline int Nearest8(int v) { return static_cast<int>(v * 255.0 / 65535.0 + 0.5); }

// The premultiplied bytes of a picture, as the TGA reader stores straight RGBA.
inline Bytes Premultiplied(int width, int height, const Picture& picture) {
    const unsigned char* premultiply = tga_premultiply_table();
    Bytes bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Straight s = picture(x, y);
            const unsigned char* by_alpha = premultiply + s.a * 256;
            bytes.insert(bytes.end(), {by_alpha[s.r], by_alpha[s.g], by_alpha[s.b], static_cast<unsigned char>(s.a)});
        }
    return bytes;
}

inline std::string Fixture_Path(const std::string& name) {
    return std::string(PIXMILL_SOURCE_DIR) + "/tests/data/" + name;
}

// One load through a codec entry: pixels (empty on failure), size and what was printed.
struct Decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    Bytes pixels;
    std::string output;
};

inline Decoded Decode_With(const std::function<unsigned char*(int*, int*)>& decode) {
    Decoded result;
    unsigned char* pixels = nullptr;
    result.output = Capture_Stdout([&] { pixels = decode(&result.width, &result.height); });
    if (pixels != nullptr) {
        result.ok = true;
        result.pixels.assign(pixels, pixels + size_t(result.width) * size_t(result.height) * 4);
        std::free(pixels);
    }
    return result;
}

inline Decoded Decode_Png_Bytes(const Bytes& file, uint64_t max_pixels = c_maxLoadPixels) {
    return Decode_With([&](int* w, int* h) { return Decode_Png(file.data(), file.size(), w, h, max_pixels); });
}
inline Decoded Decode_Jpeg_Bytes(const Bytes& file, uint64_t max_pixels = c_maxLoadPixels) {
    return Decode_With([&](int* w, int* h) { return Decode_Jpeg(file.data(), file.size(), w, h, max_pixels); });
}

// A failed load printed exactly `expected`, or, when it is empty, one line starting with
// `prefix` and giving a reason.
inline void Expect_Failure_Line(const Decoded& loaded, const std::string& prefix, const std::string& expected,
                                const std::string& what) {
    EXPECT_FALSE(loaded.ok) << what;
    if (!expected.empty()) {
        EXPECT_EQ(loaded.output, expected) << what;
        return;
    }
    EXPECT_EQ(loaded.output.rfind(prefix, 0), 0u) << what << ": " << loaded.output;
    EXPECT_GT(loaded.output.size(), prefix.size() + 1) << what;
    EXPECT_EQ(loaded.output.find('\n'), loaded.output.size() - 1) << what << ": " << loaded.output;
}

// A PNG file assembled from chunks, so that tests can write any header, break any checksum or
// cut the file anywhere.
struct Png_Builder {
    Bytes file;

    Png_Builder() {
        static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        file.assign(signature, signature + 8);
    }

    static void Put32(Bytes* out, uint32_t v) {
        out->insert(out->end(), {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                 static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
    }
    Png_Builder& Chunk(const std::string& type, const Bytes& data, bool good_crc = true) {
        Put32(&file, static_cast<uint32_t>(data.size()));
        Bytes typed(type.begin(), type.end());
        typed.insert(typed.end(), data.begin(), data.end());
        file.insert(file.end(), typed.begin(), typed.end());
        uint32_t crc = static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
        Put32(&file, good_crc ? crc : crc ^ 1u);
        return *this;
    }
    Png_Builder& Header(uint32_t width, uint32_t height, int depth, int colour_type, int interlace = 0) {
        Bytes data;
        Put32(&data, width);
        Put32(&data, height);
        data.insert(data.end(), {static_cast<unsigned char>(depth), static_cast<unsigned char>(colour_type), 0, 0,
                                 static_cast<unsigned char>(interlace)});
        return Chunk("IHDR", data);
    }
    // Unfiltered rows (a filter byte 0 before each), compressed.
    Png_Builder& Rows(const std::vector<Bytes>& rows, bool good_crc = true) {
        Bytes raw;
        for (const Bytes& row : rows) {
            raw.push_back(0);
            raw.insert(raw.end(), row.begin(), row.end());
        }
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        Bytes packed(size);
        compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
        packed.resize(size);
        return Chunk("IDAT", packed, good_crc);
    }
    Bytes End() {
        Chunk("IEND", Bytes());
        return file;
    }
};

#endif
