// The convolution kernels for SSE2: two channels of a pixel a register of doubles.
#include <cstdint>
#include <cstring>

#include "ops/FilterLanes.h"
#include "system/Kernels.h"

namespace {

// Pixel_Values_To_Bytes along a row; keep_alpha leaves every pixel's alpha byte as it is.
void Store_Row_Bytes_Sse2(const float* values, int width, bool keep_alpha, unsigned char* out) {
    for (int x = 0; x < width; ++x) {
        const uint32_t packed = Pixel_Values_To_Bytes_Sse2(_mm_loadu_ps(values + static_cast<size_t>(x) * 4));
        std::memcpy(out + static_cast<size_t>(x) * 4, &packed, keep_alpha ? 3 : 4);
    }
}

}  // namespace

void Add_Filter_Kernels_Sse2(EngineKernels& table) {
    table.convolve_row[0] = Convolve_Row_Doubles<__m128d, 1>;
    table.convolve_row[1] = Convolve_Row_Doubles<__m128d, 2>;
    table.store_row_bytes = Store_Row_Bytes_Sse2;
}
