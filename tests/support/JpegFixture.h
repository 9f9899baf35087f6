// JPEG files written in the tests with libjpeg itself, from interleaved samples: colour
// spaces, sampling, scans and an EXIF orientation as a test asks.
#ifndef PIXMILL_JPEG_FIXTURE_H
#define PIXMILL_JPEG_FIXTURE_H

#include <jpeglib.h>

#include <cstdlib>
#include <vector>

#include "support/TestSupport.h"

struct Jpeg_Options {
    int components = 3;
    J_COLOR_SPACE in_space = JCS_RGB;
    J_COLOR_SPACE file_space = JCS_UNKNOWN;  // JCS_UNKNOWN: libjpeg's default for in_space
    bool adobe_marker = true;
    std::vector<jpeg_scan_info> scans;      // empty: baseline (or libjpeg's progression)
    int quality = 95;
    bool full_chroma = true;   // every component sampled in full; false: libjpeg's 4:2:0
    bool progressive = false;  // libjpeg's own progression
    int orientation = 1;       // written as an APP1 Exif segment unless 1
};

// libjpeg's decompressor over a file in memory with its header read, destroyed with the object.
// libjpeg's own error handler ends the program on a broken file, as no test gives it one.
struct Jpeg_Decoder {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    Jpeg_Decoder(const unsigned char* file, size_t size) {
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file, static_cast<unsigned long>(size));
        jpeg_read_header(&info, TRUE);
    }
    explicit Jpeg_Decoder(const Bytes& file) : Jpeg_Decoder(file.data(), file.size()) {}
    ~Jpeg_Decoder() { jpeg_destroy_decompress(&info); }
    Jpeg_Decoder(const Jpeg_Decoder&) = delete;
    Jpeg_Decoder& operator=(const Jpeg_Decoder&) = delete;
};

// An APP1 "Exif" segment holding only the orientation tag, little-endian.
inline Bytes Exif_Orientation_Segment(int orientation) {
    return {'E', 'x', 'i', 'f', 0, 0,      // the name
            'I', 'I', 42, 0, 8, 0, 0, 0,   // TIFF header, first directory at 8
            1, 0,                          // one entry
            0x12, 0x01, 3, 0, 1, 0, 0, 0,  // orientation, SHORT, one value
            static_cast<unsigned char>(orientation), 0, 0, 0,
            0, 0, 0, 0};                   // no next directory
}

// A JPEG written here with libjpeg from interleaved samples.
inline Bytes Write_Jpeg(int width, int height, const Bytes& samples, const Jpeg_Options& options) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = options.components;
    info.in_color_space = options.in_space;
    jpeg_set_defaults(&info);
    if (options.file_space != JCS_UNKNOWN) jpeg_set_colorspace(&info, options.file_space);
    info.write_Adobe_marker = options.adobe_marker ? TRUE : FALSE;
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.full_chroma)
        for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    if (options.progressive) jpeg_simple_progression(&info);
    std::vector<jpeg_scan_info> scans = options.scans;
    if (!scans.empty()) {
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    if (options.orientation != 1) {
        const Bytes exif = Exif_Orientation_Segment(options.orientation);
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(&samples[size_t(info.next_scanline) * width * options.components]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes file(buffer, buffer + size);
    std::free(buffer);
    return file;
}

#endif
