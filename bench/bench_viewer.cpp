// The window's work per picture and per repaint on a 16384 x 16384 picture (1 GiB): making the
// reduced copies once after a change, and converting one window-sized view (1264 x 958, the
// view of a 1280 x 1024 screen with both scrollbars) at every zoom, which is what a repaint
// after a scroll or a zoom costs the program before the pixels go to the X server; and
// counting the histogram of a 4096 x 4096 picture, which the window does after every command
// while the histogram shows.  CPU time is reported beside wall time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image/TargaImage.h"
#include "viewer/Histogram.h"
#include "viewer/ReducedCopies.h"
#include "viewer/Zoom.h"
#include "viewer/ZoomedRows.h"

namespace {

const int c_side = 16384;
const int c_viewWidth = 1264;
const int c_viewHeight = 958;

// Gradients with every 7th pixel half transparent, premultiplied.
TargaImage* Gradient_Picture(size_t side) {
    TargaImage* picture = new TargaImage();
    unsigned char* pixels = TargaImage::Allocate_Pixels(static_cast<int>(side), static_cast<int>(side));
    if (pixels == nullptr) std::abort();
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x) {
            unsigned char* p = pixels + (y * side + x) * 4;
            const bool half = (x + y) % 7 == 0;
            const unsigned a = half ? 128 : 255;
            p[0] = static_cast<unsigned char>((x & 255) * a / 255);
            p[1] = static_cast<unsigned char>((y & 255) * a / 255);
            p[2] = static_cast<unsigned char>(((x ^ y) >> 6 & 255) * a / 255);
            p[3] = static_cast<unsigned char>(a);
        }
    picture->Adopt_Pixels(pixels, static_cast<int>(side), static_cast<int>(side));
    return picture;
}

// Made once.
TargaImage& Large_Picture() {
    static TargaImage* image = Gradient_Picture(c_side);
    return *image;
}

const Reduced_Copies& Large_Copies() {
    static const Reduced_Copies* copies = [] {
        Reduced_Copies* made = new Reduced_Copies();
        if (!made->Make(Large_Picture(), -c_leastZoomExponent)) std::abort();
        return made;
    }();
    return *copies;
}

void BM_MakeReducedCopies(benchmark::State& state) {
    const TargaImage& image = Large_Picture();
    Reduced_Copies copies;
    for (auto _ : state) {
        if (!copies.Make(image, -c_leastZoomExponent)) state.SkipWithError("no memory");
        benchmark::DoNotOptimize(copies.Row(1, 0));
    }
    state.counters["copy_bytes_per_image_byte"] =
        static_cast<double>(copies.Bytes()) / TargaImage::Byte_Count(c_side, c_side);
}
BENCHMARK(BM_MakeReducedCopies)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// One repaint's conversion at the zoom 2^state.range(0), the view in the picture's middle.
void BM_RepaintView(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    const TargaImage& image = Large_Picture();
    const Reduced_Copies& copies = Large_Copies();
    const long long shownWidth = Zoomed_Length(c_side, zoom);
    const int width = static_cast<int>(std::min<long long>(c_viewWidth, shownWidth));
    const int height = static_cast<int>(std::min<long long>(c_viewHeight, shownWidth));
    const int left = static_cast<int>((shownWidth - width) / 2), top = static_cast<int>((shownWidth - height) / 2);
    std::vector<unsigned char> line(static_cast<size_t>(width) * 3), span;
    for (auto _ : state) {
        for (int y = 0; y < height; ++y) {
            Zoomed_Row(image, copies, zoom, left, top + y, width, line.data(), span);
            benchmark::DoNotOptimize(line.data());
        }
    }
}
BENCHMARK(BM_RepaintView)->DenseRange(c_leastZoomExponent, c_largestZoomExponent)->Unit(benchmark::kMillisecond);

void BM_CountHistogram(benchmark::State& state) {
    static TargaImage* image = Gradient_Picture(4096);
    for (auto _ : state) benchmark::DoNotOptimize(Count_Histogram(*image));
}
BENCHMARK(BM_CountHistogram)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
