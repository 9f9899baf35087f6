#include "app/Interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "system/Progress.h"

namespace {

// Set by the handler and read by the batch's worker threads: a lock-free atomic is both safe in a
// signal handler and seen by other threads (a volatile sig_atomic_t is only the former).
std::atomic<Progress*> g_progress{nullptr};
std::atomic<bool> g_endWhenIdle{false};
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free atomic");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free atomic");
static_assert(std::atomic<Progress*>::is_always_lock_free, "the signal handler needs a lock-free atomic");

extern "C" void On_Interrupt(int signal) {
    // The interrupted code may be about to read errno: the cancel's calls must not change it.
    const int saved_errno = errno;
    g_signal.store(signal);
    Progress* const progress = g_progress.load();
    if (progress != nullptr && progress->Running())
        progress->Cancel();
    else if (g_endWhenIdle.load())
        _exit(128 + signal);
    errno = saved_errno;
}

}  // namespace

void Catch_Interrupts(Progress* progress) {
    g_progress.store(progress);
    g_endWhenIdle.store(progress != nullptr);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = On_Interrupt;
    // The handler is reset as it runs: a second signal ends the program at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Release_Interrupted_Progress() { g_progress.store(nullptr); }

int Interrupt_Signal() { return g_signal.load(); }
