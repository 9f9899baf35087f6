// The Gaussian blur's kernels for AVX: the plain source of GaussianRows.h compiled with AVX's
// flags, which the compiler vectorises four doubles a register, every lane summed in the same
// order as on the plain path.
#include "ops/GaussianRows.h"

void Add_Blur_Kernels_Avx(EngineKernels& table) { Put_Gaussian_Kernels(table); }
