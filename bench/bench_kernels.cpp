// Microbenchmarks of the hot kernels on a 1024 x 1024 picture: the convolution engine,
// half/scale/rotate sampling, the dithers, the quantizers and the codec's read and write.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/TargaImage.h"
#include "formats/tga/vexelkit.h"

namespace {

const int c_size = 1024;

// Keeps a channel in 0..255 once noise is added, e.g. 250 + 16 gives 255.
int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A deterministic photo-like picture, premultiplied: gradients, a hard-edged disc, noise from
// a fixed generator, and alpha from clear to opaque.
const std::vector<unsigned char>& Picture() {
    // Built once, on the first call, and shared by every later call. BM_Operation asks for it
    // before its timing loop, so generating it is never timed.
    static const std::vector<unsigned char> pixels = [] {
        std::vector<unsigned char> p(TargaImage::Byte_Count(c_size, c_size));
        // A fixed seed and a linear congruential step give the same picture on every run.
        uint32_t state = 12345u;
        for (int y = 0; y < c_size; ++y) {
            for (int x = 0; x < c_size; ++x) {
                state = state * 1664525u + 1013904223u;
                // The top five bits give 0..31; subtracting 15 gives noise from -15 to 16.
                const int noise = static_cast<int>((state >> 24) & 31) - 15;
                const int dx = x - 400, dy = y - 500;
                // A disc of radius 300 centred at (400, 500); the squared distances stay well
                // inside int.
                const bool disc = dx * dx + dy * dy < 300 * 300;
                const int r = Clamp((disc ? 230 : x / 4) + noise);
                const int g = Clamp((disc ? 90 : y / 4) + noise);
                const int b = Clamp((disc ? 40 : 255 - (x + y) / 8) - noise);
                // Opaque up to column 899, then falling by 2 a column: column 1023 gets 255 - 246
                // = 9, so alpha never reaches zero.
                const int a = x < 900 ? 255 : 255 - (x - 900) * 2;
                unsigned char* q = &p[(static_cast<size_t>(y) * c_size + x) * 4];
                // Premultiplies the colour by alpha, e.g. r = 200 with a = 128 stores 200 * 128 /
                // 255 = 100.
                q[0] = static_cast<unsigned char>(r * a / 255);
                q[1] = static_cast<unsigned char>(g * a / 255);
                q[2] = static_cast<unsigned char>(b * a / 255);
                q[3] = static_cast<unsigned char>(a);
            }
        }
        return p;
    }();
    return pixels;
}

// The captures below use unary + to turn captureless lambdas into this plain function pointer.
typedef bool (*Operation)(TargaImage&);

// Times one operation; every iteration starts from a fresh copy of the picture (not timed).
void BM_Operation(benchmark::State& state, Operation operation) {
    const std::vector<unsigned char>& picture = Picture();
    TargaImage image;
    for (auto _ : state) {
        // Allocating and copying the picture are excluded, so only the operation itself is timed.
        state.PauseTiming();
        unsigned char* copy = TargaImage::Allocate_Pixels(c_size, c_size);
        if (copy == nullptr) {
            state.SkipWithError("out of memory");
            break;
        }
        std::memcpy(copy, picture.data(), picture.size());
        image.Adopt_Pixels(copy, c_size, c_size);
        state.ResumeTiming();
        // A failed operation ends the benchmark with an error instead of timing a no-op.
        if (!operation(image)) {
            state.SkipWithError("operation failed");
            break;
        }
        // Keeps the result observable, so the optimizer cannot drop the work.
        benchmark::DoNotOptimize(image.pixels);
    }
    // Items count pixels and bytes count the picture's bytes, each per iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(c_size) * c_size);
    state.SetBytesProcessed(state.iterations() * int64_t(picture.size()));
}

// Each registration reports in milliseconds of wall time.
BENCHMARK_CAPTURE(BM_Operation, Filter_Gaussian, +[](TargaImage& i) { return i.Filter_Gaussian(); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operation, Filter_Edge, +[](TargaImage& i) { return i.Filter_Edge(); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operation, Half_Size, +[](TargaImage& i) { return i.Half_Size(); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operation, Double_Size, +[](TargaImage& i) { return i.Double_Size(); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operation, Resize_1_7, +[](TargaImage& i) { return i.Resize(1.7f); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operation, Rotate_30, +[](TargaImage& i) { return i.Rotate(30.0f); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operation, To_Grayscale, +[](TargaImage& i) { return i.To_Grayscale(); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operation, Dither_FS, +[](TargaImage& i) { return i.Dither_FS(); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operation, Dither_Ordered, +[](TargaImage& i) { return i.Dither_Ordered(); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operation, Dither_Bright, +[](TargaImage& i) { return i.Dither_Bright(); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operation, Quant_Populosity, +[](TargaImage& i) { return i.Quant_Populosity(); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operation, Quant_Median, +[](TargaImage& i) { return i.Quant_Median(); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// A scratch TGA file for the codec benchmarks, removed at exit.
struct ScratchFile {
    ScratchFile() {
        // mkstemp fills in the XXXXXX in place and creates the file. The descriptor is closed at
        // once, because the codec opens the file by its path.
        char pattern[] = "/tmp/pixmill-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        path = pattern;
    }
    ~ScratchFile() { std::remove(path.c_str()); }
    std::string path;
};

const std::string& Scratch_Path() {
    // A function-local static, created on first use; its destructor runs at exit and removes the
    // file.
    static const ScratchFile file;
    return file.path;
}

void BM_tga_write_raw(benchmark::State& state) {
    const std::vector<unsigned char>& picture = Picture();
    for (auto _ : state) {
        // The codec returns 0 on failure and leaves the reason for tga_get_last_error.
        if (tga_write_raw(Scratch_Path().c_str(), c_size, c_size, picture.data(), TGA_FORMAT_RGBA) == 0) {
            state.SkipWithError(tga_error_string(tga_get_last_error()));
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(picture.size()));
}
BENCHMARK(BM_tga_write_raw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_tga_load(benchmark::State& state) {
    const std::vector<unsigned char>& picture = Picture();
    // The file is written once before the loop, so only reading is timed.
    if (tga_write_raw(Scratch_Path().c_str(), c_size, c_size, picture.data(), TGA_FORMAT_RGBA) == 0) {
        state.SkipWithError(tga_error_string(tga_get_last_error()));
        return;
    }
    for (auto _ : state) {
        int width = 0, height = 0;
        unsigned char* pixels = tga_load(Scratch_Path().c_str(), &width, &height, TGA_FORMAT_RGBA);
        if (pixels == nullptr) {
            state.SkipWithError(tga_error_string(tga_get_last_error()));
            break;
        }
        benchmark::DoNotOptimize(pixels);
        // Each loaded buffer is released with std::free, so memory does not grow across
        // iterations.
        std::free(pixels);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(picture.size()));
}
BENCHMARK(BM_tga_load)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
