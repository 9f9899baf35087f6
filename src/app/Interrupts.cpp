#include "app/Interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "system/Progress.h"

namespace {

std::atomic<Progress*> g_progress{nullptr};
std::atomic<bool> g_endWhenIdle{false};
volatile sig_atomic_t g_signal = 0;

extern "C" void On_Interrupt(int signal) {
    g_signal = signal;
    Progress* const progress = g_progress.load();
    if (progress != nullptr && progress->Running())
        progress->Cancel();
    else if (g_endWhenIdle.load())
        _exit(128 + signal);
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

int Interrupt_Signal() { return g_signal; }
