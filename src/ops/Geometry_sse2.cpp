// The moving kernels for SSE2: runs of pixels swapped end for end four at a time, and quarter
// turns in blocks of four by four pixels transposed in registers.
#include <emmintrin.h>

#include <cstddef>

#include "ops/QuarterTurns.h"
#include "system/Kernels.h"

namespace {

// Swaps a[i] with b[n - 1 - i] for every i < n, four pixels a register turned round by one
// shuffle.
void Swap_Reversed_Sse2(unsigned char* a_bytes, unsigned char* b_bytes, size_t n) {
    Pixel* const a = reinterpret_cast<Pixel*>(a_bytes);
    Pixel* const b = reinterpret_cast<Pixel*>(b_bytes);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Pixel* const far = b + (n - 4 - i);
        const __m128i near_pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i far_pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(far));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), _mm_shuffle_epi32(far_pixels, 0x1B));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(far), _mm_shuffle_epi32(near_pixels, 0x1B));
    }
    for (; i < n; ++i) {
        const Pixel kept = a[i];
        a[i] = b[n - 1 - i];
        b[n - 1 - i] = kept;
    }
}

// Output rows y .. y + 3, columns x .. x + 3: four source rows of four pixels, transposed in
// registers.
template <bool c_clockwise>
inline void Turn_Block(const Pixel* in, size_t source_width, int source_height, int x, size_t y, Pixel* out,
                       size_t out_width) {
    // Clockwise, output column x + k comes from source row height - 1 - x - k and output row
    // y + k from source column y + k; the other way, from source row x + k and source column
    // width - 1 - y - k, so the rows come out in reverse.
    const Pixel* first = c_clockwise ? Turn_Source<true>(in, source_width, source_height, x, y)
                                     : Turn_Source<false>(in, source_width, source_height, x, y + 3);
    const ptrdiff_t step = c_clockwise ? -static_cast<ptrdiff_t>(source_width) : static_cast<ptrdiff_t>(source_width);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + step));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 2 * step));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 3 * step));
    const __m128i ab_low = _mm_unpacklo_epi32(a, b), ab_high = _mm_unpackhi_epi32(a, b);
    const __m128i cd_low = _mm_unpacklo_epi32(c, d), cd_high = _mm_unpackhi_epi32(c, d);
    const __m128i rows[4] = {_mm_unpacklo_epi64(ab_low, cd_low), _mm_unpackhi_epi64(ab_low, cd_low),
                             _mm_unpacklo_epi64(ab_high, cd_high), _mm_unpackhi_epi64(ab_high, cd_high)};
    for (int k = 0; k < 4; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (y + (c_clockwise ? k : 3 - k)) * out_width + x), rows[k]);
}

// One tile of a quarter turn: four by four blocks, and single pixels where a band or the image
// ends inside a block.
template <bool c_clockwise>
void Turn_Tile_Sse2(const unsigned char* in_bytes, size_t source_width, int source_height, int x0, int x1,
                    size_t y0, size_t y1, unsigned char* out_bytes, size_t out_width) {
    const Pixel* const in = reinterpret_cast<const Pixel*>(in_bytes);
    Pixel* const out = reinterpret_cast<Pixel*>(out_bytes);
    const size_t block_rows_end = y0 + (y1 - y0) / 4 * 4;
    const int block_columns_end = x0 + (x1 - x0) / 4 * 4;
    for (size_t y = y0; y < block_rows_end; y += 4)
        for (int x = x0; x < block_columns_end; x += 4)
            Turn_Block<c_clockwise>(in, source_width, source_height, x, y, out, out_width);
    for (size_t y = y0; y < y1; ++y) {
        Pixel* const row = out + y * out_width;
        for (int x = y < block_rows_end ? block_columns_end : x0; x < x1; ++x)
            row[x] = *Turn_Source<c_clockwise>(in, source_width, source_height, x, y);
    }
}

}  // namespace

void Add_Geometry_Kernels_Sse2(EngineKernels& table) {
    table.swap_reversed_runs = Swap_Reversed_Sse2;
    table.turn_tile_clockwise = Turn_Tile_Sse2<true>;
    table.turn_tile_counterclockwise = Turn_Tile_Sse2<false>;
}
