// The table of engine kernels and the path knob: every path the processor has gives the plain
// kernels' bytes for every engine, on pictures whose sides are not whole numbers of vectors;
// the table is whole on every path; the knob's names and limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/tga/TgaInternal.h"
#include "ops/Adjust.h"
#include "ops/Blur.h"
#include "support/FilterReference.h"
#include "support/TestSupport.h"
#include "support/VectorPaths.h"
#include "system/Cpu.h"
#include "system/Kernels.h"

namespace {

using Operation = std::function<bool(TargaImage&)>;

// What an operation leaves: the picture's size and bytes.
struct Result {
    // Size is compared as well as bytes, since half, double, resize and rotate change the
    // picture's size.
    int width = 0;
    int height = 0;
    Bytes pixels;
    bool operator==(const Result& other) const {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};

// A fresh image is built from the same pixels on each call, so every path starts from identical
// input. A failed operation is recorded by EXPECT_TRUE, but its result is still returned for
// comparison.
Result Apply(const Operation& operation, int width, int height, const Bytes& pixels) {
    std::unique_ptr<TargaImage> image(Make_Image(width, height, pixels));
    EXPECT_TRUE(operation(*image));
    return {image->width, image->height, Pixels_Of(*image)};
}

// A premultiplied picture: random colour under random alpha, with opaque and clear stretches
// so that the all-opaque shortcuts of the codec's kernels are taken too.
Bytes Premultiplied_Pixels(int width, int height, unsigned seed) {
    // Seeded random bytes give each size a repeatable picture of its own.
    Bytes pixels = reference::Random_Bytes(TargaImage::Byte_Count(width, height), seed);
    for (size_t p = 0; p < pixels.size(); p += 4) {
        const size_t pixel = p / 4;
        unsigned alpha = pixels[p + 3];
        // Runs of 12 opaque pixels in every 37 and 3 clear ones in every 53. The clear rule comes
        // second and wins where both hold: pixel 0 ends clear, while pixel 5 (5 % 37 = 5, 5 % 53 =
        // 5) ends opaque.
        if (pixel % 37 < 12) alpha = 255;
        if (pixel % 53 < 3) alpha = 0;
        pixels[p + 3] = static_cast<unsigned char>(alpha);
        // Scaling each colour by alpha / 255 keeps it at or below alpha, as a premultiplied
        // picture requires. For example, 200 under alpha 128 becomes 25600 / 255 = 100.
        for (int c = 0; c < 3; ++c) pixels[p + c] = static_cast<unsigned char>(pixels[p + c] * alpha / 255);
    }
    return pixels;
}

// Through the TGA codec's writer and reader in memory, 32-bit, as a picture of the same size.
bool Tga_Round_Trip(TargaImage& image) {
    std::vector<unsigned char> file;
    // Rows are written and read top first, so they line up with image.pixels without flipping; a
    // result other than 1 fails the operation.
    if (tga_write_memory(&file, image.width, image.height, image.pixels, TGA_FORMAT_RGBA, false, TGA_ROWS_TOP_FIRST) != 1)
        return false;
    int width = 0, height = 0;
    unsigned char* loaded =
        tga_load_memory(file.data(), file.size(), &width, &height, TGA_FORMAT_RGBA, TGA_ROWS_TOP_FIRST);
    // A failed load, or one of another size, leaves the image untouched and fails the operation.
    if (loaded == nullptr || width != image.width || height != image.height) {
        std::free(loaded);
        return false;
    }
    // The sizes match, so the loaded buffer has exactly the image's byte count and can replace its
    // pixels in place.
    std::memcpy(image.pixels, loaded, TargaImage::Byte_Count(width, height));
    std::free(loaded);
    return true;
}

// The same through a file: an uncompressed one the reader decodes in place as its rows arrive.
template <bool run_length>
bool Tga_File_Round_Trip(TargaImage& image) {
    // Each call gets its own directory, removed before returning on success and failure alike.
    const std::string dir = Make_Temp_Dir(), path = dir + "/round-trip.tga";
    bool same_size = false;
    // The template argument chooses a run-length or an uncompressed file, so both of the reader's
    // file paths are held against the plain kernels.
    if (tga_write_rows(path.c_str(), image.width, image.height, image.pixels, TGA_FORMAT_RGBA, run_length,
                       TGA_ROWS_TOP_FIRST) == 1) {
        int width = 0, height = 0;
        unsigned char* loaded = tga_load_rows(path.c_str(), &width, &height, TGA_FORMAT_RGBA, TGA_ROWS_TOP_FIRST);
        // The image is overwritten only when the load succeeded with the same size; otherwise it
        // stays as it was and the operation reports false.
        same_size = loaded != nullptr && width == image.width && height == image.height;
        if (same_size) std::memcpy(image.pixels, loaded, TargaImage::Byte_Count(width, height));
        std::free(loaded);
    }
    Remove_Tree(dir);
    return same_size;
}

// Photos are mostly opaque, where the vector kernels take their own way: four of every five
// pixels made opaque, so that groups of both kinds meet.
bool Mostly_Opaque_Saturation(TargaImage& image) {
    // The count is multiplied in size_t, so the pixel index cannot overflow an int.
    const size_t count = size_t(image.width) * size_t(image.height);
    // Raising alpha to 255 without touching colour keeps every colour at or below alpha, so the
    // picture stays premultiplied.
    for (size_t i = 0; i < count; ++i)
        if (i % 5 != 0) image.pixels[i * 4 + 3] = 255;
    return Adjust_Saturation(image, 0.3);
}

// Each entry names one engine for the failure messages: filters, resizes, rotations, blurs, colour
// changes and the TGA codec round trips.
const struct {
    const char* name;
    Operation operation;
} c_operations[] = {
    {"box", [](TargaImage& image) { return image.Filter_Box(); }},
    {"bartlett", [](TargaImage& image) { return image.Filter_Bartlett(); }},
    {"gaussian", [](TargaImage& image) { return image.Filter_Gaussian(); }},
    {"edge", [](TargaImage& image) { return image.Filter_Edge(); }},
    {"enhance", [](TargaImage& image) { return image.Filter_Enhance(); }},
    {"half", [](TargaImage& image) { return image.Half_Size(); }},
    {"double", [](TargaImage& image) { return image.Double_Size(); }},
    {"scale 0.37", [](TargaImage& image) { return image.Resize(0.37f); }},
    {"scale 1.9", [](TargaImage& image) { return image.Resize(1.9f); }},
    {"resize 23 x 41", [](TargaImage& image) { return image.Resize_To(23, 41); }},
    {"rotate 30", [](TargaImage& image) { return image.Rotate(30.0f); }},
    {"rotate -97.5", [](TargaImage& image) { return image.Rotate(-97.5f); }},
    {"blur 1.7", [](TargaImage& image) { return Gaussian_Blur(image, 1.7); }},
    {"blur 9", [](TargaImage& image) { return Gaussian_Blur(image, 9.0); }},
    {"sharpen 0.8 1.5", [](TargaImage& image) { return Unsharp_Mask(image, 0.8, 1.5); }},
    {"gray", [](TargaImage& image) { return image.To_Grayscale(); }},
    {"dither bright", [](TargaImage& image) { return image.Dither_Bright(); }},
    {"turn 90", [](TargaImage& image) { return image.Turn(90); }},
    {"turn 180", [](TargaImage& image) { return image.Turn(180); }},
    {"turn 270", [](TargaImage& image) { return image.Turn(270); }},
    {"mirror", [](TargaImage& image) { return image.Mirror(); }},
    {"saturation 1.7", [](TargaImage& image) { return Adjust_Saturation(image, 1.7); }},
    {"saturation 0.3, mostly opaque", Mostly_Opaque_Saturation},
    {"tga round trip", Tga_Round_Trip},
    {"tga file round trip", Tga_File_Round_Trip<false>},
    {"tga run-length file round trip", Tga_File_Round_Trip<true>},
};

}  // namespace

TEST(Kernels, EveryPathGivesThePlainKernelsBytesForEveryEngine) {
    // Sides around the vector widths and the blocks of the kernels (4, 8 and 16 pixels), and a
    // width across the blur's strips of 64 pixels.
    const int sizes[][2] = {{1, 1}, {3, 2}, {7, 5}, {16, 16}, {37, 23}, {61, 9}, {2, 33}, {150, 6}};
    // The loop below changes the limit, so the caller's limit is saved here and put back at the
    // end.
    const VectorPath starting = Vector_Path_Limit();
    unsigned seed = 900;
    for (const auto& size : sizes) {
        // Each size gets the next seed (901, 902, ...) and so a different picture.
        const Bytes pixels = Premultiplied_Pixels(size[0], size[1], ++seed);
        for (const auto& row : c_operations) {
            // The reference is computed on the plain kernels. The limit set here is also the one
            // For_Every_Vector_Path restores when it finishes.
            Set_Vector_Path_Limit(VectorPath::Plain);
            const Result plain = Apply(row.operation, size[0], size[1], pixels);
            // The paths run include Plain itself, so this also checks that the plain kernels give
            // the same bytes twice.
            For_Every_Vector_Path([&](const std::string& path) {
                EXPECT_TRUE(Apply(row.operation, size[0], size[1], pixels) == plain)
                    << row.name << " on " << size[0] << "x" << size[1] << ", path" << path;
            });
        }
    }
    Set_Vector_Path_Limit(starting);
}

TEST(Kernels, TheTableIsWholeOnEveryPath) {
    For_Every_Vector_Path([](const std::string& path) {
        // The table is fetched inside the callback, so it reflects the path the limit has just
        // selected.
        const EngineKernels& table = Kernels();
        const void* const slots[] = {
            reinterpret_cast<const void*>(table.convolve_row[0]), reinterpret_cast<const void*>(table.convolve_row[1]),
            reinterpret_cast<const void*>(table.widen_row_floats), reinterpret_cast<const void*>(table.store_row_bytes),
            reinterpret_cast<const void*>(table.scale_row), reinterpret_cast<const void*>(table.rotate_span),
            reinterpret_cast<const void*>(table.gauss_weights), reinterpret_cast<const void*>(table.fast_gauss_exp),
            reinterpret_cast<const void*>(table.gaussian_sums), reinterpret_cast<const void*>(table.gaussian_widen),
            reinterpret_cast<const void*>(table.gaussian_round),
            reinterpret_cast<const void*>(table.gray_levels), reinterpret_cast<const void*>(table.swap_reversed_runs),
            reinterpret_cast<const void*>(table.turn_tile_clockwise),
            reinterpret_cast<const void*>(table.turn_tile_counterclockwise),
            reinterpret_cast<const void*>(table.saturate_span),
            reinterpret_cast<const void*>(table.tga_premultiply), reinterpret_cast<const void*>(table.tga_opaque),
            reinterpret_cast<const void*>(table.tga_unpremultiply)};
        // A null slot is reported by its position in the array above, together with the path it
        // occurred on.
        for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i << path;
        // The fused kernels come only with the fused multiply-add of AVX2.
        const bool fused = Vector_Path_In_Use() >= VectorPath::Avx2;
        // Each fused slot must be filled exactly when the path in use is AVX2 or wider, and empty
        // otherwise.
        EXPECT_EQ(table.convolve_row_fused[0] != nullptr, fused) << path;
        EXPECT_EQ(table.convolve_row_fused[1] != nullptr, fused) << path;
    });
}

TEST(Kernels, TheLimitHoldsThePathAndNamesRoundTrip) {
    const VectorPath starting = Vector_Path_Limit();
    const VectorPath paths[] = {VectorPath::Plain, VectorPath::Sse2, VectorPath::Avx, VectorPath::Avx2,
                                VectorPath::Avx512};
    for (VectorPath path : paths) {
        VectorPath named = VectorPath::Plain;
        // Turning a path into its name and parsing that name back must give the same path.
        EXPECT_TRUE(Vector_Path_Named(Vector_Path_Name(path), named)) << Vector_Path_Name(path);
        EXPECT_EQ(named, path);
        Set_Vector_Path_Limit(path);
        EXPECT_EQ(Vector_Path_Limit(), path);
        // The limit is a ceiling: the path in use never exceeds it and falls lower when the
        // processor lacks the named one.
        EXPECT_LE(Vector_Path_In_Use(), path) << Vector_Path_Name(path);
    }
    // The plain path exists everywhere, so limiting to it must always put it in use.
    Set_Vector_Path_Limit(VectorPath::Plain);
    EXPECT_EQ(Vector_Path_In_Use(), VectorPath::Plain);
#if !defined(__x86_64__)
    // Elsewhere only the plain kernels are built.
    Set_Vector_Path_Limit(VectorPath::Avx512);
    EXPECT_EQ(Vector_Path_In_Use(), VectorPath::Plain);
#endif
    // Names are matched exactly. An empty name, a different case, a partial name, an unknown path
    // and a trailing space are all refused.
    for (const char* wrong : {"", "AVX2", "sse", "neon", "plain "}) {
        // The variable starts at Avx, which none of these names could produce, so the check shows
        // a refused name leaves it untouched.
        VectorPath named = VectorPath::Avx;
        EXPECT_FALSE(Vector_Path_Named(wrong, named)) << wrong;
        EXPECT_EQ(named, VectorPath::Avx) << wrong;
    }
    Set_Vector_Path_Limit(starting);
}

TEST(Kernels, TheEnvironmentNamesTheStartingLimit) {
    // A null setting stands for an unset variable and an empty one for a variable set to nothing;
    // both keep the widest limit silently.
    const struct {
        const char* setting;
        VectorPath limit;
        bool said;  // a line on standard error
    } cases[] = {
        {nullptr, VectorPath::Avx512, false}, {"", VectorPath::Avx512, false},
        {"plain", VectorPath::Plain, false},  {"sse2", VectorPath::Sse2, false},
        {"avx", VectorPath::Avx, false},      {"avx2", VectorPath::Avx2, false},
        {"avx512", VectorPath::Avx512, false}, {"Plain", VectorPath::Avx512, true},
        {"neon", VectorPath::Avx512, true},
    };
    for (const auto& c : cases) {
        // Standard error is captured around each call, so any warning line can be checked.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Starting_Vector_Path_Limit(c.setting), c.limit) << (c.setting ? c.setting : "(unset)");
        const std::string said = testing::internal::GetCapturedStderr();
        // Recognised names, unset and empty say nothing. Unrecognised ones, including "Plain" in
        // the wrong case, fall back to Avx512 with one line on standard error.
        EXPECT_EQ(!said.empty(), c.said) << said;
        if (c.said) {
            // Only cases with a non-null setting expect a line, so find is never given a null
            // pointer; the line must quote the refused setting.
            EXPECT_NE(said.find(c.setting), std::string::npos) << said;
        }
    }
}
