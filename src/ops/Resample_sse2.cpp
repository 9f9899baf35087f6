// The resampling kernel for SSE2: two channels of a pixel a register of doubles.
#include "ops/ResampleLanes.h"
#include "system/Kernels.h"

void Add_Resample_Kernels_Sse2(EngineKernels& table) { table.scale_row = Scale_Row<__m128d>; }
