// "thumbnail": the reduced decode it asks of a JPEG just loaded, checked against libjpeg asked for
// the same scale here, turned upright by a plain model and resized as "fit" resizes; the
// pixels that wait in the file until a command needs them, and a damaged file under them.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/PictureSource.h"
#include "image/TargaImage.h"
#include "ops/Fit.h"
#include "support/JpegFixture.h"
#include "support/MetadataFixtures.h"
#include "support/SlotFixture.h"

namespace {

// Quality 90 and 4:2:0, as photos are usually written.
Jpeg_Options Photo_Options(int orientation, bool progressive) {
    Jpeg_Options options;
    options.quality = 90;
    options.full_chroma = false;
    options.progressive = progressive;
    options.orientation = orientation;
    return options;
}

// A photo-like picture: gradients, a few hard edges and noise.
Bytes Write_Photo(int width, int height, int orientation, bool progressive = false) {
    Bytes samples(size_t(width) * height * 3);
    unsigned state = 12345u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = int((state >> 24) % 17) - 8;
            unsigned char* s = &samples[(size_t(y) * width + x) * 3];
            const bool edge = ((x / 13) + (y / 11)) % 5 == 0;
            s[0] = static_cast<unsigned char>(std::min(255, std::max(0, x * 255 / width + noise)));
            s[1] = static_cast<unsigned char>(std::min(255, std::max(0, y * 255 / height - noise)));
            s[2] = static_cast<unsigned char>(edge ? 240 : 30 + noise);
        }
    return Write_Jpeg(width, height, samples, Photo_Options(orientation, progressive));
}

// Hundreds of one-coefficient scans: a header that reads, pixels the decoder refuses.
Bytes Write_Too_Many_Scans() {
    std::vector<jpeg_scan_info> scans;
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int component = 0; component < 3; ++component)
        for (int k = 1; k < 64; ++k) scans.push_back({1, {component, 0, 0, 0}, k, k, 0, 0});
    Jpeg_Options options = Photo_Options(1, false);
    options.scans = scans;
    return Write_Jpeg(32, 32, Bytes(size_t(32) * 32 * 3, 100), options);
}

struct Model_Picture {
    int width = 0, height = 0;
    Bytes pixels;
};

// libjpeg itself at 1/denominator, RGBA as the loader asks for it, sides as stored.
Model_Picture Decode_Scaled(const Bytes& file, int denominator) {
    Jpeg_Decoder decoder(file);
    jpeg_decompress_struct& info = decoder.info;
    info.scale_num = 1;
    info.scale_denom = unsigned(denominator);
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    Model_Picture picture;
    picture.width = int(info.output_width);
    picture.height = int(info.output_height);
    picture.pixels.resize(size_t(picture.width) * picture.height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &picture.pixels[size_t(info.output_scanline) * picture.width * 4];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return picture;
}

// The picture as it is meant to be seen: for each upright pixel, the stored one it shows.
Model_Picture Upright(const Model_Picture& stored, int orientation) {
    const int w = stored.width, h = stored.height;
    const bool turned = orientation >= 5;
    Model_Picture upright;
    upright.width = turned ? h : w;
    upright.height = turned ? w : h;
    upright.pixels.resize(stored.pixels.size());
    for (int y = 0; y < upright.height; ++y)
        for (int x = 0; x < upright.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
                default: break;
            }
            for (int c = 0; c < 4; ++c)
                upright.pixels[(size_t(y) * upright.width + x) * 4 + c] = stored.pixels[(size_t(sy) * w + sx) * 4 + c];
        }
    return upright;
}

// The thumbnail by the rule, from libjpeg and "fit" alone.
Bytes Model_Thumbnail(const Bytes& file, int orientation, int denominator, int box_width, int box_height, int* width,
                      int* height) {
    const Model_Picture upright = Upright(Decode_Scaled(file, denominator), orientation);
    TargaImage* image = Make_Image(upright.width, upright.height, upright.pixels);
    EXPECT_TRUE(Fit(*image, box_width, box_height));
    *width = image->width;
    *height = image->height;
    const Bytes pixels = Pixels_Of(*image);
    delete image;
    return pixels;
}

// A source of these stored sides and orientation (the rest is not looked at).
struct Stored : Picture_Source {
    Stored(int width, int height, int orientation_value) {
        stored_width = width;
        stored_height = height;
        orientation = orientation_value;
    }
};

}  // namespace

