// The TGA codec's writers: exact bytes of uncompressed and run-length files, round trips
// through the reader, refused arguments, and safe replacement of the target file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "support/TgaFixture.h"
#include "support/VectorPaths.h"

namespace {

// The 21-byte image ID that the writer puts after the 18-byte header, so pixel data starts at byte
// 39, which Image_Data relies on.
const std::string c_id = "written with vexelkit";

// Builds the expected header and ID for a TGA image type (2 is uncompressed true colour, 10 is
// run-length). Depth is 8 bits per pixel byte, and the descriptor's alpha-bit count is 8 only for
// four-byte pixels.
Bytes Header(unsigned type, unsigned width, unsigned height, unsigned format) {
    Tga_File file;
    file.id_length = 21;
    file.image_type = type;
    file.width = width;
    file.height = height;
    file.depth = 8 * format;
    file.descriptor = format == 4 ? 8 : 0;
    file.body = Bytes(c_id.begin(), c_id.end());
    return file.Build();
}

// Calls the in-memory entry and requires it to report success with 1. With the default row order,
// the buffer's first row is the image's bottom row.
Bytes Write_Memory(const Bytes& pixels, int width, int height, unsigned format, bool run_length,
                   TgaRowOrder order = TGA_ROWS_BOTTOM_FIRST) {
    std::vector<unsigned char> file;
    EXPECT_EQ(tga_write_memory(&file, width, height, pixels.data(), format, run_length, order), 1);
    return file;
}

// Writes with tga_write_raw or tga_write_rle into a file and returns its bytes; the in-memory
// writer must produce the same.
Bytes Write_File_Bytes(const Bytes& pixels, int width, int height, unsigned format, bool run_length) {
    // The directory is removed once the bytes are read, before they are compared with the
    // in-memory writer's output.
    const std::string dir = Make_Temp_Dir();
    const std::string path = dir + "/out.tga";
    const int result = run_length ? tga_write_rle(path.c_str(), width, height, pixels.data(), format)
                                  : tga_write_raw(path.c_str(), width, height, pixels.data(), format);
    EXPECT_EQ(result, 1);
    const Bytes bytes = As_Bytes(Read_File(path));
    Remove_Tree(dir);
    EXPECT_EQ(bytes, Write_Memory(pixels, width, height, format, run_length));
    return bytes;
}

// Skips the 18-byte header and the 21-byte ID. This offset is right only for files written with
// that ID, which every call here uses.
Bytes Image_Data(const Bytes& file) { return Bytes(file.begin() + 39, file.end()); }

}  // namespace

