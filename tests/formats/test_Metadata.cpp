// What a photo carries besides its pixels: EXIF, XMP and the colour profile through load and
// save of every format that keeps them, the EXIF block made true for the saved picture, and the
// formats that keep none.
#include <gtest/gtest.h>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <lcms2.h>
#include <tiffio.h>
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "formats/FileMetadata.h"
#include "formats/ImageFormats.h"
#include "support/JpegFixture.h"
#include "support/MetadataFixtures.h"
#include "support/TestSupport.h"

namespace {

const char* const c_keeping[] = {".jpg", ".png", ".webp", ".tif"};

TEST(Metadata, RoundTripsThroughEveryFormatThatKeepsIt) {
    const std::string dir = Make_Temp_Dir();
    for (const char* extension : c_keeping) {
        SCOPED_TRACE(extension);
        std::unique_ptr<TargaImage> image(Make_Gradient(8, 6));
        image->metadata = Camera_Metadata();
        std::string path = dir + "/photo" + extension;
        ASSERT_TRUE(image->Save_Image(&path[0]));
        std::unique_ptr<TargaImage> back(TargaImage::Load_Image(&path[0]));
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->metadata);
        EXPECT_EQ(back->width, 8);
        EXPECT_EQ(back->height, 6);
        EXPECT_EQ(back->metadata->xmp, image->metadata->xmp);
        EXPECT_EQ(back->metadata->icc, image->metadata->icc);
        EXPECT_EQ(back->metadata->loaded_from, path);
        const Exif_Facts facts = Read_Exif_Facts(back->metadata->exif);
        EXPECT_EQ(facts.orientation, 1);  // the pixels are upright
        EXPECT_EQ(facts.pixel_x, 8u);
        EXPECT_EQ(facts.pixel_y, 6u);
        EXPECT_FALSE(facts.thumbnail);
        EXPECT_EQ(facts.ifd1_entries, 0u);
        EXPECT_EQ(facts.model, "Pixcam X1");
        EXPECT_EQ(facts.taken, "2024:05:01 10:00:00");
        EXPECT_EQ(facts.exposure, c_exposureBytes);  // an untouched field, byte for byte
        if (std::string(extension) == ".tif") {
            // The descriptive fields are the file's own tags too, where TIFF readers look.
            TIFF* tiff = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(tiff, nullptr);
            char* model = nullptr;
            ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_MODEL, &model));
            EXPECT_STREQ(model, "Pixcam X1");
            TIFFClose(tiff);
        }
    }
    Remove_Tree(dir);
}

