// A library call run so that its command can be cancelled while it runs: the command goes on
// at once and the call, asked to stop, ends on its own thread with what it captured; not
// cancelled, the call's progress is passed on and it counts as one pass to the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "support/Gate.h"
#include "system/Progress.h"
#include "system/StoppableCall.h"

namespace {

TEST(StoppableCall, ACancelEndsTheWaitWhileTheCallRunsOnAndEndsWithWhatItCaptured) {
    Progress progress;
    progress.Begin_Command();
    const Progress_Scope scope(&progress);
    Gate gate;
    auto captured = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = captured;
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran_on;
    bool call_saw_cancel = false;
    std::atomic<bool> call_let_go(false);
    // The call cancels its own command, then holds on, as a long decode would.
    const bool ended = Run_Stoppable([&, captured] {
        ran_on = std::this_thread::get_id();
        progress.Cancel();
        gate.Wait();
        call_let_go = true;
        call_saw_cancel = Cancel_Requested();
    });
    EXPECT_FALSE(ended);
    EXPECT_FALSE(call_let_go) << "the command waited for the call";
    EXPECT_EQ(Calls_Left_Running(), 1);
    captured.reset();
    EXPECT_FALSE(watch.expired()) << "the call's capture went with the command";
    gate.Open();
    Wait_For_Calls_Left_Running();
    EXPECT_EQ(Calls_Left_Running(), 0);
    EXPECT_TRUE(watch.expired()) << "the call's capture outlived it";
    EXPECT_NE(ran_on, caller);
    EXPECT_TRUE(call_saw_cancel) << "the call was not asked to stop";
}

TEST(StoppableCall, TheCallsProgressIsPassedOnAsOnePassToTheEnd) {
    Progress progress;
    std::vector<double> seen;
    progress.Set_Listener([&seen](double fraction) { seen.push_back(fraction); });
    progress.Begin_Command();
    const Progress_Scope scope(&progress);
    progress.Plan_Passes(2);
    progress.Begin_Pass(1);
    progress.Advance(1);
    int steps = 0;
    // Each step waits until the command's progress has moved (or a minute has passed), so that
    // every step is seen however slowly the waiting thread is scheduled.
    const bool ended = Run_Stoppable([&steps, &progress] {
        Plan_Passes(2);
        for (int pass = 0; pass < 2; ++pass) {
            Begin_Pass(4);
            for (int i = 0; i < 4; ++i) {
                const double before = progress.Fraction();
                EXPECT_TRUE(Count_Done(1));
                ++steps;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (progress.Fraction() <= before && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(steps, 8);
    EXPECT_DOUBLE_EQ(progress.Fraction(), 1.0);
    ASSERT_EQ(seen.size(), 9u) << "the call's steps were not passed on one by one";
    EXPECT_DOUBLE_EQ(seen.front(), 0.5);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_GT(seen[1], 0.5);
    EXPECT_LT(seen[1], 1.0);
}

TEST(StoppableCall, WithNobodyToCancelOrBytesItDoesNotOwnTheCallRunsHere) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran_on;
    EXPECT_TRUE(Run_Stoppable([&ran_on] { ran_on = std::this_thread::get_id(); }));
    EXPECT_EQ(ran_on, caller);
    Progress progress;
    progress.Begin_Command();
    const Progress_Scope scope(&progress);
    ran_on = std::thread::id();
    EXPECT_TRUE(Run_Stoppable([&ran_on] { ran_on = std::this_thread::get_id(); }, false));
    EXPECT_EQ(ran_on, caller);
}

}  // namespace
