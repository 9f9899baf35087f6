// The Gaussian blur's kernels for AVX-512: the plain source of GaussianRows.h compiled with
// AVX-512's flags, which the compiler vectorises with that set's registers, every lane summed in
// the same order as on the plain path.
#include "ops/GaussianRows.h"

void Add_Blur_Kernels_Avx512(EngineKernels& table) { Put_Gaussian_Kernels(table); }
