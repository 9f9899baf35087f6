// TIFF files of a chosen layout written with libtiff, for the reader's tests: the same picture
// stored in one tall strip or in short ones, in any compression, so that the reader's ways
// through a file can be held against each other.
#ifndef PIXMILL_TEST_TIFFFIXTURE_H
#define PIXMILL_TEST_TIFFFIXTURE_H

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

struct Tiff_Layout {
    const char* name;
    uint16_t photometric;  // PHOTOMETRIC_RGB, _MINISBLACK, _MINISWHITE, _PALETTE, _SEPARATED, _YCBCR
    uint16_t samples;      // per pixel, an alpha sample last when `alpha` is set
    uint16_t bits;         // per sample
    uint16_t alpha;        // EXTRASAMPLE_ASSOCALPHA or _UNASSALPHA for a last alpha sample, else 0
    uint16_t compression;  // COMPRESSION_*
};

// Writes a width x height picture of the layout to `path` in strips of `rows_per_strip` rows
// (more rows than the picture has: one strip).  Its samples are a fixed pattern of the row and
// the byte, the same in every strip layout.  False when libtiff refuses the layout.
inline bool Write_Tiff(const std::string& path, int width, int height, const Tiff_Layout& layout,
                       uint32_t rows_per_strip) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return false;
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric) &&
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    if (ok && layout.alpha != 0) ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &layout.alpha);
    std::vector<uint16_t> map;
    if (ok && layout.photometric == PHOTOMETRIC_PALETTE) {
        const size_t entries = size_t(1) << layout.bits;
        map.resize(entries * 3);
        for (size_t i = 0; i < map.size(); ++i) map[i] = uint16_t((i * 40503u) & 0xFFFF);
        ok = TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
    }
    if (ok && layout.compression == COMPRESSION_JPEG) {
        ok = TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
        // YCbCr at full resolution: strips of subsampled chroma would be smoothed across their
        // edges differently from one strip.
        if (ok && layout.photometric == PHOTOMETRIC_YCBCR)
            ok = TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 1, 1) &&
                 TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (ok && layout.compression == COMPRESSION_ADOBE_DEFLATE && layout.bits == 8)
        ok = TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // (JPEG's YCbCr takes RGB rows: libjpeg makes the YCbCr.)
    std::vector<unsigned char> row(ok ? size_t(TIFFScanlineSize64(tiff)) : 0);
    for (int y = 0; ok && y < height; ++y) {
        // Smooth enough for JPEG, with a few sharp steps.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<unsigned char>(i * 3 + size_t(y) * 5 + ((i / 61 + size_t(y) / 37) % 3) * 70);
        ok = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(tiff);
    return ok;
}

#endif
