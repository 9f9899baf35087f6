// Choosing the file format: by the first bytes on load, by the name's extension on save; PNG
// and JPEG files saved as safely as TGA files; their messages through the program.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "support/ForeignFixtures.h"
#include "support/TgaFixture.h"

namespace {

const Bytes c_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const Bytes c_jpeg = {0xFF, 0xD8, 0xFF};

// Every format that can be written: its extension, the name in its messages, how its files
// start and its longest side.
const struct Writable {
    const char* extension;
    const char* name;
    Bytes start;
    int max_side;
} c_writable[] = {
    {".png", "PNG", c_png, 65535},
    {".jpg", "JPEG", c_jpeg, 65500},
    {".webp", "WebP", {'R', 'I', 'F', 'F'}, 16383},
    {".tif", "TIFF", {'I', 'I', '*', 0}, 65535},
    {".gif", "GIF", {'G', 'I', 'F', '8', '9', 'a'}, 65535},
    {".bmp", "BMP", {'B', 'M'}, 65535},
    {".pam", "PNM", {'P', '7', '\n'}, 65535},
};

bool Starts_With(const std::string& file, const Bytes& start) {
    return file.size() >= start.size() && Bytes(file.begin(), file.begin() + start.size()) == start;
}

// A small picture with translucent pixels.
TargaImage* Translucent_Picture() {
    return Make_Image(3, 2, Premultiplied(3, 2, [](int x, int y) {
        return Straight{x * 100, y * 200, 50, x == 1 ? 128 : 255};
    }));
}


}  // namespace

TEST(ImageFile, SaveChoosesTheFormatByExtension) {
    Temp_Dir dir;
    std::unique_ptr<TargaImage> image(Translucent_Picture());
    std::vector<unsigned char> tga;
    ASSERT_EQ(tga_write_memory(&tga, 3, 2, image->pixels, TGA_FORMAT_RGBA, false, TGA_ROWS_TOP_FIRST), 1);
    ASSERT_EQ(mkdir((dir.path + "/folder.png").c_str(), 0755), 0);
    const struct Case {
        const char* name;
        Bytes start;  // empty: the TGA writer's bytes, exactly
    } cases[] = {
        {"a.png", c_png},       {"b.PNG", c_png},      {"c.Jpeg", c_jpeg},         {"d.jpg", c_jpeg},
        {"e.JPG", c_jpeg},      {"f.jpeg", c_jpeg},    {"g.tga", {}},              {"h", {}},
        {"i.png.tga", {}},      {"j.pngx", {}},        {"folder.png/k", {}},       {".png", c_png},
        {"l.webp", {'R', 'I', 'F', 'F'}}, {"m.TIF", {'I', 'I', '*', 0}}, {"n.tiff", {'I', 'I', '*', 0}},
        {"o.Gif", {'G', 'I', 'F'}},       {"p.BMP", {'B', 'M'}},         {"q.pam", {'P', '7'}},
        {"r.ppm", {'P', '6'}},            {"s.pnm", {'P', '6'}},         {"t.webp.gif", {'G', 'I', 'F'}},
        {"u.heic.tga", {}},
    };
    for (const Case& c : cases) {
        std::string output;
        ASSERT_TRUE(Save_Saying(image.get(), dir.path + "/" + c.name, &output)) << c.name << ": " << output;
        EXPECT_EQ(output, "");
        const std::string file = Read_File(dir.path + "/" + c.name);
        if (c.start.empty())
            EXPECT_EQ(As_Bytes(file), Bytes(tga.begin(), tga.end())) << c.name;
        else
            EXPECT_TRUE(Starts_With(file, c.start)) << c.name;
    }
}

