// The progress count and the stop request: passes sharing the bar, a fraction that never goes
// back, the row-band runner counting every row once on every thread and skipping what is left
// after a stop, and operations run straight that count to the end.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "image/TargaImage.h"
#include "support/TestSupport.h"
#include "system/Parallel.h"
#include "system/Progress.h"

namespace {

class ForcedWorkers {
public:
    explicit ForcedWorkers(int count) { Forced_Worker_Count() = count; }
    ~ForcedWorkers() { Forced_Worker_Count() = 0; }
};

TEST(Progress, PassesShareTheBarAndTheFractionNeverGoesBack) {
    Progress progress;
    std::vector<double> seen;
    progress.Set_Listener([&seen](double fraction) { seen.push_back(fraction); });
    progress.Begin_Command();
    EXPECT_TRUE(progress.Running());
    progress.Plan_Passes(2);
    progress.Begin_Pass(10);
    progress.Advance(5);
    EXPECT_DOUBLE_EQ(progress.Fraction(), 0.25);
    progress.Advance(50);  // more than the pass holds counts as the whole pass
    EXPECT_DOUBLE_EQ(progress.Fraction(), 0.5);
    progress.Begin_Pass(4);
    progress.Advance(1);
    EXPECT_DOUBLE_EQ(progress.Fraction(), 0.625);
    // A pass beyond the plan stretches it to three passes; two are done.
    progress.Begin_Pass(100);
    EXPECT_NEAR(progress.Fraction(), 2.0 / 3.0, 1e-6);
    progress.Advance(100);
    EXPECT_DOUBLE_EQ(progress.Fraction(), 1.0);
    progress.End_Command();
    EXPECT_FALSE(progress.Running());
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
}

TEST(Progress, MutedWorkIsNotCountedAndANewCommandStartsAfresh) {
    Progress progress;
    progress.Begin_Command();
    progress.Begin_Pass_Unmuted(10);
    progress.Mute(true);
    progress.Begin_Pass(1);
    progress.Advance(1);
    EXPECT_DOUBLE_EQ(progress.Fraction(), 0.0);
    progress.Advance_Unmuted(5);
    EXPECT_DOUBLE_EQ(progress.Fraction(), 0.5);
    progress.Mute(false);
    progress.Cancel();
    progress.End_Command();
    // A cancelled command does not reach the end.
    EXPECT_DOUBLE_EQ(progress.Fraction(), 0.5);
    EXPECT_TRUE(progress.Cancelled());
    progress.Begin_Command();
    EXPECT_FALSE(progress.Cancelled());
    EXPECT_DOUBLE_EQ(progress.Fraction(), 0.0);
    progress.End_Command();
}

// Every row is worked on once whatever the worker count, every thread sees the caller's
// Progress, and the count reaches the pass's end.
TEST(For_Row_Bands, UnderAProgressCountsEveryRowOnEveryThread) {
    for (int workers : {1, 3, 8}) {
        ForcedWorkers forced(workers);
        const int width = 1 << 12, height = 700;  // steps of 128 rows
        Progress progress;
        progress.Begin_Command();
        const Progress_Scope scope(&progress);
        std::vector<std::atomic<int>> visits(height);
        std::atomic<bool> other_progress{false};
        For_Row_Bands(width, height, [&](size_t first, size_t end) {
            if (Current_Progress() != &progress) other_progress = true;
            for (size_t row = first; row < end; ++row) ++visits[row];
        });
        for (int row = 0; row < height; ++row) ASSERT_EQ(visits[row].load(), 1) << workers << " workers, row " << row;
        EXPECT_FALSE(other_progress.load()) << workers << " workers";
        EXPECT_DOUBLE_EQ(progress.Fraction(), 1.0) << workers << " workers";
        progress.End_Command();
    }
}

TEST(For_Row_Bands, SkipsTheStepsLeftOnceCancelled) {
    ForcedWorkers forced(1);
    const int width = 1 << 12, height = 4096;  // 32 steps of 128 rows on one thread
    Progress progress;
    progress.Begin_Command();
    const Progress_Scope scope(&progress);
    std::atomic<int> rows_done{0};
    For_Row_Bands(width, height, [&](size_t first, size_t end) {
        rows_done += static_cast<int>(end - first);
        if (rows_done >= height / 4) progress.Cancel();
    });
    EXPECT_EQ(rows_done.load(), height / 4);
    EXPECT_LT(progress.Fraction(), 0.5);
    progress.End_Command();
}

TEST(For_Row_Bands, WithoutAProgressGivesEachThreadItsWholeBand) {
    ForcedWorkers forced(2);
    std::mutex mutex;
    std::vector<std::pair<size_t, size_t>> calls;
    For_Row_Bands(1 << 12, 4096, [&](size_t first, size_t end) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.emplace_back(first, end);
    });
    ASSERT_EQ(calls.size(), 2u);
}

// The passes an operation plans add up to the whole bar by the time it ends, before the
// interpreter marks the command's end.
TEST(Progress, OperationsCountToTheEnd) {
    const struct {
        const char* name;
        bool (*run)(TargaImage&);
    } cases[] = {
        {"rotate", [](TargaImage& image) { return image.Rotate(30.0f); }},
        {"filter-gauss", [](TargaImage& image) { return image.Filter_Gaussian(); }},
        {"double", [](TargaImage& image) { return image.Double_Size(); }},
        {"scale", [](TargaImage& image) { return image.Resize(1.5f); }},
        {"quant-pop", [](TargaImage& image) { return image.Quant_Populosity(); }},
        {"quant-med", [](TargaImage& image) { return image.Quant_Median(); }},
        {"dither-fs", [](TargaImage& image) { return image.Dither_FS(); }},
        {"dither-bright", [](TargaImage& image) { return image.Dither_Bright(); }},
        {"dither-rand", [](TargaImage& image) { return image.Dither_Random(); }},
    };
    for (const auto& test : cases) {
        // Several steps of every pass.
        std::unique_ptr<TargaImage> image(Make_Uniform(2048, 1536, 90, 40, 200, 255));
        Progress progress;
        std::vector<double> seen;
        progress.Set_Listener([&seen](double fraction) { seen.push_back(fraction); });
        progress.Begin_Command();
        {
            const Progress_Scope scope(&progress);
            EXPECT_TRUE(test.run(*image)) << test.name;
        }
        EXPECT_DOUBLE_EQ(progress.Fraction(), 1.0) << test.name;
        EXPECT_GE(seen.size(), 2u) << test.name << ": no steps between start and end";
        progress.End_Command();
    }
}

}  // namespace
