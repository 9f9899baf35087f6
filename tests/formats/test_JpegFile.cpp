// JPEG files: gray, colour, CMYK (plain, Adobe-inverted, YCCK), baseline and progressive in as
// opaque images; out at the documented quality and sampling, with translucent pixels as the
// window shows them; truncated, corrupt and hostile files.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

#include "support/ForeignFixtures.h"
#include "support/JpegFixture.h"

namespace {

// The four flat 16 x 16 quarters of the committed 32 x 32 JPEG pictures.
const Straight c_quarters[4] = {{200, 30, 40, 255}, {20, 180, 60, 255}, {30, 60, 220, 255}, {250, 250, 250, 255}};
const int c_inks[4][4] = {{0, 200, 180, 30}, {220, 0, 180, 40}, {200, 150, 0, 20}, {0, 0, 0, 5}};

int Quarter(int x, int y) { return x / 16 + 2 * (y / 16); }

// The light an ink leaves: (255 - ink) * (255 - black) / 255, rounded.
Straight Ink_To_Light(const int* ink) {
    auto light = [&](int c) { return ((255 - ink[c]) * (255 - ink[3]) + 127) / 255; };
    return {light(0), light(1), light(2), 255};
}

// Every pixel within `tolerance` of the picture, alpha exactly 255; colour is compared only
// `margin` pixels or more away from the quarters' edges (halved chroma is smoothed across them).
void Expect_Near(const Decoded& loaded, const std::function<Straight(int, int)>& picture, int tolerance,
                 const std::string& what, int margin = 0) {
    ASSERT_TRUE(loaded.ok) << what << ": " << loaded.output;
    int worst = 0;
    for (int y = 0; y < loaded.height; ++y)
        for (int x = 0; x < loaded.width; ++x) {
            const unsigned char* p = &loaded.pixels[(size_t(y) * loaded.width + x) * 4];
            ASSERT_EQ(p[3], 255) << what;
            if (std::min(x % 16, 15 - x % 16) < margin || std::min(y % 16, 15 - y % 16) < margin) continue;
            const Straight s = picture(x, y);
            worst = std::max({worst, std::abs(p[0] - s.r), std::abs(p[1] - s.g), std::abs(p[2] - s.b)});
        }
    EXPECT_LE(worst, tolerance) << what;
}

Bytes Ink_Samples(bool inverted) {
    Bytes samples;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 4; ++c) {
                const int ink = c_inks[Quarter(x, y)][c];
                samples.push_back(static_cast<unsigned char>(inverted ? 255 - ink : ink));
            }
    return samples;
}

Bytes Quarter_Samples() {
    Bytes samples;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const Straight s = c_quarters[Quarter(x, y)];
            samples.insert(samples.end(), {static_cast<unsigned char>(s.r), static_cast<unsigned char>(s.g),
                                           static_cast<unsigned char>(s.b)});
        }
    return samples;
}

Decoded Load_Fixture(const std::string& name) {
    const std::string path = Fixture_Path(name);
    return Decode_With([&](int* w, int* h) { return Load_Jpeg_File(path.c_str(), w, h); });
}

// The marker segment of the given type in a JPEG file (its bytes after the length), or empty.
Bytes Segment(const std::vector<unsigned char>& file, unsigned char marker) {
    for (size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF;) {
        const size_t length = (file[at + 2] << 8) | file[at + 3];
        if (file[at + 1] == marker) return Bytes(file.begin() + at + 4, file.begin() + at + 2 + length);
        at += 2 + length;
    }
    return Bytes();
}

}  // namespace

TEST(JpegFile, FilesFromOtherProgramsLoadOpaque) {
    const auto quarters = [](int x, int y) { return c_quarters[Quarter(x, y)]; };
    const auto gray_quarters = [](int x, int y) {
        const Straight s = c_quarters[Quarter(x, y)];
        const int g = (s.r + s.g + s.b) / 3;
        return Straight{g, g, g, 255};
    };
    const auto inks = [](int x, int y) { return Ink_To_Light(c_inks[Quarter(x, y)]); };
    const struct Case {
        const char* file;
        std::function<Straight(int, int)> picture;
    } cases[] = {
        {"pil_rgb.jpg", quarters},
        {"pil_progressive.jpg", quarters},
        {"pil_gray.jpg", gray_quarters},
        {"pil_cmyk_adobe.jpg", inks},
    };
    for (const Case& c : cases) {
        const Decoded loaded = Load_Fixture(c.file);
        EXPECT_EQ(loaded.output, "") << c.file;
        EXPECT_EQ(loaded.width, 32);
        EXPECT_EQ(loaded.height, 32);
        Expect_Near(loaded, c.picture, 3, c.file);
    }
}

TEST(JpegFile, CmykPlainInvertedAndYcck) {
    Jpeg_Options plain;
    plain.components = 4;
    plain.in_space = JCS_CMYK;
    plain.adobe_marker = false;  // without Adobe's marker the samples are ink as stored
    Jpeg_Options adobe = plain;
    adobe.adobe_marker = true;   // with it, every sample is inverted
    Jpeg_Options ycck = adobe;
    ycck.file_space = JCS_YCCK;
    const struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"plain CMYK", Write_Jpeg(32, 32, Ink_Samples(false), plain)},
        {"inverted Adobe CMYK", Write_Jpeg(32, 32, Ink_Samples(true), adobe)},
        {"inverted Adobe YCCK", Write_Jpeg(32, 32, Ink_Samples(true), ycck)},
    };
    for (const Case& c : cases)
        Expect_Near(Decode_Jpeg_Bytes(c.file), [](int x, int y) { return Ink_To_Light(c_inks[Quarter(x, y)]); }, 3,
                    c.what);
}

