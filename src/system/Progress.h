// How far the running command has come, and the request to stop it.  Whoever wants to watch
// or stop a command (the window, the headless progress line, a test) installs a Progress on the
// thread that runs it; the interpreter marks each command's start and end, the shared row-band
// runner and the file readers and writers count the work as it is done, and everything that
// runs long looks at the stop request between pieces of work.  Without a Progress installed
// nothing is counted and nothing can stop.
#ifndef PIXMILL_PROGRESS_H
#define PIXMILL_PROGRESS_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class Progress {
public:
    Progress() = default;
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // ---- For whoever watches, from any thread.

    // Asks the running command to stop at its next check; it then ends with nothing changed.
    // Safe in a signal handler.  Holds until the next command begins.
    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // How far the running (or last) command has come, 0 to 1; it never goes back while a
    // command runs.
    double Fraction() const { return static_cast<double>(reached_.load(std::memory_order_relaxed)) / c_whole; }
    bool Running() const { return running_.load(std::memory_order_acquire); }
    // How long the running command has run, in seconds (0 when none runs).
    double Seconds_Running() const;

    // Called with the new fraction after every step forward, on whichever thread made it,
    // while the command runs: tests record the steps, slow the work down or cancel at a chosen
    // point with it.  Set it while no command runs.
    void Set_Listener(std::function<void(double)> listener) { listener_ = std::move(listener); }

    // Whether a cancelled command must leave the image as it was: the interpreter then runs the
    // command on a borrowed image and drops it when the command is cancelled.  A caller that
    // ends the program on a cancel (the headless run) spares that.
    bool keep_image_on_cancel = true;

    // ---- For the interpreter: the outermost command's start and end.

    void Begin_Command();
    void End_Command();

    // ---- For the work.

    // The command's work comes in `passes` passes (1 unless said); each Begin_Pass starts the
    // next.  The passes share the bar equally.
    void Plan_Passes(int passes);
    // Starts the next pass, of `units` units (rows, bytes ...).
    void Begin_Pass(uint64_t units);
    // `units` more of the pass are done (any thread of the command).
    void Advance(uint64_t units);
    // While muted, passes and steps are not counted (a script's commands are counted by the
    // script's lines instead); Advance_Unmuted counts regardless.
    void Mute(bool muted) { muted_.fetch_add(muted ? 1 : -1); }
    void Begin_Pass_Unmuted(uint64_t units);
    void Advance_Unmuted(uint64_t units);

private:
    static constexpr uint32_t c_whole = 1u << 24;
    void Step_To(uint32_t fraction);

    std::atomic<bool> cancelled_{false};
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> reached_{0};  // the fraction in 2^-24ths
    std::atomic<int> muted_{0};
    std::atomic<uint64_t> done_{0};     // units done in the pass
    std::atomic<uint64_t> units_{0};    // units of the pass
    std::atomic<int> pass_{-1};
    std::atomic<int> passes_{1};
    std::atomic<int64_t> started_ns_{0};
    std::mutex listener_mutex_;  // one listener call at a time
    uint32_t told_ = 0;          // the last fraction the listener heard (under the mutex)
    std::function<void(double)> listener_;
};

// The Progress installed on this thread, or null.  The row-band runner hands its caller's to
// the threads that run the bands.
inline Progress*& Current_Progress() {
    static thread_local Progress* progress = nullptr;
    return progress;
}

// True when the command running on this thread has been asked to stop.
inline bool Cancel_Requested() {
    const Progress* progress = Current_Progress();
    return progress != nullptr && progress->Cancelled();
}

// Installs a Progress (or none) on this thread for the scope's lifetime; scopes nest.
class Progress_Scope {
public:
    explicit Progress_Scope(Progress* progress) : previous_(Current_Progress()) { Current_Progress() = progress; }
    ~Progress_Scope() { Current_Progress() = previous_; }
    Progress_Scope(const Progress_Scope&) = delete;
    Progress_Scope& operator=(const Progress_Scope&) = delete;

private:
    Progress* previous_;
};

// Plans the passes of the operation on this thread (see Progress::Plan_Passes).
inline void Plan_Passes(int passes) {
    if (Progress* progress = Current_Progress()) progress->Plan_Passes(passes);
}

// A pass of the work on this thread's command, counted by one thread or several: each thread
// counts its units in a Pass_Counter of its own, which hands them on in batches so that the
// shared count is touched rarely.
inline void Begin_Pass(uint64_t units) {
    if (Progress* progress = Current_Progress()) progress->Begin_Pass(units);
}

// For work on one thread that counts often anyway (a row of a file's codec): counts `units`
// done at once; false once the command is to stop.
inline bool Count_Done(uint64_t units) {
    Progress* progress = Current_Progress();
    if (progress == nullptr) return true;
    progress->Advance(units);
    return !progress->Cancelled();
}

class Pass_Counter {
public:
    // batch: how many units to gather before handing them on (and looking at the stop request).
    explicit Pass_Counter(uint64_t batch) : progress_(Current_Progress()), batch_(batch > 0 ? batch : 1) {}
    ~Pass_Counter() { Flush(); }
    Pass_Counter(const Pass_Counter&) = delete;
    Pass_Counter& operator=(const Pass_Counter&) = delete;

    // Counts `units` done; false once the command is to stop.
    bool Add(uint64_t units) {
        if (progress_ == nullptr) return true;
        pending_ += units;
        return pending_ < batch_ || Flush();
    }
    // Hands on what was gathered; false once the command is to stop.
    bool Flush() {
        if (progress_ == nullptr) return true;
        if (pending_ > 0) progress_->Advance(pending_);
        pending_ = 0;
        return !progress_->Cancelled();
    }

private:
    Progress* const progress_;
    const uint64_t batch_;
    uint64_t pending_ = 0;
};

#endif
