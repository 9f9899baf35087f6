// The workers behind Parallel_For: threads started once, on first need, and kept waiting for
// the next job, so that cutting work into bands costs a wake-up instead of a new thread.
#include "system/Parallel.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

// One job at a time: chunks 0 .. chunks - 1 of it are claimed one by one by whichever thread
// comes first, the caller included, so a job finishes even when no worker ever wakes.
class Worker_Pool {
public:
    // Runs run(context, chunk) for every chunk of the job, on this thread and the workers, and
    // returns once all have finished.  False, with nothing run, when the pool is busy with
    // another job (a job started from inside a chunk, or from another thread) or belongs to
    // the parent of this process.
    bool Run(int chunks, Chunk_Function run, const void* context) {
        if (getpid() != owner_ || busy_.exchange(true)) return false;
        Add_Workers(chunks - 1);
        uint64_t job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            run_ = run;
            context_ = context;
            chunks_ = chunks;
            finished_ = 0;
            job = ++job_;
            next_.store(job << 32);
        }
        wake_.notify_all();
        const int done = Run_Chunks(job, run, context, chunks);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            finished_ += done;
            all_done_.wait(lock, [this, chunks]() { return finished_ == chunks; });
        }
        busy_.store(false);
        return true;
    }

private:
    // Claims and runs chunks of job `job` until none is left (or a later job has begun, which
    // cannot happen while this job still has chunks); returns how many it ran.
    int Run_Chunks(uint64_t job, Chunk_Function run, const void* context, int chunks) {
        int done = 0;
        for (;;) {
            uint64_t claim = next_.load();
            do {
                if ((claim >> 32) != job || static_cast<int>(claim & 0xFFFFFFFFu) >= chunks) return done;
            } while (!next_.compare_exchange_weak(claim, claim + 1));
            run(context, static_cast<int>(claim & 0xFFFFFFFFu));
            ++done;
        }
    }

    // Starts workers until there are `wanted`; a thread that cannot be started is left out
    // (the caller runs what the missing workers would have).
    void Add_Workers(int wanted) {
        while (workers_ < wanted) {
            try {
                std::thread([this]() { Work(); }).detach();
            } catch (...) {
                return;
            }
            ++workers_;
        }
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        uint64_t seen = job_;
        for (;;) {
            wake_.wait(lock, [this, seen]() { return job_ != seen; });
            seen = job_;
            const Chunk_Function run = run_;
            const void* const context = context_;
            const int chunks = chunks_;
            lock.unlock();
            const int done = Run_Chunks(seen, run, context, chunks);
            lock.lock();
            if (done == 0) continue;
            finished_ += done;
            if (finished_ == chunks_) all_done_.notify_all();
        }
    }

    const pid_t owner_ = getpid();
    std::atomic<bool> busy_{false};  // a job runs
    std::mutex mutex_;     // guards everything below but next_
    std::condition_variable wake_, all_done_;
    uint64_t job_ = 0;
    Chunk_Function run_ = nullptr;
    const void* context_ = nullptr;
    int chunks_ = 0;
    int finished_ = 0;
    int workers_ = 0;  // changed only by the thread whose job runs
    std::atomic<uint64_t> next_{0};  // the job's number above, its next unclaimed chunk below
};

}  // namespace

bool Run_On_Workers(int chunks, Chunk_Function run, const void* context) {
    // Never destroyed: workers wait on it until the process ends.
    static Worker_Pool* const pool = new Worker_Pool;
    return pool->Run(chunks, run, context);
}