// The smallest of 1/8, 1/4 and 1/2 whose libjpeg sides (rounded up), upright, are at least twice
// the fitted size on each side; the full size when none is.
TEST(ThumbnailScale, SmallestReducedDecodeAtLeastTwiceTheResult) {
    struct Case {
        int stored_width, stored_height, orientation, target_width, target_height, denominator;
        const char* what;
    } cases[] = {
        {4000, 3000, 1, 300, 225, 4, "a 12-megapixel photo to 300 wide: 1/8 is 500 x 375, short of 600 x 450"},
        {4000, 3000, 1, 250, 188, 4, "1/8 gives 500 x 375: the height is one short of twice 188"},
        {4000, 3000, 1, 250, 187, 8, "exactly twice the width, more than twice the height"},
        {1600, 1200, 1, 100, 75, 8, "exactly twice on both sides"},
        {1600, 1200, 1, 101, 76, 4, "one pixel more than half of 1/8"},
        {1601, 1201, 1, 100, 75, 8, "odd sides round up: 201 x 151"},
        {1599, 1199, 1, 100, 75, 8, "odd sides round up: 200 x 150"},
        {1592, 1192, 1, 100, 75, 4, "199 x 149 is short"},
        {1200, 1600, 6, 100, 75, 8, "stored on its side: 150 x 200 stands as 200 x 150"},
        {1200, 1600, 8, 100, 75, 8, "the other quarter turn"},
        {1200, 1600, 3, 100, 75, 4, "a half turn keeps the stored sides: 150 x 200 is short across"},
        {1200, 1600, 1, 75, 100, 8, "portrait as stored"},
        {800, 600, 1, 800, 600, 1, "box larger than the picture: the picture's own size, full decode"},
        {800, 600, 1, 200, 150, 2, "a half decode exactly twice the result"},
        {800, 600, 1, 201, 150, 1, "one pixel more: the full size"},
        {801, 601, 1, 200, 150, 2, "401 x 301"},
        {1, 1, 1, 1, 1, 1, "one pixel"},
        {65535, 65535, 1, 1, 1, 8, "the largest file"},
    };
    for (const Case& c : cases) {
        const Stored source(c.stored_width, c.stored_height, c.orientation);
        EXPECT_EQ(Thumbnail_Denominator(source, {c.target_width, c.target_height}), c.denominator) << c.what;
    }
}

class ThumbnailTest : public Slot_Test {
protected:
    void Save(const std::string& name, const Bytes& file) { Write_File(Path(name), std::string(file.begin(), file.end())); }
    Outcome Script(const std::string& text) {
        Write_File(Path("script.pix"), text);
        return Run_Script(Path("script.pix"), slot_);
    }
};

// For every orientation and boxes around the scale's boundaries: exactly libjpeg's reduced
// decode, turned upright, then "fit".
TEST_F(ThumbnailTest, ReducedDecodeUprightThenFitByteForByte) {
    const int width = 203, height = 157;  // odd sides: libjpeg rounds every reduced side up
    // Boxes on both sides of each scale's boundary: 12 and 14, 26 and 51, 52, and larger than the picture.
    const int boxes[] = {12, 14, 26, 51, 52, 300};
    std::vector<int> seen;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const Bytes file = Write_Photo(width, height, orientation, orientation == 7);
        Save("photo.jpg", file);
        for (const int box : boxes) {
            const bool turned = orientation >= 5;
            const Stored source(width, height, orientation);
            const Picture_Size target = Fit_Size(turned ? height : width, turned ? width : height, box, box);
            const int denominator = Thumbnail_Denominator(source, target);
            if (std::find(seen.begin(), seen.end(), denominator) == seen.end()) seen.push_back(denominator);
            int expected_width = 0, expected_height = 0;
            const Bytes expected = Model_Thumbnail(file, orientation, denominator, box, box, &expected_width, &expected_height);
            delete slot_;
            slot_ = nullptr;
            const std::string line = "thumbnail " + std::to_string(box) + " " + std::to_string(box);
            const Outcome outcome = Script("load " + Path("photo.jpg") + "\n" + line + "\n");
            ASSERT_TRUE(outcome.result) << outcome.out;
            EXPECT_EQ(outcome.out, "");
            ASSERT_NE(slot_, nullptr);
            EXPECT_EQ(slot_->width, expected_width) << line << " orientation " << orientation;
            EXPECT_EQ(slot_->height, expected_height) << line << " orientation " << orientation;
            EXPECT_TRUE(Pixels_Of(*slot_) == expected) << line << " orientation " << orientation;
        }
    }
    EXPECT_EQ(seen.size(), 4u);  // every scale met: 1/8, 1/4, 1/2 and the full size
}