TEST(TgaWrite, HeaderIdAndPixelsExactly) {
    const Bytes rgba = Write_File_Bytes({10, 20, 30, 255}, 1, 1, TGA_FORMAT_RGBA, false);
    // Header fields in TGA order: ID length 21, no colour map, image type 2, zero origin, width 1
    // and height 1 as little-endian pairs, 32 bits per pixel, and descriptor 8 for eight alpha
    // bits.
    Bytes expected = {21, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 8};
    expected.insert(expected.end(), c_id.begin(), c_id.end());
    // The file stores blue, green, red, alpha, so buffer pixel 10, 20, 30 is written 30, 20, 10.
    // Alpha 255 leaves the colour undivided.
    expected.insert(expected.end(), {30, 20, 10, 255});
    EXPECT_EQ(rgba, expected);
    EXPECT_EQ(rgba.size(), 43u);
    const Bytes rgb = Write_File_Bytes({10, 20, 30}, 1, 1, TGA_FORMAT_RGB, false);
    // 42 is 39 bytes of header and ID plus one three-byte pixel.
    EXPECT_EQ(rgb.size(), 42u);
    EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 39), Header(2, 1, 1, 3));
    EXPECT_EQ(Image_Data(rgb), Bytes({30, 20, 10}));
    // Width and height little-endian; rows as in the buffer, bottom row first.
    const Bytes wide = Write_Memory({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2, 2, TGA_FORMAT_RGB, false);
    EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 39), Header(2, 2, 2, 3));
    EXPECT_EQ(Image_Data(wide), Bytes({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    // Width 300 needs both bytes of its little-endian field (44, then 1), which the one-pixel
    // images never use. The size check shows no padding or trailer follows the pixels.
    Bytes big(300 * 258 * 3, 0);
    const Bytes big_file = Write_Memory(big, 300, 258, TGA_FORMAT_RGB, false);
    EXPECT_EQ(Bytes(big_file.begin(), big_file.begin() + 39), Header(2, 300, 258, 3));
    EXPECT_EQ(big_file.size(), 39u + big.size());
}

TEST(TgaWrite, ColourIsDividedByAlphaInSinglePrecision) {
    struct Case {
        Bytes stored, written;  // buffer pixel (r, g, b, a) and file pixel (b, g, r, a)
    } cases[] = {
        {{50, 25, 0, 100}, {0, 63, 127, 100}},
        {{200, 0, 0, 100}, {0, 0, 255, 100}},   // above its alpha
        {{3, 6, 0, 5}, {0, 255, 152, 5}},       // 3 / 5 comes out one lower than 153
        {{6, 0, 0, 9}, {0, 0, 169, 9}},         // and 6 / 9 one lower than 170
        {{9, 8, 7, 0}, {7, 8, 9, 0}},           // alpha 0 keeps the colour bytes
        {{78, 0, 0, 200}, {0, 0, 99, 200}},
    };
    // Each case goes through the uncompressed writer and, as a one-pixel image, through the
    // run-length writer, whose single packet header byte is skipped. Trace: 50 at alpha 100 is 50
    // * 255 / 100 = 127.5, written 127, and 25 gives 63.75, written 63, so the quotient is
    // truncated.
    for (const Case& c : cases) {
        EXPECT_EQ(Image_Data(Write_Memory(c.stored, 1, 1, TGA_FORMAT_RGBA, false)), c.written);
        const Bytes packet = Image_Data(Write_Memory(c.stored, 1, 1, TGA_FORMAT_RGBA, true));
        EXPECT_EQ(Bytes(packet.begin() + 1, packet.end()), c.written);
    }
    // A translucent value does not survive: 78 at alpha 200 is written 99 and reads back 77.
    const Loaded back = Load_Memory(Write_Memory({78, 78, 78, 200}, 1, 1, TGA_FORMAT_RGBA, false));
    // 99 at alpha 200 is 99 * 200 / 255 = 77.6 when stored again, and it reads back as 77.
    EXPECT_EQ(back.pixels, Bytes({77, 77, 77, 200}));
}

// Every colour at every alpha (rows of one alpha, so alpha 255 gives wholly opaque stretches)
// through the writer with and without AVX2, against the writer's table.
TEST(TgaWrite, EveryColourAtEveryAlphaIsDividedAsTheTableSays) {
    // Pixel a * 256 + c has alpha a, so each 256-pixel row holds one alpha. The colour bytes are
    // c, 255 - c and c * 7 cut to a byte, so the three channels differ.
    Bytes stored;
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c)
            stored.insert(stored.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(255 - c),
                                         static_cast<unsigned char>(c * 7), static_cast<unsigned char>(a)});
    // Both tables come from the writer, so this checks that the output agrees with them, not what
    // they contain. The divide table holds 256 entries per alpha, indexed alpha * 256 + colour
    // byte.
    const unsigned char* divide = tga_unpremultiply_table();
    const unsigned char* written_alpha = tga_written_alpha_table();
    For_Every_Vector_Path([&](const std::string& path) {
        const Bytes data = Image_Data(Write_Memory(stored, 256, 256, TGA_FORMAT_RGBA, false));
        ASSERT_EQ(data.size(), stored.size());
        // Red and blue swap places in the expected file pixel, and alpha goes through the
        // written-alpha table. An ASSERT inside the lambda returns only from the lambda, so a
        // mismatch ends the current path's check at its first bad pixel.
        for (size_t p = 0; p < data.size(); p += 4) {
            const unsigned char* by_alpha = divide + stored[p + 3] * 256;
            const Bytes expected = {by_alpha[stored[p + 2]], by_alpha[stored[p + 1]], by_alpha[stored[p]],
                                    written_alpha[stored[p + 3]]};
            ASSERT_EQ(Bytes(data.begin() + p, data.begin() + p + 4), expected) << "pixel " << p / 4 << path;
        }
    });
}

