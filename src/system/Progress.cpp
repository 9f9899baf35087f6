// The count behind a progress bar: passes of units, turned into one fraction that only grows.
#include "system/Progress.h"

#include <algorithm>
#include <chrono>

namespace {

int64_t Now_Ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

double Progress::Seconds_Running() const {
    if (!Running()) return 0.0;
    return static_cast<double>(Now_Ns() - started_ns_.load(std::memory_order_relaxed)) * 1e-9;
}

void Progress::Begin_Command() {
    cancelled_.store(false, std::memory_order_relaxed);
    reached_.store(0, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(listener_mutex_);
        told_ = 0;
    }
    done_.store(0, std::memory_order_relaxed);
    units_.store(0, std::memory_order_relaxed);
    pass_.store(-1, std::memory_order_relaxed);
    passes_.store(1, std::memory_order_relaxed);
    muted_.store(0, std::memory_order_relaxed);
    started_ns_.store(Now_Ns(), std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
}

void Progress::End_Command() {
    if (!Cancelled()) Step_To(c_whole);
    running_.store(false, std::memory_order_release);
}

void Progress::Plan_Passes(int passes) {
    if (muted_.load(std::memory_order_relaxed) > 0 || passes < 1) return;
    // Passes already begun keep their share.
    passes_.store(std::max(passes, pass_.load(std::memory_order_relaxed) + 1), std::memory_order_relaxed);
}

void Progress::Begin_Pass(uint64_t units) {
    if (muted_.load(std::memory_order_relaxed) == 0) Begin_Pass_Unmuted(units);
}

void Progress::Advance(uint64_t units) {
    if (muted_.load(std::memory_order_relaxed) == 0) Advance_Unmuted(units);
}

void Progress::Begin_Pass_Unmuted(uint64_t units) {
    // A pass beyond the plan stretches it; the fraction reached so far stays.
    const int pass = pass_.load(std::memory_order_relaxed) + 1;
    if (pass >= passes_.load(std::memory_order_relaxed)) passes_.store(pass + 1, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    units_.store(units, std::memory_order_relaxed);
    pass_.store(pass, std::memory_order_relaxed);
    Advance_Unmuted(0);
}

void Progress::Advance_Unmuted(uint64_t units) {
    const uint64_t total = units_.load(std::memory_order_relaxed);
    const uint64_t done = std::min(done_.fetch_add(units, std::memory_order_relaxed) + units, total);
    const int pass = std::max(pass_.load(std::memory_order_relaxed), 0);
    const int passes = std::max(passes_.load(std::memory_order_relaxed), pass + 1);
    const double in_pass = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    Step_To(static_cast<uint32_t>((pass + in_pass) / passes * c_whole));
}

void Progress::Step_To(uint32_t fraction) {
    fraction = std::min(fraction, c_whole);
    uint32_t reached = reached_.load(std::memory_order_relaxed);
    while (fraction > reached && !reached_.compare_exchange_weak(reached, fraction, std::memory_order_relaxed)) {
    }
    if (fraction <= reached || !listener_) return;
    std::lock_guard<std::mutex> lock(listener_mutex_);
    // Two threads that stepped forward one after the other may come here in either order, and
    // both read the later fraction: the listener hears each fraction once, rising.
    const uint32_t now = reached_.load(std::memory_order_relaxed);
    if (now <= told_) return;
    told_ = now;
    listener_(static_cast<double>(now) / c_whole);
}
