// The split of work into bands: chunks cover every item once whatever the worker count, and
// every operation cut into bands gives the single-band result for 3, 8 and more workers than
// rows, on any machine (the worker count is forced here).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/FilterReference.h"
#include "system/Parallel.h"
#include "image/TargaImage.h"
#include "support/TestSupport.h"

namespace {

const int c_width = 23;
const int c_height = 41;
const int c_moreWorkersThanRows = c_height + 19;

TEST(Chunk_Count, FollowsAForcedWorkerCountUpToOneItemAChunk) {
    const struct {
        int forced;
        size_t count;
        size_t min_items;
        int chunks;
    } cases[] = {
        {1, 1000, 1, 1}, {3, 1000, 1, 3}, {8, 1000, 500, 8}, {8, 5, 1, 5}, {64, 41, 100, 41}, {5, 0, 1, 1},
    };
    for (const auto& c : cases) {
        Forced_Workers forced(c.forced);
        EXPECT_EQ(Chunk_Count(c.count, c.min_items), c.chunks) << c.forced << " workers, " << c.count << " items";
    }
    EXPECT_GE(Chunk_Count(1000, 1), 1);  // the machine's count, whatever it is
    EXPECT_EQ(Chunk_Count(1000, 1000), 1);
}

TEST(Parallel_For, VisitsEveryItemOnceInAsManyChunksAsForced) {
    for (int workers : {1, 2, 3, 8, 13, 200}) {
        Forced_Workers forced(workers);
        const size_t count = 97;
        std::vector<std::atomic<int>> visits(count);
        std::vector<std::atomic<int>> chunk_used(static_cast<size_t>(Chunk_Count(count, 1)));
        Parallel_For(count, 1, [&](int chunk, size_t begin, size_t end) {
            ++chunk_used[static_cast<size_t>(chunk)];
            EXPECT_LE(begin, end);
            for (size_t i = begin; i < end; ++i) ++visits[i];
        });
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(visits[i].load(), 1) << "item " << i << ", " << workers << " workers";
        for (const auto& used : chunk_used) EXPECT_EQ(used.load(), 1) << workers << " workers";
        EXPECT_EQ(chunk_used.size(), std::min<size_t>(static_cast<size_t>(workers), count));
    }
}

// Counts how often Parallel_For visits each of `count` items.
std::vector<int> Visit_Counts(size_t count) {
    std::vector<std::atomic<int>> visits(count);
    Parallel_For(count, 1, [&](int, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) ++visits[i];
    });
    return std::vector<int>(visits.begin(), visits.end());
}

// The waiting workers take one job at a time: a job started inside a chunk, or by another
// thread meanwhile, or in a child process (where the workers do not exist), still visits every
// item once.
TEST(Parallel_For, NestedConcurrentAndForkedJobsVisitEveryItemOnce) {
    Forced_Workers forced(4);
    const std::vector<int> once(50, 1);
    std::atomic<int> nested_right(0);
    Parallel_For(8, 1, [&](int, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) nested_right += Visit_Counts(50) == once;
    });
    EXPECT_EQ(nested_right.load(), 8);

    std::atomic<int> concurrent_right(0);
    auto repeat = [&]() {
        for (int k = 0; k < 200; ++k) concurrent_right += Visit_Counts(50) == once;
    };
    std::thread other(repeat);
    repeat();
    other.join();
    EXPECT_EQ(concurrent_right.load(), 400);

#ifdef PIXMILL_THREAD_SANITIZER
    GTEST_SKIP() << "the thread sanitizer ends a child forked with threads running once it starts threads";
#endif
#ifdef PIXMILL_UNDER_EMULATOR
    GTEST_SKIP() << "the emulator (qemu-user) fails an assertion of its own in a child forked with threads running "
                    "once that child starts threads";
#endif
    EXPECT_EQ(Run_In_Child([&]() { return Visit_Counts(50) == once ? 0 : 1; }), 0);
}

// A picture whose every band holds colours of its own: noise with varied alpha.
TargaImage* Noise_Picture(unsigned seed) {
    return Make_Image(c_width, c_height, reference::Random_Bytes(TargaImage::Byte_Count(c_width, c_height), seed));
}

struct BandedOperation {
    const char* name;
    std::function<bool(TargaImage&, TargaImage&)> apply;  // the image, a second picture
};

