// The convolution kernels for AVX: one pixel's four channels a register of doubles.
#include "ops/FilterLanes.h"
#include "system/Kernels.h"

void Add_Filter_Kernels_Avx(EngineKernels& table) {
    table.convolve_row[0] = Convolve_Row_Doubles<__m256d, 1>;
    table.convolve_row[1] = Convolve_Row_Doubles<__m256d, 2>;
}