TEST(TgaWrite, RunLengthPackets) {
    const Bytes X = {1, 1, 1}, Y = {2, 2, 2}, Z = {3, 3, 3};
    // Joins three-byte pixels into one buffer in the order given.
    auto pixels = [](std::initializer_list<Bytes> list) {
        Bytes all;
        for (const Bytes& p : list) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // Each pixel's first byte is its index, so neighbours differ and no runs can form.
    auto distinct = [](int count) {
        Bytes all;
        for (int i = 0; i < count; ++i) all.insert(all.end(), {static_cast<unsigned char>(i), 0, 9});
        return all;
    };
    // Expected packet headers; pixel bytes are checked by decoding below.
    struct Case {
        const char* what;
        Bytes pixels;
        int width, height;
        Bytes packets;  // whole image data
    } cases[] = {
        {"X X X Y Z", pixels({X, X, X, Y, Z}), 5, 1, {130, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3}},
        {"X Y Y", pixels({X, Y, Y}), 3, 1, {0, 1, 1, 1, 129, 2, 2, 2}},
        {"X Y Z Z", pixels({X, Y, Z, Z}), 4, 1, {1, 1, 1, 1, 2, 2, 2, 129, 3, 3, 3}},
        {"1 x 1", X, 1, 1, {0, 1, 1, 1}},
        {"two rows of three", pixels({X, X, X, X, X, X}), 3, 2, {130, 1, 1, 1, 130, 1, 1, 1}},
        {"rows end stretches", pixels({X, Y, Y, Z}), 2, 2, {1, 1, 1, 1, 2, 2, 2, 1, 2, 2, 2, 3, 3, 3}},
    };
    // Bit 7 of a packet header marks a run, and the low seven bits plus one give the pixel count.
    // So 130 is three X, 129 is two Y, and 1 is a literal packet of two pixels. Packets end at
    // each row end. In the 2 x 2 case, the Y ending the first row and the Y starting the second
    // sit in separate literal packets.
    for (const Case& c : cases) {
        const Bytes data = Image_Data(Write_File_Bytes(c.pixels, c.width, c.height, TGA_FORMAT_RGB, true));
        EXPECT_EQ(data, c.packets) << c.what;
    }
    // Collects each packet's header byte by stepping over its data: one pixel for a run, or count
    // + 1 pixels for a literal packet, each pixel format bytes long.
    auto headers = [](const Bytes& data, unsigned format) {
        Bytes found;
        for (size_t i = 0; i < data.size();) {
            found.push_back(data[i]);
            i += 1 + (data[i] & 128 ? 1 : (data[i] & 127) + 1) * format;
        }
        return found;
    };
    struct Long_Case {
        const char* what;
        Bytes pixels;
        Bytes headers;
    } long_cases[] = {
        {"300 equal", Bytes(300 * 3, 7), {255, 255, 171}},
        {"129 equal", Bytes(129 * 3, 7), {255, 0}},
        {"130 distinct", distinct(130), {127, 1}},
        {"128 distinct then a repeat", pixels({distinct(128), {127, 0, 9}}), {127, 0}},
    };
    // Counts cap at 128. 300 equal pixels give runs of 128, 128 and 44 (255, 255, 171). 129 give a
    // 128-run plus a one-pixel literal. 130 distinct give literals of 128 and 2. In the last case,
    // the two equal pixels at indexes 127 and 128 form no run, because the first already fills the
    // 128-pixel literal packet. Each image must also load back unchanged.
    for (const Long_Case& c : long_cases) {
        const int width = static_cast<int>(c.pixels.size() / 3);
        const Bytes data = Image_Data(Write_Memory(c.pixels, width, 1, TGA_FORMAT_RGB, true));
        EXPECT_EQ(headers(data, 3), c.headers) << c.what;
        EXPECT_EQ(Load_Memory(Write_Memory(c.pixels, width, 1, TGA_FORMAT_RGB, true), TGA_FORMAT_RGB).pixels,
                  c.pixels) << c.what;
    }
    // Pixels are equal when their file bytes are: two premultiplied values that divide out to
    // the same bytes make a run.
    const Bytes same_on_file = Image_Data(Write_Memory({3, 0, 0, 5, 3, 0, 0, 5}, 2, 1, TGA_FORMAT_RGBA, true));
    // Trace: both pixels are written as blue 0, green 0, red 152, alpha 5, so one run packet 129
    // carries them.
    EXPECT_EQ(same_on_file, Bytes({129, 0, 0, 152, 5}));
}

TEST(TgaWrite, ZeroSizedImageIsHeaderAndIdOnly) {
    for (bool run_length : {false, true}) {
        // Width 0 means an empty pixel buffer, but the header still records height 5 and type 10
        // for run length. The reader refuses such a file with TGA_ERR_ZERO_SIZE, so it does not
        // round-trip.
        const Bytes file = Write_File_Bytes({}, 0, 5, TGA_FORMAT_RGBA, run_length);
        EXPECT_EQ(file, Header(run_length ? 10 : 2, 0, 5, 4));
        EXPECT_EQ(Load_Memory(file).error, TGA_ERR_ZERO_SIZE);
    }
}

TEST(TgaWrite, RoundTripsThroughTheReader) {
    // A fixed seed gives the same pixels on every run, and 37 x 23 is odd on both sides.
    std::mt19937 random(7);
    const int width = 37, height = 23;
    for (unsigned format : {3u, 4u}) {
        Bytes pixels(size_t(width) * height * format);
        for (size_t i = 0; i < pixels.size(); ++i) {
            // Opaque pixels, with stretches of repeats so that runs occur as well.
            const bool is_alpha = format == 4 && i % 4 == 3;
            // Alpha 255 keeps colour exact through the divide by alpha, so bytes can be compared
            // directly. Every third group of five pixels has colour 40 throughout, giving runs.
            // The other colour bytes are random.
            pixels[i] = is_alpha ? 255 : static_cast<unsigned char>(i / (format * 5) % 3 == 0 ? 40 : random());
        }
        for (bool run_length : {false, true}) {
            for (TgaRowOrder order : {TGA_ROWS_BOTTOM_FIRST, TGA_ROWS_TOP_FIRST}) {
                const Bytes file = Write_Memory(pixels, width, height, format, run_length, order);
                // The reader is given the same format and row order, so its buffer should equal
                // the input byte for byte.
                const Loaded back = Load_Memory(file, format, order);
                ASSERT_TRUE(back.ok);
                EXPECT_EQ(back.width, width);
                EXPECT_EQ(back.height, height);
                EXPECT_EQ(back.pixels, pixels) << format << run_length << order;
            }
        }
        // Top-first input is written as the same file as the row-reversed bottom-first input.
        Bytes reversed;
        // Copies the rows from last to first, so the row order is fixed before run-length packing.
        for (int row = height - 1; row >= 0; --row)
            reversed.insert(reversed.end(), pixels.begin() + size_t(row) * width * format,
                            pixels.begin() + size_t(row + 1) * width * format);
        EXPECT_EQ(Write_Memory(pixels, width, height, format, true, TGA_ROWS_TOP_FIRST),
                  Write_Memory(reversed, width, height, format, true, TGA_ROWS_BOTTOM_FIRST));
    }
}

TEST(TgaWrite, RefusedArgumentsTouchNoFile) {
    const std::string dir = Make_Temp_Dir();
    const std::string path = dir + "/keep.tga";
    Write_File(path, "old contents");
    const Bytes pixel = {1, 2, 3, 4};
    struct Case {
        int width, height;
        unsigned format;
        int error;
    } cases[] = {
        {1, 1, 5, TGA_ERR_FORMAT_ARG},
        {1, 1, 0, TGA_ERR_FORMAT_ARG},
        {65536, 1, 4, TGA_ERR_SIZE},
        {1, 70000, 4, TGA_ERR_SIZE},
        {-1, 1, 4, TGA_ERR_SIZE},
        {65536, 1, 5, TGA_ERR_FORMAT_ARG},  // the format is checked first
    };
    // Width 65536 and height 70000 do not fit the 16-bit header fields, and a negative width gets
    // the same code. The last case is wrong in both format and size and reports the format, so the
    // format is checked first.
    for (const Case& c : cases) {
        for (bool run_length : {false, true}) {
            // Clearing the last error first means each check sees the code set by this call, not
            // one left by an earlier call.
            tga_set_error(TGA_OK);
            const int result = run_length ? tga_write_rle(path.c_str(), c.width, c.height, pixel.data(), c.format)
                                          : tga_write_raw(path.c_str(), c.width, c.height, pixel.data(), c.format);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(tga_get_last_error(), c.error) << c.width << "x" << c.height << " format " << c.format;
        }
    }
    // The existing file keeps its bytes after every refused call.
    EXPECT_EQ(Read_File(path), "old contents");
    // A null pixel pointer is reported as a format-argument error.
    EXPECT_EQ(tga_write_raw(path.c_str(), 1, 1, nullptr, 4), 0);
    EXPECT_EQ(tga_get_last_error(), TGA_ERR_FORMAT_ARG);
    // Only the original file remains, so refused calls leave no temporary or partial file.
    EXPECT_EQ(All_Names_In(dir), std::vector<std::string>{"keep.tga"});
    Remove_Tree(dir);
}

TEST(TgaWrite, TargetsThatCannotBeOpened) {
    const std::string dir = Make_Temp_Dir();
    const Bytes pixel = {1, 2, 3, 255};
    // The targets are a path with a missing parent, the directory itself, an empty path, and a
    // link named loop that points to itself. The link is made only on its own iteration, so the
    // earlier targets see an empty directory.
    for (const std::string& path : {dir + "/missing/out.tga", dir, std::string(""), dir + "/loop"}) {
        if (path == dir + "/loop") {
            ASSERT_EQ(symlink("loop", path.c_str()), 0);
        }
        tga_set_error(TGA_OK);
        EXPECT_EQ(tga_write_raw(path.c_str(), 1, 1, pixel.data(), 4), 0) << path;
        EXPECT_EQ(tga_get_last_error(), TGA_ERR_OPEN) << path;
    }
    // A null path is reported as TGA_ERR_OPEN too.
    EXPECT_EQ(tga_write_raw(nullptr, 1, 1, pixel.data(), 4), 0);
    EXPECT_EQ(tga_get_last_error(), TGA_ERR_OPEN);
    // Only the loop link remains, so no failed attempt created anything in the directory.
    EXPECT_EQ(All_Names_In(dir), std::vector<std::string>{"loop"});
    Remove_Tree(dir);
}

TEST(TgaWrite, ReplacesARegularFileKeepingItsPermissions) {
    const std::string dir = Make_Temp_Dir();
    const std::string path = dir + "/image.tga";
    Write_File(path, "old contents");
    // 0640 differs from the 0644 that a new file gets below, so the mode check can tell a kept
    // mode from a fresh one.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const Bytes pixel = {1, 2, 3, 255};
    ASSERT_EQ(tga_write_raw(path.c_str(), 1, 1, pixel.data(), 4), 1);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // The replaced content equals the in-memory writer's output for the same pixel.
    EXPECT_EQ(As_Bytes(Read_File(path)), Write_Memory(pixel, 1, 1, 4, false));
    // A new file gets the usual bits for a created file.
    const mode_t mask = umask(022);
    ASSERT_EQ(tga_write_rle((dir + "/new.tga").c_str(), 1, 1, pixel.data(), 4), 1);
    umask(mask);
    ASSERT_EQ(stat((dir + "/new.tga").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // Exactly these two names means no temporary file was left.
    EXPECT_EQ(All_Names_In(dir), (std::vector<std::string>{"image.tga", "new.tga"}));
    Remove_Tree(dir);
}

TEST(TgaWrite, FollowsSymbolicLinksToTheRealFile) {
    const std::string dir = Make_Temp_Dir();
    ASSERT_EQ(mkdir((dir + "/real").c_str(), 0755), 0);
    Write_File(dir + "/real/image.tga", "old");
    // link.tga has a relative target that resolves against the link's own directory. dangling.tga
    // points by absolute path at a file that does not exist yet.
    ASSERT_EQ(symlink("real/image.tga", (dir + "/link.tga").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/real/new.tga").c_str(), (dir + "/dangling.tga").c_str()), 0);
    const Bytes pixel = {1, 2, 3, 255};
    const Bytes expected = Write_Memory(pixel, 1, 1, 4, false);
    ASSERT_EQ(tga_write_raw((dir + "/link.tga").c_str(), 1, 1, pixel.data(), 4), 1);
    ASSERT_EQ(tga_write_raw((dir + "/dangling.tga").c_str(), 1, 1, pixel.data(), 4), 1);
    struct stat info;
    // The link itself is still a symbolic link, and the bytes went to the file it points at.
    ASSERT_EQ(lstat((dir + "/link.tga").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(As_Bytes(Read_File(dir + "/real/image.tga")), expected);
    // Writing through the dangling link creates its target with the written bytes.
    EXPECT_EQ(As_Bytes(Read_File(dir + "/real/new.tga")), expected);
    // The target directory holds only the two written files.
    EXPECT_EQ(All_Names_In(dir + "/real"), (std::vector<std::string>{"image.tga", "new.tga"}));
    Remove_Tree(dir);
}

TEST(TgaWrite, DevicesAreWrittenInPlace) {
    const Bytes pixel = {1, 2, 3, 255};
    ASSERT_EQ(tga_write_raw("/dev/null", 1, 1, pixel.data(), 4), 1);
    struct stat info;
    ASSERT_EQ(stat("/dev/null", &info), 0);
    // /dev/null is still a character device after the write, so the path was written in place, not
    // replaced by a regular file.
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(TgaWrite, PipesAreWrittenInPlace) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const Bytes pixel = {1, 2, 3, 255};
    // The write end is named through /proc/self/fd, so the target path leads to the pipe.
    EXPECT_EQ(tga_write_raw(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), 1, 1, pixel.data(), 4), 1);
    // The write end is closed once the writer returns. The 43-byte file is then all in the pipe,
    // and one read of up to 100 bytes gets all of it.
    close(ends[1]);
    Bytes received(100);
    const ssize_t got = read(ends[0], received.data(), received.size());
    close(ends[0]);
    ASSERT_GT(got, 0);
    received.resize(static_cast<size_t>(got));
    EXPECT_EQ(received, Write_Memory(pixel, 1, 1, 4, false));
}

TEST(TgaWrite, ReadOnlyFileIsNotReplaced) {
    // Root passes file permission checks, so the refusal could not be seen.
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    const std::string dir = Make_Temp_Dir();
    const std::string path = dir + "/locked.tga";
    Write_File(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const Bytes pixel = {1, 2, 3, 255};
    // The directory stays writable, so only the file's read-only mode causes the TGA_ERR_OPEN
    // failure and leaves "old" in place.
    EXPECT_EQ(tga_write_raw(path.c_str(), 1, 1, pixel.data(), 4), 0);
    EXPECT_EQ(tga_get_last_error(), TGA_ERR_OPEN);
    EXPECT_EQ(Read_File(path), "old");
    Remove_Tree(dir);
}

// A full disk, simulated by a file-size limit: the write fails, is reported, and the old file
// is left whole, with no temporary file behind.
TEST(TgaWrite, FailedWriteKeepsTheOldFile) {
    const std::string dir = Make_Temp_Dir();
    const std::string path = dir + "/image.tga";
    Write_File(path, "old contents");
    for (bool run_length : {false, true}) {
        // The lambda returns 0 only if the writer returned 0 and set TGA_ERR_WRITE. That return
        // value is the status checked below.
        const int status = Run_In_Child([&]() {
            // With SIGXFSZ ignored, a write past the size limit fails with an error instead of
            // ending the process, so the writer's own failure handling runs.
            signal(SIGXFSZ, SIG_IGN);
            // 5000 bytes is well under the 16384 pixel bytes of a 64 x 64 four-byte image.
            struct rlimit limit = {5000, 5000};
            setrlimit(RLIMIT_FSIZE, &limit);
            Bytes pixels(64 * 64 * 4);
            // i * 31 % 251 changes between neighbouring bytes, so run-length packing saves little
            // and both files still pass the limit. Alpha 255 leaves the colour undivided.
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 31 % 251);
            for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
            const int result = tga_write_rows(path.c_str(), 64, 64, pixels.data(), 4, run_length, TGA_ROWS_TOP_FIRST);
            return result == 0 && tga_get_last_error() == TGA_ERR_WRITE ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << "run length " << run_length;
        // After each failed attempt the old file is whole and no temporary file remains.
        EXPECT_EQ(Read_File(path), "old contents");
        EXPECT_EQ(All_Names_In(dir), std::vector<std::string>{"image.tga"});
    }
    Remove_Tree(dir);
}

// Long rows mixing stretches of opaque pixels (written four at a time) with translucent ones:
// every file pixel is the table's, whatever group it falls in.
TEST(TgaWrite, MixedRowsMatchTheTablePixelByPixel) {
    std::mt19937 random(11);
    // Width 1027 leaves three pixels past a multiple of four in every row.
    const int width = 1027, height = 3;
    Bytes pixels;
    for (int i = 0; i < width * height; ++i) {
        // Pixels come in groups of nine, one group in three translucent, except that every
        // thirteenth pixel is opaque. Opaque stretches therefore start and end at varied offsets.
        const bool opaque = (i / 9) % 3 != 0 || i % 13 == 0;
        const unsigned char alpha = opaque ? 255 : static_cast<unsigned char>(random() % 256);
        // Colour bytes never exceed alpha, since each is drawn below alpha + 1.
        for (int c = 0; c < 3; ++c) pixels.push_back(static_cast<unsigned char>(random() % (alpha + 1)));
        pixels.push_back(alpha);
    }
    Bytes expected;
    for (int row = height - 1; row >= 0; --row)  // top-first input, bottom row written first
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels.data() + (row * width + x) * 4;
            const unsigned char* by_alpha = tga_unpremultiply_table() + p[3] * 256;
            expected.insert(expected.end(), {by_alpha[p[2]], by_alpha[p[1]], by_alpha[p[0]], p[3]});
        }
    for (bool run_length : {false, true}) {
        const Bytes file = Write_Memory(pixels, width, height, TGA_FORMAT_RGBA, run_length, TGA_ROWS_TOP_FIRST);
        if (!run_length) {
            // Only the uncompressed output can be compared byte for byte. The run-length output is
            // checked by decoding below.
            EXPECT_TRUE(Image_Data(file) == expected);
        }
        // Read back raw, the file pixels are what was written.
        Tga_File raw;
        raw.width = width;
        raw.height = height;
        raw.depth = 32;
        raw.descriptor = 8;
        raw.body = expected;
        EXPECT_EQ(Load_Memory(file), Load_Memory(raw.Build())) << run_length;
    }
}
