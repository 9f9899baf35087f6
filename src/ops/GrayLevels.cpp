// Gray levels of spans of pixels: the plain kernel, one pixel at a time, which the vector
// kernels (GrayLevels_avx.cpp, GrayLevels_avx512.cpp) match and finish their spans with.
#include "ops/GrayLevels.h"

#include "image/TargaImage.h"
#include "system/Kernels.h"

void Gray_Levels_Plain(const unsigned char* pixels, size_t count, unsigned char* grays) {
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = pixels + i * 4;
        grays[i] = Gray_Level(p[RED], p[GREEN], p[BLUE]);
    }
}

void Gray_Levels(const unsigned char* pixels, size_t count, unsigned char* grays) {
    Kernels().gray_levels(pixels, count, grays);
}

void Add_Gray_Kernels_Plain(EngineKernels& table) { table.gray_levels = Gray_Levels_Plain; }