// A TIFF written by another program (libtiff here: its own tags, Orientation 6 and an EXIF
// directory): its camera fields load as the image's EXIF block and survive a save in every format
// that keeps EXIF, made true for the saved picture (Orientation 1, the saved size); a TIFF saved so
// holds them as its own tags and an EXIF directory that libtiff reads back.
TEST(Metadata, ATiffsCameraFieldsSurviveEverySave) {
    const std::string dir = Make_Temp_Dir();
    const std::string source = dir + "/scan.tif";
    // libtiff keeps a little of what writing a custom directory sets up past TIFFClose (its own
    // leak, not one of ours): the file is written in a child process, which ends without a
    // leak check.
    ASSERT_EQ(Run_In_Child([&] {
                  TIFF* tiff = TIFFOpen(source.c_str(), "w");
                  if (tiff == nullptr) return 1;
                  // The EXIF directory first, then the picture's, which points at it.
                  TIFFCreateEXIFDirectory(tiff);
                  uint64_t exif_at = 0;
                  bool ok = TIFFSetField(tiff, EXIFTAG_DATETIMEORIGINAL, "2023:11:30 08:15:00") &&
                            TIFFSetField(tiff, EXIFTAG_EXPOSURETIME, 1.0 / 125) &&
                            TIFFSetField(tiff, EXIFTAG_PIXELXDIMENSION, uint32_t(3)) &&
                            TIFFWriteCustomDirectory(tiff, &exif_at);
                  TIFFCreateDirectory(tiff);
                  const unsigned char rows[2][9] = {{10, 20, 30, 40, 50, 60, 70, 80, 90},
                                                    {15, 25, 35, 45, 55, 65, 75, 85, 95}};
                  ok = ok && TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 3) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2) &&
                       TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3) &&
                       TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                       TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP) &&
                       TIFFSetField(tiff, TIFFTAG_MAKE, "Scanco") && TIFFSetField(tiff, TIFFTAG_MODEL, "Scanco 12") &&
                       TIFFSetField(tiff, TIFFTAG_COPYRIGHT, "Pixmill tests") &&
                       TIFFSetField(tiff, TIFFTAG_EXIFIFD, exif_at);
                  for (uint32_t y = 0; ok && y < 2; ++y)
                      ok = TIFFWriteScanline(tiff, const_cast<unsigned char*>(rows[y]), y, 0) == 1;
                  ok = ok && TIFFWriteDirectory(tiff);
                  TIFFClose(tiff);
                  return ok ? 0 : 2;
              }),
              0)
        << "the scan with an EXIF directory could not be written";
    std::string path = source;
    std::unique_ptr<TargaImage> loaded(TargaImage::Load_Image(&path[0]));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width, 2);  // upright
    EXPECT_EQ(loaded->height, 3);
    const Exif_Facts stored = Read_Exif_Facts(loaded->metadata->exif);
    EXPECT_EQ(stored.orientation, 6);  // the block says how the file stores the picture
    EXPECT_EQ(stored.make, "Scanco");
    EXPECT_EQ(stored.model, "Scanco 12");
    EXPECT_EQ(stored.copyright, "Pixmill tests");
    EXPECT_EQ(stored.taken, "2023:11:30 08:15:00");
    EXPECT_EQ(stored.pixel_x, 3u);
    ASSERT_EQ(stored.exposure.size(), 8u);
    for (const char* extension : c_keeping) {
        SCOPED_TRACE(extension);
        std::string saved = dir + "/saved" + extension;
        ASSERT_TRUE(loaded->Save_Image(&saved[0]));
        std::unique_ptr<TargaImage> back(TargaImage::Load_Image(&saved[0]));
        ASSERT_TRUE(back);
        const Exif_Facts facts = Read_Exif_Facts(back->metadata->exif);
        EXPECT_EQ(facts.orientation, 1);
        EXPECT_EQ(facts.pixel_x, 2u);
        EXPECT_EQ(facts.pixel_y, 3u);
        EXPECT_EQ(facts.make, stored.make);
        EXPECT_EQ(facts.model, stored.model);
        EXPECT_EQ(facts.copyright, stored.copyright);
        EXPECT_EQ(facts.taken, stored.taken);
        EXPECT_EQ(facts.exposure, stored.exposure);  // the rational's bytes as the file had them
    }
    // The saved TIFF's EXIF directory as libtiff reads it.
    TIFF* tiff = TIFFOpen((dir + "/saved.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    char* copyright = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_COPYRIGHT, &copyright));
    EXPECT_STREQ(copyright, "Pixmill tests");
    uint64_t exif_at = 0;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif_at));
    ASSERT_TRUE(TIFFReadEXIFDirectory(tiff, exif_at));
    char* taken = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, EXIFTAG_DATETIMEORIGINAL, &taken));
    EXPECT_STREQ(taken, "2023:11:30 08:15:00");
    uint32_t width = 0;
    ASSERT_TRUE(TIFFGetField(tiff, EXIFTAG_PIXELXDIMENSION, &width));
    EXPECT_EQ(width, 2u);
    TIFFSetDirectory(tiff, 0);
    TIFFClose(tiff);
    Remove_Tree(dir);
}

TEST(Metadata, TheSizeInTheExifBlockIsTheSavedOne) {
    // A picture stored on its side loads upright; saved, its block says so and gives the new size.
    const std::string dir = Make_Temp_Dir();
    std::unique_ptr<TargaImage> image(Make_Gradient(8, 6));
    image->metadata = Camera_Metadata();
    std::string path = dir + "/side.jpg";
    ASSERT_TRUE(image->Save_Image(&path[0]));
    std::unique_ptr<TargaImage> back(TargaImage::Load_Image(&path[0]));
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->Turn(90));
    std::string turned = dir + "/turned.png";
    ASSERT_TRUE(back->Save_Image(&turned[0]));
    std::unique_ptr<TargaImage> again(TargaImage::Load_Image(&turned[0]));
    ASSERT_TRUE(again);
    const Exif_Facts facts = Read_Exif_Facts(again->metadata->exif);
    EXPECT_EQ(facts.pixel_x, 6u);
    EXPECT_EQ(facts.pixel_y, 8u);
    Remove_Tree(dir);
}

TEST(Metadata, AnOrientedJpegLoadsUprightThroughItsExifBlock) {
    // Orientation 6: stored a quarter turn back.  The 3 x 2 stored picture loads 2 x 3.
    std::unique_ptr<TargaImage> image(Make_Gradient(3, 2));
    image->metadata = Camera_Metadata();
    std::vector<unsigned char> file;
    {
        // The block as it is, Orientation 6 and all: written into the file by hand.
        ASSERT_TRUE(Encode_Jpeg(3, 2, image->pixels, &file));
        Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
        segment.insert(segment.end(), image->metadata->exif.begin(), image->metadata->exif.end());
        const size_t length = segment.size() - 2;
        segment[2] = uint8_t(length >> 8);
        segment[3] = uint8_t(length);
        file.insert(file.begin() + 2, segment.begin(), segment.end());
    }
    int width = 0, height = 0;
    unsigned char* pixels = Decode_Jpeg(file.data(), file.size(), &width, &height);
    ASSERT_NE(pixels, nullptr);
    std::free(pixels);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(Read_Exif_Facts(Found_Metadata().exif).orientation, 6);
}