TEST(ImageFile, LoadChoosesTheFormatByContentsWhateverTheName) {
    Temp_Dir dir;
    // Opaque: the TGA writer's division by alpha is not exact, so only opaque images come back
    // unchanged from a TGA file.
    std::unique_ptr<TargaImage> image(Make_Image(3, 2, Premultiplied(3, 2, [](int x, int y) {
        return Straight{x * 100, y * 200, 50, 255};
    })));
    std::string output;
    // Files written under one name and renamed to another extension.
    ASSERT_TRUE(Save_Saying(image.get(), dir.path + "/png.png", &output));
    ASSERT_TRUE(Save_Saying(image.get(), dir.path + "/tga.tga", &output));
    ASSERT_EQ(rename((dir.path + "/png.png").c_str(), (dir.path + "/png.tga").c_str()), 0);
    ASSERT_EQ(rename((dir.path + "/tga.tga").c_str(), (dir.path + "/tga.png").c_str()), 0);
    Write_File(dir.path + "/jpeg.tga", Read_File(Fixture_Path("pil_rgb.jpg")));
    for (const char* name : {"png.tga", "tga.png"}) {
        std::unique_ptr<TargaImage> back(Load_Saying(dir.path + "/" + name, &output));
        ASSERT_NE(back, nullptr) << name << ": " << output;
        EXPECT_EQ(output, "");
        EXPECT_EQ(Pixels_Of(*back), Pixels_Of(*image)) << name;
    }
    std::unique_ptr<TargaImage> jpeg(Load_Saying(dir.path + "/jpeg.tga", &output));
    ASSERT_NE(jpeg, nullptr) << output;
    EXPECT_EQ(jpeg->width, 32);
}

TEST(ImageFile, PngLoadsAsATgaFileOfTheSameStraightColours) {
    // Pillow's RGBA picture, and a 32-bit TGA file of the same straight colours made here.
    Temp_Dir dir;
    Tga_File tga;
    tga.width = c_fixtureWidth;
    tga.height = c_fixtureHeight;
    tga.depth = 32;
    tga.descriptor = 0x28;  // top row first, 8 alpha bits
    for (int y = 0; y < c_fixtureHeight; ++y)
        for (int x = 0; x < c_fixtureWidth; ++x) {
            const Straight s = Fixture_Rgb(x, y);
            tga.body.insert(tga.body.end(), {static_cast<unsigned char>(s.b), static_cast<unsigned char>(s.g),
                                             static_cast<unsigned char>(s.r), static_cast<unsigned char>(Fixture_Alpha(y))});
        }
    Write_File(dir.path + "/same.tga", As_String(tga.Build()));
    std::string output;
    std::unique_ptr<TargaImage> from_png(Load_Saying(Fixture_Path("pil_rgba8.png"), &output));
    std::unique_ptr<TargaImage> from_tga(Load_Saying(dir.path + "/same.tga", &output));
    ASSERT_NE(from_png, nullptr);
    ASSERT_NE(from_tga, nullptr);
    EXPECT_EQ(Pixels_Of(*from_png), Pixels_Of(*from_tga));
}

