// The TGA codec's row kernels for SSE2: four pixels a register.
#include "formats/tga/TgaInternal.h"
#include "formats/tga/TgaLanes.h"
#include "system/Kernels.h"

namespace {

void Premultiply_Sse2(const unsigned char* source, unsigned count, unsigned char* out) {
    // The third argument counts pixels already converted; 0 leaves the whole row to the four-pixel
    // loop, where the AVX2 path passes what its eight-pixel loop finished.
    Premultiply_Fours<false>(source, count, 0, out);
}

void Opaque_Sse2(const unsigned char* source, unsigned count, unsigned char* out) {
    Premultiply_Fours<true>(source, count, 0, out);
}

void Unpremultiply_Sse2(const unsigned char* source, unsigned count, unsigned char* out) {
    Unpremultiply_Fours(source, count, 0, out);
}

}  // namespace

// The AVX2 setter replaces only premultiply and unpremultiply, so tga_opaque keeps this kernel if
// that setter runs after this one.
void Add_Tga_Kernels_Sse2(EngineKernels& table) {
    table.tga_premultiply = Premultiply_Sse2;
    table.tga_opaque = Opaque_Sse2;
    table.tga_unpremultiply = Unpremultiply_Sse2;
}
