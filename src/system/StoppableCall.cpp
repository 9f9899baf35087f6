#include "system/StoppableCall.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "system/Progress.h"

namespace {

// How often the waiting thread looks at the stop request and passes the progress on: well
// inside the tenth of a second a cancel may take.
const auto c_lookEvery = std::chrono::milliseconds(10);
// The call's progress is passed on in this many units of the caller's pass.
const uint64_t c_passUnits = uint64_t(1) << 20;

// What the waiting thread and the call's thread share; the last of them to let go frees it,
// and with it the call and all it captured.
struct Shared_Call {
    std::function<void()> call;
    Progress progress;  // the call's own: it counts there, and sees a cancel there
    std::mutex mutex;
    std::condition_variable ended_signal;
    bool ended = false;
    bool left_running = false;  // the caller has gone on without it
};

std::mutex g_leftMutex;
std::condition_variable g_leftEnded;
int g_leftRunning = 0;

std::mutex g_hookMutex;
std::function<void()> g_hook;

void Run_On_Own_Thread(const std::shared_ptr<Shared_Call>& shared) {
    {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(g_hookMutex);
            hook = g_hook;
        }
        if (hook) hook();
        Progress_Scope scope(&shared->progress);
        shared->call();
        // What the call captured goes now, on this thread, whether or not anyone still waits.
        shared->call = nullptr;
    }
    bool left_running;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->ended = true;
        left_running = shared->left_running;
    }
    shared->ended_signal.notify_all();
    if (left_running) {
        std::lock_guard<std::mutex> lock(g_leftMutex);
        --g_leftRunning;
        g_leftEnded.notify_all();
    }
}

}  // namespace

bool Run_Stoppable(std::function<void()> call, bool may_leave_running) {
    Progress* const caller = Current_Progress();
    if (caller == nullptr || !may_leave_running) {
        call();
        return true;
    }
    const auto shared = std::make_shared<Shared_Call>();
    shared->call = std::move(call);
    shared->progress.Begin_Command();
    std::thread thread;
    try {
        thread = std::thread(Run_On_Own_Thread, shared);
    } catch (const std::system_error&) {
        // No thread to be had: the call runs here, stopped only when it ends.
        shared->call();
        return !caller->Cancelled();
    }
    caller->Begin_Pass(c_passUnits);
    uint64_t passed_on = 0;
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        const bool ended = shared->ended_signal.wait_for(lock, c_lookEvery, [&] { return shared->ended; });
        const uint64_t reached = uint64_t(shared->progress.Fraction() * double(c_passUnits));
        if (reached > passed_on) {
            caller->Advance(reached - passed_on);
            passed_on = reached;
        }
        if (ended) break;
        if (caller->Cancelled()) {
            // Counted before the call's thread can see that it was left running, and uncount it.
            {
                std::lock_guard<std::mutex> left(g_leftMutex);
                ++g_leftRunning;
            }
            shared->left_running = true;
            shared->progress.Cancel();
            lock.unlock();
            thread.detach();
            return false;
        }
    }
    lock.unlock();
    thread.join();
    caller->Advance(c_passUnits - passed_on);
    return true;
}

int Calls_Left_Running() {
    std::lock_guard<std::mutex> lock(g_leftMutex);
    return g_leftRunning;
}

void Wait_For_Calls_Left_Running() {
    std::unique_lock<std::mutex> lock(g_leftMutex);
    g_leftEnded.wait(lock, [] { return g_leftRunning == 0; });
}

int End_Program(int status) {
    if (Calls_Left_Running() == 0) return status;
    std::cout.flush();
    std::fflush(nullptr);
    _exit(status);
}

void Set_Stoppable_Call_Hook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}
