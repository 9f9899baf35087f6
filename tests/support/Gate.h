// A gate one thread waits at until another opens it: a test holds work at a chosen point with
// it.  The wait gives up after a minute, so that a fault fails the test instead of hanging it.
#ifndef PIXMILL_TEST_GATE_H
#define PIXMILL_TEST_GATE_H

#include <chrono>
#include <condition_variable>
#include <mutex>

class Gate {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait_for(lock, std::chrono::minutes(1), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

#endif