TEST(JpegFile, WritesTheDocumentedQualityAndSampling) {
    const Bytes colour = Premultiplied(32, 32, [](int x, int y) { return c_quarters[Quarter(x, y)]; });
    std::vector<unsigned char> file;
    ASSERT_TRUE(Encode_Jpeg(32, 32, colour.data(), &file));
    // Quality 90 scales the standard tables to 20 %: luminance's first entry 16 becomes 3.
    const Bytes tables = Segment(file, 0xDB);
    ASSERT_GE(tables.size(), 2u);
    EXPECT_EQ(tables[1], 3);
    // Baseline frame, three components, luminance sampled 2 x 2 and chroma 1 x 1 (4:2:0).
    const Bytes frame = Segment(file, 0xC0);
    ASSERT_EQ(frame.size(), 15u);
    EXPECT_EQ(frame[5], 3);
    EXPECT_EQ(frame[7], 0x22);
    EXPECT_EQ(frame[10], 0x11);
    EXPECT_EQ(frame[13], 0x11);
    Expect_Near(Decode_Jpeg_Bytes(Bytes(file.begin(), file.end())), [](int x, int y) { return c_quarters[Quarter(x, y)]; },
                4, "colour round trip", 4);

    // A picture of gray levels only is written with one component.
    const Bytes gray = Premultiplied(16, 8, [](int x, int) { return Straight{x * 16, x * 16, x * 16, 255}; });
    file.clear();
    ASSERT_TRUE(Encode_Jpeg(16, 8, gray.data(), &file));
    EXPECT_EQ(Segment(file, 0xC0).at(5), 1);
}

TEST(JpegFile, TranslucentPixelsAreWrittenAsTheWindowShowsThem) {
    // Flat 16 x 16 blocks: opaque, half transparent (64 stored under alpha 128 is straight 127
    // in the window), transparent with colour bytes left (black), translucent with colour above
    // its alpha (white).
    const Bytes block_pixels[4] = {{40, 80, 120, 255}, {64, 32, 16, 128}, {90, 90, 90, 0}, {200, 100, 50, 100}};
    const Straight shown[4] = {{40, 80, 120, 255}, {127, 63, 31, 255}, {0, 0, 0, 255}, {255, 255, 127, 255}};
    Bytes pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const Bytes& p = block_pixels[Quarter(x, y)];
            pixels.insert(pixels.end(), p.begin(), p.end());
        }
    std::vector<unsigned char> file;
    ASSERT_TRUE(Encode_Jpeg(32, 32, pixels.data(), &file));
    Expect_Near(Decode_Jpeg_Bytes(Bytes(file.begin(), file.end())), [&](int x, int y) { return shown[Quarter(x, y)]; },
                4, "translucent blocks", 4);
}

TEST(JpegFile, TruncatedCorruptAndHostileFiles) {
    const std::string text = Read_File(Fixture_Path("pil_rgb.jpg"));
    const Bytes good(text.begin(), text.end());
    // A cut in the compressed data: libjpeg fills the rest with gray and warns, as its own tools
    // do; the image loads with the warning printed.
    const Decoded cut_data = Decode_Jpeg_Bytes(Bytes(good.begin(), good.end() - 60));
    EXPECT_TRUE(cut_data.ok);
    EXPECT_EQ(cut_data.output, "JPEG Warning: Premature end of JPEG file\n");

    // Hundreds of one-coefficient scans: a valid file, refused past 100 scans.
    Jpeg_Options many_scans;
    many_scans.scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int component = 0; component < 3; ++component)
        for (int k = 1; k < 64; ++k) many_scans.scans.push_back({1, {component, 0, 0, 0}, k, k, 0, 0});
    const Bytes scans = Write_Jpeg(32, 32, Quarter_Samples(), many_scans);
    Bytes huge = good;
    // The frame header's height and width (at offsets 3 and 5 of the SOF segment) to 40000 x 40000.
    for (size_t at = 2; at + 9 < huge.size(); ++at)
        if (huge[at] == 0xFF && huge[at + 1] == 0xC0) {
            huge[at + 5] = huge[at + 7] = 0x9C;
            huge[at + 6] = huge[at + 8] = 0x40;
            break;
        }
    const struct Case {
        const char* what;
        Bytes file;
        std::string output;  // empty: any "JPEG Error: " line
    } cases[] = {
        {"start marker only", {0xFF, 0xD8, 0xFF}, ""},
        {"cut in the headers", Bytes(good.begin(), good.begin() + 100), ""},
        {"garbage after the start", {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3, 4, 5, 6}, ""},
        {"empty", {}, ""},
        {"190 scans", scans, "JPEG Error: more than 100 progressive scans\n"},
        {"40000 x 40000", huge, "JPEG Error: image too large to load\n"},
    };
    const Memory_Ceiling one_gibibyte_to_spare(uint64_t(1) << 30);  // huge needs 6 GiB
    for (const Case& c : cases) Expect_Failure_Line(Decode_Jpeg_Bytes(c.file), "JPEG Error: ", c.output, c.what);
    EXPECT_EQ(Decode_Jpeg_Bytes(good, 32 * 32 - 1).output, "JPEG Error: image too large to load\n");
    EXPECT_TRUE(Decode_Jpeg_Bytes(good, 32 * 32).ok);
}
