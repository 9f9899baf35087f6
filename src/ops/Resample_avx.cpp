// The resampling kernel for AVX: one pixel's four channels a register of doubles.
#include "ops/ResampleLanes.h"
#include "system/Kernels.h"

void Add_Resample_Kernels_Avx(EngineKernels& table) { table.scale_row = Scale_Row<__m256d>; }