TEST(ImageFile, EveryFormatIsSavedSafely) {
    std::unique_ptr<TargaImage> image(Translucent_Picture());
    for (const Writable& format : c_writable) {
        const std::string extension = format.extension;
        const Bytes& start = format.start;
        Temp_Dir dir;
        std::string output;
        // An existing file is replaced, keeping its permission bits; nothing else is left.
        const std::string path = dir.path + "/image" + extension;
        Write_File(path, "old");
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        ASSERT_TRUE(Save_Saying(image.get(), path, &output)) << output;
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_TRUE(Starts_With(Read_File(path), start));
        // A link is followed to the file it names.
        ASSERT_EQ(symlink(("image" + extension).c_str(), (dir.path + "/link" + extension).c_str()), 0);
        Write_File(path, "old");
        ASSERT_TRUE(Save_Saying(image.get(), dir.path + "/link" + extension, &output));
        ASSERT_EQ(lstat((dir.path + "/link" + extension).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_TRUE(Starts_With(Read_File(path), start));
        // A missing directory.
        const std::string prefix = format.name;
        EXPECT_FALSE(Save_Saying(image.get(), dir.path + "/missing/x" + extension, &output));
        EXPECT_EQ(output, prefix + " Save Error: cannot open file: " + dir.path + "/missing/x" + extension +
                              ": No such file or directory\n");
        // An image without pixels, and one too wide for the format.
        TargaImage empty;
        EXPECT_FALSE(Save_Saying(&empty, path, &output));
        EXPECT_EQ(output, prefix + " Save Error: image has no pixels\n");
        std::unique_ptr<TargaImage> wide(Make_Image(65536, 1));
        EXPECT_FALSE(Save_Saying(wide.get(), path, &output));
        EXPECT_EQ(output, prefix + " Save Error: image wider or taller than " + std::to_string(format.max_side) +
                              " pixels\n");
        EXPECT_TRUE(Starts_With(Read_File(path), start));
    }
}

TEST(ImageFile, EveryFormatGoesToPipesInPlace) {
    std::unique_ptr<TargaImage> image(Translucent_Picture());
    for (const Writable& format : c_writable) {
        const std::string extension = format.extension;
        Temp_Dir dir;
        // A named pipe with the format's extension, read by a child while the image is saved.
        const std::string fifo = dir.path + "/pipe" + extension;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const pid_t reader = fork();
        ASSERT_GE(reader, 0);
        if (reader == 0) {
            close(ends[0]);
            const std::string received = Read_File(fifo);
            _exit(write(ends[1], received.data(), received.size()) == ssize_t(received.size()) ? 0 : 1);
        }
        close(ends[1]);
        std::string output;
        EXPECT_TRUE(Save_Saying(image.get(), fifo, &output)) << output;
        std::string received;
        char buffer[4096];
        for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) received.append(buffer, size_t(got));
        close(ends[0]);
        int status = 0;
        waitpid(reader, &status, 0);
        EXPECT_TRUE(Starts_With(received, format.start)) << extension;
        struct stat info;
        ASSERT_EQ(stat(fifo.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
}

TEST(ImageFile, FullDiskKeepsTheOldFile) {
    for (const Writable& format : c_writable) {
        const std::string extension = format.extension;
        Temp_Dir dir;
        const std::string path = dir.path + "/image" + extension;
        Write_File(path, "old contents");
        const int status = Run_In_Child([&]() {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {100, 100};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Noise does not compress: the file is far larger than the limit.
            Bytes pixels;
            for (int i = 0; i < 64 * 64; ++i)
                pixels.insert(pixels.end(), {static_cast<unsigned char>(i * 7919 >> 3), static_cast<unsigned char>(i * 104729 >> 5),
                                             static_cast<unsigned char>(i * 13 + (i >> 4) * 97), 255});
            std::unique_ptr<TargaImage> image(Make_Image(64, 64, pixels));
            std::string output;
            const bool saved = Save_Saying(image.get(), path, &output);
            // The GIF writer says first that it reduced the colours.
            const std::string expected =
                (extension == ".gif" ? "GIF: more than 256 colours; saved in the 256 of the median-cut quantizer (quant-med)\n"
                                     : "") +
                std::string(format.name) + " Save Error: cannot write file: " + path + ": File too large\n";
            return !saved && output == expected ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << extension;
        EXPECT_EQ(Read_File(path), "old contents");
    }
}

namespace {

// Every format's saver, TGA's too: its extension and the name in its messages.
std::vector<std::pair<std::string, std::string>> Savers() {
    std::vector<std::pair<std::string, std::string>> savers = {{".tga", "TGA"}};
    for (const Writable& format : c_writable) savers.emplace_back(format.extension, format.name);
    return savers;
}

// A load or save that the file system refuses, and the words and system's reason its message
// gives after the file's name.
struct File_Failure {
    bool save;
    std::string name;    // below the test's folder; a save adds each format's extension
    std::string words;   // "cannot open file" or "cannot write file"
    std::string reason;  // strerror's text
};

// The failures whose message was not the expected one (a save in every format, a load through
// the dispatcher), a line each with what was said instead; "" when all were.
std::string Unmet(const std::string& dir, const std::vector<File_Failure>& failures) {
    std::unique_ptr<TargaImage> image(Make_Uniform(8, 8, 10, 20, 30, 255));
    std::string unmet;
    for (const File_Failure& failure : failures) {
        std::vector<std::pair<std::string, std::string>> targets;  // path, format
        if (failure.save)
            for (const auto& saver : Savers()) targets.emplace_back(dir + "/" + failure.name + saver.first, saver.second);
        else
            targets.emplace_back(dir + "/" + failure.name, "TGA");
        for (const auto& target : targets) {
            std::string said;
            bool done;
            if (failure.save) {
                done = Save_Saying(image.get(), target.first, &said);
            } else {
                std::unique_ptr<TargaImage> loaded(Load_Saying(target.first, &said));
                done = loaded != nullptr;
            }
            const std::string expected = target.second + (failure.save ? " Save Error: " : " Error: ") + failure.words +
                                         ": " + target.first + ": " + failure.reason + "\n";
            if (done || said != expected) unmet += "expected " + expected + "    said " + said + "\n";
        }
    }
    return unmet;
}

// In a child process: Unmet's lines on standard error, and whether there were none.
int Unmet_In_Child(const std::string& dir, const std::vector<File_Failure>& failures) {
    const std::string unmet = Unmet(dir, failures);
    std::cerr << unmet;
    return unmet.empty() ? 0 : 1;
}

const char c_noSuchFile[] = "No such file or directory";

}  // namespace

TEST(ImageFile, AFileThatCannotBeOpenedOrWrittenIsNamedWithTheSystemsReason) {
    Temp_Dir dir;
    // Open to the unprivileged user below, but for what each case closes to it.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir.path + "/closed").c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir.path + "/closed").c_str(), 0555), 0);
    Write_File(dir.path + "/locked.png", As_String(c_png));
    ASSERT_EQ(chmod((dir.path + "/locked.png").c_str(), 0), 0);
    for (const auto& saver : Savers()) {
        ASSERT_EQ(mkdir((dir.path + "/folder" + saver.first).c_str(), 0755), 0);
        Write_File(dir.path + "/kept" + saver.first, "old");
        ASSERT_EQ(chmod((dir.path + "/kept" + saver.first).c_str(), 0444), 0);
    }
    EXPECT_EQ(Unmet(dir.path, {{false, "nothere.jpg", "cannot open file", c_noSuchFile},
                               {false, "nofolder/x.png", "cannot open file", c_noSuchFile},
                               {false, "folder.png", "cannot open file", "Is a directory"},
                               {true, "nofolder/x", "cannot open file", c_noSuchFile},
                               {true, "folder", "cannot open file", "Is a directory"}}),
              "");
    // Root passes every permission check: the child becomes a user of no rights first.
    const int status = Run_In_Child([&] {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0))
            return 2;
        return Unmet_In_Child(dir.path, {{false, "locked.png", "cannot open file", "Permission denied"},
                                         {true, "closed/x", "cannot open file", "Permission denied"},
                                         {true, "kept", "cannot open file", "Permission denied"}});
    });
    EXPECT_EQ(status, 0);
    for (const auto& saver : Savers()) EXPECT_EQ(Read_File(dir.path + "/kept" + saver.first), "old");
}

TEST(ImageFile, AFullOrReadOnlyDiskIsNamed) {
    const std::string refusal = Why_No_Own_Mounts();
    if (!refusal.empty()) GTEST_SKIP() << refusal;
    Temp_Dir dir;
    ASSERT_EQ(mkdir((dir.path + "/full").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir.path + "/ro").c_str(), 0755), 0);
    const int status = Run_In_Child([&] {
        if (!Enter_Own_Mounts() || !Mount_Tmpfs(dir.path + "/full", "64k") ||
            !Fill_File_System(dir.path + "/full/filler", 0) || !Mount_Tmpfs(dir.path + "/ro", "64k"))
            return 2;
        for (const auto& saver : Savers()) Write_File(dir.path + "/ro/kept" + saver.first, "old");
        if (!Remount_Read_Only(dir.path + "/ro")) return 2;
        const int unmet = Unmet_In_Child(dir.path, {{true, "full/x", "cannot write file", "No space left on device"},
                                                    {true, "ro/x", "cannot open file", "Read-only file system"},
                                                    {true, "ro/kept", "cannot open file", "Read-only file system"}});
        // Nothing is left of the files that did not fit.
        return unmet != 0 || All_Names_In(dir.path + "/full").size() != 1 ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
}

// The dispatcher sends a missing file or a folder to the TGA reader; each reader says the same
// of one handed to it.
TEST(ImageFile, EveryReaderNamesAFileItCannotOpen) {
    Temp_Dir dir;
    ASSERT_EQ(mkdir((dir.path + "/folder").c_str(), 0755), 0);
    const struct {
        const char* name;
        unsigned char* (*load)(const char* filename, int* width, int* height);
    } readers[] = {{"TGA", Load_Tga_File},   {"PNG", Load_Png_File}, {"JPEG", Load_Jpeg_File},
                   {"WebP", Load_Webp_File}, {"TIFF", Load_Tiff_File}, {"GIF", Load_Gif_File},
                   {"BMP", Load_Bmp_File},   {"PNM", Load_Pnm_File}, {"HEIF", Load_Heif_File}};
    for (const auto& reader : readers) {
        for (const auto& cause : {std::make_pair(dir.path + "/nothere", std::string(c_noSuchFile)),
                                  std::make_pair(dir.path + "/folder", std::string("Is a directory"))}) {
            int width = 0, height = 0;
            unsigned char* pixels = nullptr;
            const std::string said = Capture_Stdout([&] { pixels = reader.load(cause.first.c_str(), &width, &height); });
            EXPECT_EQ(pixels, nullptr);
            std::free(pixels);
            EXPECT_EQ(said, std::string(reader.name) + " Error: cannot open file: " + cause.first + ": " + cause.second + "\n");
        }
    }
}

// A file whose first bytes match no format is read as TGA; unless it is named as one, its
// message says first that it is no picture file the program knows.
TEST(ImageFile, AFileOfNoKnownFormatSaysSoBeforeTheTgaReason) {
    Temp_Dir dir;
    // Read as a TGA header: a colour map (byte 1, 'h') of 103-bit entries (byte 7, 'g').
    const std::string notes = "Shopping list: eggs, flour, milk, apples, bread, cheese\n";
    const std::string unknown = "TGA Error: not a picture file Pixmill knows: read as TGA: ";
    const struct {
        std::string name, contents, said;
    } cases[] = {
        {"notes.jpg", notes, unknown + "unsupported colormap entry size\n"},
        {"notes", notes, unknown + "unsupported colormap entry size\n"},
        {"empty.png", "", unknown + "bad image header\n"},
        {"notes.TGA", notes, "TGA Error: unsupported colormap entry size\n"},
    };
    for (const auto& c : cases) {
        Write_File(dir.path + "/" + c.name, c.contents);
        std::string said;
        std::unique_ptr<TargaImage> image(Load_Saying(dir.path + "/" + c.name, &said));
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(said, c.said) << c.name;
    }
}

// Messages of bad files through the program: the codec's line, then the interpreter's.
TEST(ImageFileCommands, BadFilesThroughTheProgram) {
    Temp_Dir dir;
    Bytes png = c_png;
    png.insert(png.end(), {0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    Write_File(dir.path + "/bad.png", As_String(png));
    Write_File(dir.path + "/bad.jpg", As_String({0xFF, 0xD8, 0xFF, 0xD9}));
    Tga_File tga;
    tga.body = {1, 2, 3};
    Write_File(dir.path + "/good.tga", As_String(tga.Build()));
    Write_File(dir.path + "/one.pix", "load bad.png\n");
    Write_File(dir.path + "/two.pix", "load good.tga\ncomp-over bad.jpg\n");
    Write_File(dir.path + "/three.pix", "load good.tga\nsave out.Png\nload out.Png\nsave out.JPEG\nload out.JPEG\n");
    const RunResult run = Run_Pixmill({"-headless", "one.pix", "two.pix", "three.pix"}, dir.path);
    EXPECT_EQ(run.status, 1);  // one.pix and two.pix failed
    const std::string png_line = "PNG Error: ", jpeg_line = "JPEG Error: ";
    const size_t first_end = run.out.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_EQ(run.out.rfind(png_line, 0), 0u) << run.out;
    const std::string rest = run.out.substr(first_end + 1);
    EXPECT_EQ(rest.rfind("Unable to load image:  bad.png\n  at one.pix line 1\n" + jpeg_line, 0), 0u) << run.out;
    EXPECT_NE(rest.find("\nUnable to load image:  bad.jpg\n"), std::string::npos) << run.out;
    const std::string end = "bad.jpg\n  at two.pix line 2\n";
    EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end) << run.out;
    EXPECT_TRUE(Starts_With(Read_File(dir.path + "/out.Png"), c_png));
    EXPECT_TRUE(Starts_With(Read_File(dir.path + "/out.JPEG"), c_jpeg));
}

TEST(ImageFile, EveryFormatIsFoundByItsFirstBytes) {
    Temp_Dir dir;
    for (const char* fixture : {"webp_lossy_alpha.webp", "tiff_rgba_unassociated.tif", "gif_transparent.gif",
                                "bmp_palette8.bmp", "pnm_plain.pgm", "pnm_rgba.pam", "heif_photo.avif",
                                "heif_alpha.heic"}) {
        const std::string original = Fixture_Path(std::string("formats/") + fixture);
        const std::string renamed = dir.path + "/picture.tga";
        Write_File(renamed, Read_File(original));
        std::string output;
        std::unique_ptr<TargaImage> by_name(Load_Saying(original, &output));
        std::unique_ptr<TargaImage> by_contents(Load_Saying(renamed, &output));
        ASSERT_NE(by_contents, nullptr) << fixture << ": " << output;
        ASSERT_NE(by_name, nullptr) << fixture;
        EXPECT_EQ(Pixels_Of(*by_contents), Pixels_Of(*by_name)) << fixture;
    }
}

TEST(ImageFile, HeicAndAvifAreReadButNotWritten) {
    Temp_Dir dir;
    std::unique_ptr<TargaImage> image(Translucent_Picture());
    for (const char* name : {"photo.heic", "photo.HEIF", "photo.avif"}) {
        std::string output;
        EXPECT_FALSE(Save_Saying(image.get(), dir.path + "/" + name, &output)) << name;
        EXPECT_EQ(output,
                  "HEIF Save Error: HEIC and AVIF files are read, not written; save as .png, .jpg, .webp, .tif, "
                  ".gif, .bmp, .pnm (.pbm, .pgm, .ppm, .pam) or .tga\n");
        struct stat info;
        EXPECT_NE(stat((dir.path + "/" + name).c_str(), &info), 0) << name;  // nothing under a foreign name
    }
}

// libheif is opened only when such a file is read: a program that cannot open it still starts,
// reads every other format, and refuses the HEIC file with a line that names what is missing.
TEST(ImageFileCommands, HeicWithoutItsLibraryIsRefusedClearly) {
    Temp_Dir dir;
    // Found first on the library path, and not a library at all.
    Write_File(dir.path + "/libheif.so.1", "not a shared library\n");
    Write_File(dir.path + "/photo.heic", Read_File(Fixture_Path("formats/heif_photo.heic")));
    Write_File(dir.path + "/photo.bmp", Read_File(Fixture_Path("formats/bmp_rgb24.bmp")));
    Write_File(dir.path + "/one.pix", "load photo.heic\n");
    Write_File(dir.path + "/two.pix", "load photo.bmp\nsave copy.tga\n");
    const std::string library_path = dir.path;
    const RunResult run = Run_Pixmill({"-headless", "one.pix", "two.pix"}, dir.path, [&library_path] {
        return setenv("LD_LIBRARY_PATH", library_path.c_str(), 1) == 0;
    });
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string refusal = "HEIF Error: HEIC and AVIF files need libheif.so.1 (Debian package libheif1): ";
    EXPECT_EQ(run.out.rfind(refusal, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nUnable to load image:  photo.heic\n  at one.pix line 1\n"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
    EXPECT_FALSE(Read_File(dir.path + "/copy.tga").empty()) << run.out;
}

TEST(ImageFileCommands, NewFormatsThroughTheProgram) {
    Temp_Dir dir;
    const std::string gif = Read_File(Fixture_Path("formats/gif_interlaced.gif"));
    Write_File(dir.path + "/cut.gif", gif.substr(0, gif.size() / 2));
    Write_File(dir.path + "/photo.jpg", Read_File(Fixture_Path("formats/jpeg_orientation6.jpg")));
    // A script stops at its first failure: one script each.
    Write_File(dir.path + "/one.pix", "load cut.gif\n");
    Write_File(dir.path + "/two.pix", "load photo.jpg\nsave upright.webp\nload upright.webp\nsave upright.tif\n");
    Write_File(dir.path + "/three.pix", "load photo.jpg\nsave upright.heic\n");
    const RunResult run = Run_Pixmill({"-headless", "one.pix", "two.pix", "three.pix"}, dir.path);
    EXPECT_EQ(run.status, 1);  // one.pix and three.pix failed
    const size_t first_end = run.out.find('\n');
    ASSERT_NE(first_end, std::string::npos) << run.out;
    EXPECT_EQ(run.out.rfind("GIF Error: ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.substr(first_end + 1, std::string("Unable to load image:  cut.gif\n").size()),
              "Unable to load image:  cut.gif\n")
        << run.out;
    EXPECT_NE(run.out.find("HEIF Save Error: "), std::string::npos) << run.out;
    // The photo stood 12 x 7 on its side: upright it is 7 wide and 12 high, in every file.
    for (const char* name : {"upright.webp", "upright.tif"}) {
        std::string output;
        std::unique_ptr<TargaImage> saved(Load_Saying(dir.path + "/" + name, &output));
        ASSERT_NE(saved, nullptr) << name << ": " << output;
        EXPECT_EQ(saved->width, 7);
        EXPECT_EQ(saved->height, 12);
    }
}