// Only the picture just loaded is decoded again: "save", a failed command and a "fit" that
// changed nothing leave it so; a command that changed the pixels makes "thumbnail" "fit".
TEST_F(ThumbnailTest, OnlyThePictureJustLoadedIsDecodedAgain) {
    const Bytes file = Write_Photo(203, 157, 6);
    Save("photo.jpg", file);
    int w = 0, h = 0;
    const Bytes reduced = Model_Thumbnail(file, 6, 4, 20, 20, &w, &h);
    const std::string load = "load " + Path("photo.jpg") + "\n";
    struct Case {
        std::string between;
        bool reduced;
    } cases[] = {
        {"", true},
        {"save " + Path("copy.png") + "\n", true},
        {"save " + Path("photo.jpg") + "\n", true},  // the file was read at the load
        {"fit 1000 1000\n", true},                   // already fits: nothing changed
        {"resize 1000000000 1\nfit 1000 1000\n", true},
        {"mirror\nmirror\n", false},
        {"gray\n", false},
        {"half\n", false},
        {"thumbnail 150 150\n", false},
    };
    for (const Case& c : cases) {
        delete slot_;
        slot_ = nullptr;
        Save("photo.jpg", file);
        // A failed command ends a script: the case runs as lines of their own after the load.
        Write_File(Path("script.pix"), load);
        ASSERT_TRUE(Run_Script(Path("script.pix"), slot_).result);
        size_t start = 0;
        while (start < c.between.size()) {
            const size_t end = c.between.find('\n', start);
            Run_Command(c.between.substr(start, end - start), slot_);
            start = end + 1;
        }
        TargaImage* fitted = Make_Image(slot_->width, slot_->height, Pixels_Of(*slot_));
        ASSERT_TRUE(Run_Command("fit 20 20", fitted).result);
        ASSERT_TRUE(Run_Command("thumbnail 20 20", slot_).result) << c.between;
        const Bytes expected = c.reduced ? reduced : Pixels_Of(*fitted);
        EXPECT_TRUE(Pixels_Of(*slot_) == expected) << c.between;
        EXPECT_EQ(slot_->width, c.reduced ? w : fitted->width) << c.between;
        delete fitted;
    }
}

// A photo's metadata goes through the reduced decode: "load", "thumbnail", "save" keep its EXIF
// block (camera, dates, copyright, an untouched field byte for byte) made true for the thumbnail
// (Orientation 1, its size, no embedded thumbnail), its XMP packet and its colour profile.
TEST_F(ThumbnailTest, KeepsThePhotosMetadata) {
    std::unique_ptr<TargaImage> photo(Make_Gradient(400, 300));
    photo->metadata = Camera_Metadata();
    std::string path = Path("photo.jpg");
    ASSERT_TRUE(photo->Save_Image(&path[0]));
    // The saved block says Orientation 1; the camera's said 6 (Motorola order: tag 0x0112, SHORT, 1).
    std::string file = Read_File(path);
    const std::string upright("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x01", 10);
    const size_t at = file.find(upright);
    ASSERT_NE(at, std::string::npos);
    file[at + 9] = 6;
    Write_File(path, file);
    const Outcome outcome = Script("load " + path + "\nthumbnail 64 64\nsave " + Path("x.jpg") + "\n");
    ASSERT_TRUE(outcome.result) << outcome.out;
    EXPECT_EQ(outcome.out, "");
    ASSERT_NE(slot_, nullptr);
    EXPECT_EQ(slot_->width, 48);  // the 300 x 400 upright photo in 64 x 64
    EXPECT_EQ(slot_->height, 64);
    std::string saved = Path("x.jpg");
    std::unique_ptr<TargaImage> back(TargaImage::Load_Image(&saved[0]));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 48);
    EXPECT_EQ(back->height, 64);
    const Exif_Facts facts = Read_Exif_Facts(back->metadata->exif);
    EXPECT_EQ(facts.orientation, 1);
    EXPECT_EQ(facts.pixel_x, 48u);
    EXPECT_EQ(facts.pixel_y, 64u);
    EXPECT_FALSE(facts.thumbnail);
    EXPECT_EQ(facts.make, "Pixcam");
    EXPECT_EQ(facts.model, "Pixcam X1");
    EXPECT_EQ(facts.copyright, "Pixmill tests");
    EXPECT_EQ(facts.taken, "2024:05:01 10:00:00");
    EXPECT_EQ(facts.exposure, c_exposureBytes);
    EXPECT_EQ(back->metadata->xmp, photo->metadata->xmp);
    EXPECT_EQ(back->metadata->icc, photo->metadata->icc);
}

// Inside a script the same holds: the lines run in one script give what they give one by one.
TEST_F(ThumbnailTest, AScriptGivesWhatItsLinesGiveOneByOne) {
    const Bytes file = Write_Photo(203, 157, 3, true);
    Save("photo.jpg", file);
    for (const std::string& between :
         std::vector<std::string>{"", "save " + Path("copy.tga") + "\n", "fit 1000 1000\n", "flip\n"}) {
        const std::string lines = "load " + Path("photo.jpg") + "\n" + between + "thumbnail 30 40\n";
        delete slot_;
        slot_ = nullptr;
        ASSERT_TRUE(Script(lines).result) << lines;
        const Bytes scripted = Pixels_Of(*slot_);
        delete slot_;
        slot_ = nullptr;
        size_t start = 0;
        while (start < lines.size()) {
            const size_t end = lines.find('\n', start);
            ASSERT_TRUE(Run_Command(lines.substr(start, end - start), slot_).result);
            start = end + 1;
        }
        EXPECT_TRUE(Pixels_Of(*slot_) == scripted) << lines;
    }
}

