// TGA codec core: the last-error value and its texts, buffer allocation, and the per-pixel
// colour conversions and tables that the reader and the writer share.
#include <cstdlib>

#include "system/MemoryBudget.h"
#include "formats/tga/TgaInternal.h"

namespace {

// Per thread, so that pictures loaded and saved at once each keep their own.
thread_local int TargaError = 0;

const char* const c_errorTexts[] = {
    "no error",
    "bad image header",
    "cannot open file",
    "bad format argument",
    "unexpected end-of-file",
    "image contains no data",
    "found colormap for a grayscale image",
    "unsupported colormap entry size",
    "bad colormap",
    "cannot read from file",
    "unknown image type",
    "image has size 0 width or height (or both)",
};
const unsigned c_errorTextCount = sizeof(c_errorTexts) / sizeof(c_errorTexts[0]);

// The constants are single precision; the product of a small integer and a float is exact in
// double, so only the truncation decides.  Both widenings top out at 254.
const float c_widen5 = 8.2258f;
const float c_widen6 = 4.0476f;

struct Widen_Tables {
    unsigned char five[32];
    unsigned char six[64];
    Widen_Tables() {
        for (unsigned c = 0; c < 32; ++c)
            five[c] = static_cast<unsigned char>(static_cast<double>(c) * static_cast<double>(c_widen5));
        for (unsigned c = 0; c < 64; ++c)
            six[c] = static_cast<unsigned char>(static_cast<double>(c) * static_cast<double>(c_widen6));
    }
};

const Widen_Tables& Widen() {
    static const Widen_Tables tables;
    return tables;
}

// The writer's division of a premultiplied byte by its alpha, in single precision with every
// intermediate rounded to single precision: an exact whole quotient can come out one lower
// (3 at alpha 5 gives 152).
unsigned char Divide_Out(unsigned colour, unsigned alpha) {
    float value = static_cast<float>(colour) / 255.0f;
    const float a = static_cast<float>(alpha) / 255.0f;
    if (static_cast<double>(a) > 0.0001) value = value / a;
    if (value > 1.0f) return 255;
    const float scaled = value * 255.0f;
    return static_cast<unsigned char>(scaled);
}

struct Alpha_Tables {
    unsigned char premultiply[256 * 256];
    unsigned char unpremultiply[256 * 256];
    unsigned char alpha[256];
    Alpha_Tables() {
        for (unsigned a = 0; a < 256; ++a) {
            for (unsigned c = 0; c < 256; ++c) {
                premultiply[a * 256 + c] = static_cast<unsigned char>(c * a / 255);
                unpremultiply[a * 256 + c] = Divide_Out(c, a);
            }
            // Alpha is scaled like a colour but never divided by itself.
            const float value = static_cast<float>(a) / 255.0f;
            alpha[a] = value > 1.0f ? 255 : static_cast<unsigned char>(value * 255.0f);
        }
    }
};

const Alpha_Tables& Alpha() {
    static const Alpha_Tables tables;
    return tables;
}

inline uint32_t Pack(unsigned r, unsigned g, unsigned b, unsigned a, unsigned format) {
    const uint32_t rgb = r | (g << 8) | (b << 16);
    return format == TGA_FORMAT_RGBA ? rgb | (static_cast<uint32_t>(a) << 24) : rgb;
}

}  // namespace

void tga_set_error(int error) { TargaError = error; }

int tga_get_last_error() { return TargaError; }

const char* tga_error_string(int error) {
    const unsigned code = static_cast<unsigned>(error);
    return code < c_errorTextCount ? c_errorTexts[code] : "unknown error";
}

unsigned char* tga_create(int width, int height, unsigned int format) {
    if (format != TGA_FORMAT_RGB && format != TGA_FORMAT_RGBA) {
        tga_set_error(TGA_ERR_FORMAT_ARG);
        return nullptr;
    }
    // A negative size cannot be allocated; like any failed allocation it leaves the code alone.
    if (width < 0 || height < 0) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * format;
    if (bytes > SIZE_MAX) return nullptr;
    return static_cast<unsigned char*>(Budget_Malloc(static_cast<size_t>(bytes)));
}

unsigned char tga_widen5(unsigned int field) { return Widen().five[field & 31]; }

unsigned char tga_widen6(unsigned int field) { return Widen().six[field & 63]; }

const unsigned char* tga_premultiply_table() { return Alpha().premultiply; }

const unsigned char* tga_unpremultiply_table() { return Alpha().unpremultiply; }

const unsigned char* tga_written_alpha_table() { return Alpha().alpha; }

TgaColorKind tga_color_kind(unsigned int depth, unsigned int alpha_bits, bool grayscale) {
    if (grayscale && depth == 8) return TGA_KIND_GRAY;
    if (grayscale && depth == 16) return alpha_bits != 0 ? TGA_KIND_GRAY_ALPHA : TGA_KIND_GRAY_OPAQUE;
    switch (depth) {
        case 15:
            return TGA_KIND_555;
        case 16:
            return alpha_bits == 1 ? TGA_KIND_555 : TGA_KIND_565;
        case 24:
            return TGA_KIND_BGR;
        case 32:
            return alpha_bits != 0 ? TGA_KIND_BGRA : TGA_KIND_BGR;
        default:
            return TGA_KIND_BLACK;
    }
}

uint32_t tga_convert_color(uint32_t value, TgaColorKind kind, unsigned int format) {
    const Widen_Tables& widen = Widen();
    switch (kind) {
        case TGA_KIND_555:
            return Pack(widen.five[(value >> 10) & 31], widen.five[(value >> 5) & 31],
                        widen.five[value & 31], 255, format);
        case TGA_KIND_565:
            return Pack(widen.five[(value >> 11) & 31], widen.six[(value >> 5) & 63],
                        widen.five[value & 31], 255, format);
        case TGA_KIND_BGR:
            return Pack((value >> 16) & 255, (value >> 8) & 255, value & 255, 255, format);
        case TGA_KIND_BGRA: {
            const unsigned alpha = value >> 24;
            const unsigned char* times = Alpha().premultiply + alpha * 256;
            return Pack(times[(value >> 16) & 255], times[(value >> 8) & 255], times[value & 255],
                        alpha, format);
        }
        case TGA_KIND_GRAY: {
            const unsigned gray = value & 255;
            return Pack(gray, gray, gray, 255, format);
        }
        case TGA_KIND_GRAY_OPAQUE: {
            const unsigned gray = value & 255;
            return Pack(gray, gray, gray, 255, format);
        }
        case TGA_KIND_GRAY_ALPHA: {
            const unsigned alpha = (value >> 8) & 255;
            const unsigned gray = Alpha().premultiply[alpha * 256 + (value & 255)];
            return Pack(gray, gray, gray, alpha, format);
        }
        case TGA_KIND_BLACK:
        default:
            return Pack(0, 0, 0, 255, format);
    }
}