// Everything that runs in bands, and the codec's conversions, which do too.
const BandedOperation c_operations[] = {
    {"gray", [](TargaImage& i, TargaImage&) { return i.To_Grayscale(); }},
    {"quant-unif", [](TargaImage& i, TargaImage&) { return i.Quant_Uniform(); }},
    {"quant-pop", [](TargaImage& i, TargaImage&) { return i.Quant_Populosity(); }},
    {"quant-med", [](TargaImage& i, TargaImage&) { return i.Quant_Median(); }},
    {"dither-thresh", [](TargaImage& i, TargaImage&) { return i.Dither_Threshold(); }},
    {"dither-order", [](TargaImage& i, TargaImage&) { return i.Dither_Ordered(); }},
    {"dither-cluster", [](TargaImage& i, TargaImage&) { return i.Dither_Cluster(); }},
    {"dither-fs", [](TargaImage& i, TargaImage&) { return i.Dither_FS(); }},
    {"dither-bright", [](TargaImage& i, TargaImage&) { return i.Dither_Bright(); }},
    {"filter-box", [](TargaImage& i, TargaImage&) { return i.Filter_Box(); }},
    {"filter-bartlett", [](TargaImage& i, TargaImage&) { return i.Filter_Bartlett(); }},
    {"filter-gauss", [](TargaImage& i, TargaImage&) { return i.Filter_Gaussian(); }},
    {"filter-edge", [](TargaImage& i, TargaImage&) { return i.Filter_Edge(); }},
    {"filter-enhance", [](TargaImage& i, TargaImage&) { return i.Filter_Enhance(); }},
    {"half", [](TargaImage& i, TargaImage&) { return i.Half_Size(); }},
    {"double", [](TargaImage& i, TargaImage&) { return i.Double_Size(); }},
    {"scale 0.6", [](TargaImage& i, TargaImage&) { return i.Resize(0.6f); }},
    {"scale 1.7", [](TargaImage& i, TargaImage&) { return i.Resize(1.7f); }},
    {"rotate 30", [](TargaImage& i, TargaImage&) { return i.Rotate(30.0f); }},
    {"comp-over", [](TargaImage& i, TargaImage& s) { return i.Comp_Over(&s); }},
    {"comp-in", [](TargaImage& i, TargaImage& s) { return i.Comp_In(&s); }},
    {"comp-xor", [](TargaImage& i, TargaImage& s) { return i.Comp_Xor(&s); }},
    {"diff", [](TargaImage& i, TargaImage& s) { return i.Difference(&s); }},
    {"blue-screen", [](TargaImage& i, TargaImage&) { return i.Blue_Screen(); }},
    {"save; load", [](TargaImage& i, TargaImage&) {
         const std::string dir = Make_Temp_Dir();
         std::string file = dir + "/round.tga";
         std::unique_ptr<TargaImage> loaded;
         if (i.Save_Image(&file[0])) loaded.reset(TargaImage::Load_Image(&file[0]));
         Remove_Tree(dir);
         if (loaded == nullptr) return false;
         std::swap(i.pixels, loaded->pixels);
         return true;
     }},
    {"load of a file cut short", [](TargaImage& i, TargaImage&) {
         // Ends in the middle of a pixel a little past half the rows: every later pixel reads 0.
         const std::string dir = Make_Temp_Dir();
         std::string file = dir + "/cut.tga";
         std::unique_ptr<TargaImage> loaded;
         if (i.Save_Image(&file[0]) && truncate(file.c_str(), 18 + 21 + 4 * (c_width * c_height / 2) + 2) == 0)
             loaded.reset(TargaImage::Load_Image(&file[0]));
         Remove_Tree(dir);
         if (loaded == nullptr) return false;
         std::swap(i.pixels, loaded->pixels);
         return true;
     }},
};

// The picture's bytes after the operation, with the given number of workers.
Bytes Result_With_Workers(const BandedOperation& operation, int workers) {
    Forced_Workers forced(workers);
    std::unique_ptr<TargaImage> image(Noise_Picture(1)), second(Noise_Picture(2));
    EXPECT_TRUE(operation.apply(*image, *second)) << operation.name;
    return Pixels_Of(*image);
}

TEST(Bands, GiveTheSingleBandResultForEveryWorkerCount) {
    for (const BandedOperation& operation : c_operations) {
        const Bytes single = Result_With_Workers(operation, 1);
        for (int workers : {2, 3, 8, c_moreWorkersThanRows})
            EXPECT_TRUE(Result_With_Workers(operation, workers) == single)
                << operation.name << " with " << workers << " workers";
    }
}

}  // namespace