// A file whose header reads but whose pixels do not fails at the command that first needs them
// (or at the end of the script), with the messages of a failed load, and the picture from before
// the load comes back.
TEST_F(ThumbnailTest, ADamagedFileFailsWhereItsPixelsAreNeededKeepingThePictureBefore) {
    Save("bad.jpg", Write_Too_Many_Scans());
    const std::string bad = Path("bad.jpg");
    const std::string failure = "JPEG Error: more than 100 progressive scans\nUnable to load image:  " + bad + "\n";
    struct Case {
        std::string script;
        std::string out;
    } cases[] = {
        {"load " + bad + "\nthumbnail 8 8\nsave " + Path("never.png") + "\n", failure},
        {"load " + bad + "\nthumbnail 64 64\n", failure},
        {"load " + bad + "\ngray\nsave " + Path("never.png") + "\n", failure},
        {"load " + bad + "\nsave " + Path("never.png") + "\n", failure},
        {"load " + bad + "\n", failure},
        {"load " + bad + "\nload " + bad + "\n", failure},
    };
    for (const Case& c : cases) {
        delete slot_;
        slot_ = Make_Uniform(5, 4, 10, 20, 30, 255);
        const TargaImage* const before = slot_;
        const Outcome outcome = Script(c.script);
        EXPECT_FALSE(outcome.result) << c.script;
        // The line that names where the script stopped is checked with the interpreter.
        EXPECT_EQ(outcome.out.substr(0, outcome.out.find("  at ")), c.out) << c.script;
        EXPECT_EQ(slot_, before) << c.script;
        EXPECT_EQ(slot_->width, 5) << c.script;
        EXPECT_TRUE(Files_In(dir_).size() == 2u) << c.script;  // bad.jpg and the script: nothing saved
    }
    // A line of its own decodes at once, as a load always did.
    const Outcome alone = Run_Command("load " + bad, slot_);
    EXPECT_FALSE(alone.result);
    EXPECT_EQ(alone.out, failure);
    EXPECT_EQ(slot_->width, 5);
}

// The program's exit status and messages are those of a failed load.
TEST_F(ThumbnailTest, TheProgramFailsAsAtAFailedLoad) {
    Save("bad.jpg", Write_Too_Many_Scans());
    Write_File(Path("thumb.pix"), "load bad.jpg\nthumbnail 10 10\nsave out.png\n");
    const RunResult run = Run_Pixmill({"-headless", "thumb.pix"}, dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.substr(0, run.out.find("  at ")), "JPEG Error: more than 100 progressive scans\nUnable to load image:  bad.jpg\n");
    Write_File(Path("half.pix"), "half\n");
    const RunResult batch = Run_Pixmill({"-batch", "half.pix", "-out", "out/%s.png", "bad.jpg"}, dir_);
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.out.substr(0, batch.out.find("bad.jpg:   at ")),
              "bad.jpg: JPEG Error: more than 100 progressive scans\nbad.jpg: Unable to load image:  bad.jpg\n");
}

// A batch gives the same bytes with one job as with two.
TEST_F(ThumbnailTest, OneJobOrTwoGiveTheSameBytes) {
    for (int i = 0; i < 6; ++i) Save("p" + std::to_string(i) + ".jpg", Write_Photo(120 + 17 * i, 90 + 5 * i, 1 + i, i == 2));
    Write_File(Path("thumb.pix"), "thumbnail 20 20\n");
    std::vector<std::string> one = {"-batch", "thumb.pix", "-out", "one/%s.png", "-jobs", "1"};
    std::vector<std::string> two = {"-batch", "thumb.pix", "-out", "two/%s.png", "-jobs", "2"};
    for (int i = 0; i < 6; ++i) {
        one.push_back("p" + std::to_string(i) + ".jpg");
        two.push_back("p" + std::to_string(i) + ".jpg");
    }
    ASSERT_EQ(Run_Pixmill(one, dir_).status, 0);
    ASSERT_EQ(Run_Pixmill(two, dir_).status, 0);
    for (int i = 0; i < 6; ++i) {
        const std::string name = "/p" + std::to_string(i) + ".png";
        const std::string a = Read_File(Path("one") + name), b = Read_File(Path("two") + name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, b) << name;
    }
}