TEST(Metadata, FormatsThatHoldNoneLoadWithout) {
    const std::string dir = Make_Temp_Dir();
    for (const char* extension : {".gif", ".bmp", ".ppm", ".tga"}) {
        SCOPED_TRACE(extension);
        std::unique_ptr<TargaImage> image(Make_Gradient(4, 4));
        image->metadata = Camera_Metadata();
        std::string path = dir + "/plain" + extension;
        ASSERT_TRUE(image->Save_Image(&path[0]));
        std::unique_ptr<TargaImage> back(TargaImage::Load_Image(&path[0]));
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->metadata);
        EXPECT_TRUE(back->metadata->exif.empty());
        EXPECT_TRUE(back->metadata->xmp.empty());
        EXPECT_TRUE(back->metadata->icc.empty());
    }
    Remove_Tree(dir);
}

TEST(Metadata, ABorrowerSharesTheMetadataWithoutCopyingIt) {
    std::unique_ptr<TargaImage> image(Make_Gradient(4, 4));
    image->metadata = Camera_Metadata();
    std::unique_ptr<TargaImage> borrower(image->Borrow());
    EXPECT_EQ(borrower->metadata.get(), image->metadata.get());
    // An operation that replaces the pixels keeps it.
    ASSERT_TRUE(borrower->Turn(90));
    EXPECT_EQ(borrower->metadata.get(), image->metadata.get());
}

TEST(Metadata, AnUnreadableExifBlockIsLeftOutWithAWarning) {
    const std::string dir = Make_Temp_Dir();
    std::unique_ptr<TargaImage> image(Make_Gradient(4, 4));
    auto metadata = std::make_shared<Image_Metadata>();
    metadata->exif = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
    image->metadata = metadata;
    std::string path = dir + "/bad.jpg";
    const std::string out = Capture_Stdout([&] { EXPECT_TRUE(image->Save_Image(&path[0])); });
    EXPECT_NE(out.find("EXIF Warning: the camera data cannot be read"), std::string::npos) << out;
    std::unique_ptr<TargaImage> back(TargaImage::Load_Image(&path[0]));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->metadata->exif.empty());
    Remove_Tree(dir);
}

// A CMYK output profile made with Little CMS: a small table from ink to Lab, enough to say how
// the inks look.
cmsInt32Number Inks_To_Lab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    cmsCIELab lab;
    lab.L = 100.0 * (1.0 - k) * (1.0 - 0.7 * (c + m + y) / 3.0);
    lab.a = 60.0 * (m - c);
    lab.b = 50.0 * (y - 0.5 * (c + m));
    cmsFloat2LabEncodedV2(out, &lab);
    return TRUE;
}

std::vector<unsigned char> Cmyk_Profile() {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);  // written as a lut16 table
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, Inks_To_Lab, nullptr, 0);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, table);
    cmsWriteTag(profile, cmsSigAToB0Tag, lut);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    return Profile_Bytes(profile);
}

TEST(Metadata, ACmykJpegIsConvertedThroughItsProfile) {
    const int width = 24, height = 16;
    std::vector<unsigned char> inks;
    for (int i = 0; i < width * height; ++i)
        for (int c = 0; c < 4; ++c) inks.push_back(static_cast<unsigned char>((i * (c + 3) * 17 + c * 60) % 256));
    const std::vector<unsigned char> icc = Cmyk_Profile();
    // Written by libjpeg with its Adobe marker (samples stored inverted, as Adobe's files do).
    unsigned char* file = nullptr;
    unsigned long file_size = 0;
    {
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &file, &file_size);
        info.image_width = width;
        info.image_height = height;
        info.input_components = 4;
        info.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&info);
        jpeg_start_compress(&info, TRUE);
        jpeg_write_icc_profile(&info, icc.data(), unsigned(icc.size()));
        for (int y = 0; y < height; ++y) {
            JSAMPROW row = &inks[size_t(y) * width * 4];
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
    }
    // The samples as libjpeg decodes them, through Little CMS's own transform.
    std::vector<unsigned char> decoded(size_t(width) * height * 4), expected(size_t(width) * height * 4, 255);
    {
        Jpeg_Decoder decoder(file, file_size);
        jpeg_decompress_struct& info = decoder.info;
        ASSERT_TRUE(info.saw_Adobe_marker);
        info.out_color_space = JCS_CMYK;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = &decoded[size_t(info.output_scanline) * width * 4];
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM transform =
            cmsCreateTransform(from, TYPE_CMYK_8_REV, srgb, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, 0);
        ASSERT_NE(transform, nullptr);
        cmsDoTransform(transform, decoded.data(), expected.data(), cmsUInt32Number(width * height));
        cmsDeleteTransform(transform);
        cmsCloseProfile(srgb);
        cmsCloseProfile(from);
    }
    int loaded_width = 0, loaded_height = 0;
    unsigned char* pixels = Decode_Jpeg(file, file_size, &loaded_width, &loaded_height);
    std::free(file);
    ASSERT_NE(pixels, nullptr);
    const std::vector<unsigned char> loaded(pixels, pixels + expected.size());
    std::free(pixels);
    EXPECT_EQ(loaded, expected);
    EXPECT_TRUE(Found_Metadata().icc.empty());  // the colours are sRGB now
}

}  // namespace
