// The resampling kernel for AVX-512: two pixels a register of doubles.
#include "ops/ResampleLanes.h"
#include "system/Kernels.h"

void Add_Resample_Kernels_Avx512(EngineKernels& table) { table.scale_row = Scale_Row<__m512d>; }
