// Runs independent pieces of work on the machine's cores: a range is cut into contiguous
// chunks, one per worker, and the result never depends on how many workers ran.
#ifndef PIXMILL_PARALLEL_H
#define PIXMILL_PARALLEL_H

#include <climits>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>

#include "system/Progress.h"

// A worker count that replaces the machine's core count when above 0; 0 means the machine's.
// Tests set it to check that every split into bands gives the single-band result on any
// machine; a forced count also ignores the least work a chunk should hold.
inline int& Forced_Worker_Count() {
    static int forced = 0;
    return forced;
}

// Most chunks a job started on this thread is cut into; 0 means no cap.  A batch running
// several pictures at once gives each picture's thread its share of the cores, so that the
// pictures do not crowd each other's chunks; results do not depend on it.
inline int& Thread_Chunk_Cap() {
    static thread_local int cap = 0;
    return cap;
}

// The machine's cores, asked once a run (at least 1).
inline size_t Machine_Cores() {
    static const size_t cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// How many chunks Parallel_For cuts count items into when a chunk should hold at least
// min_items of them: one per core, fewer when the items run out (at least 1).
inline int Chunk_Count(size_t count, size_t min_items) {
    const int forced = Forced_Worker_Count();
    size_t chunks = forced > 0 ? static_cast<size_t>(forced) : Machine_Cores();
    const size_t most = forced > 0 ? count : count / (min_items > 0 ? min_items : 1);
    if (chunks > most) chunks = most;
    const int cap = Thread_Chunk_Cap();
    if (cap > 0 && chunks > static_cast<size_t>(cap)) chunks = static_cast<size_t>(cap);
    if (chunks > static_cast<size_t>(INT_MAX)) chunks = INT_MAX;
    return chunks < 1 ? 1 : static_cast<int>(chunks);
}

// Where chunk `chunk` of `chunks` starts when count items are cut into contiguous chunks of
// nearly equal size (chunk == chunks gives count).  Lets a caller prepare per-chunk state.
inline size_t Chunk_Begin(size_t count, int chunks, int chunk) {
    return count / chunks * chunk + count % chunks * chunk / chunks;
}

// A job for the waiting workers: run(context, chunk) for every chunk 0 .. chunks - 1.  Returns
// false, with nothing run, when the workers are busy with another job (one started from inside
// a chunk, or by another thread).
typedef void (*Chunk_Function)(const void* context, int chunk);
bool Run_On_Workers(int chunks, Chunk_Function run, const void* context);

// Calls work(chunk, begin, end) for `chunks` contiguous chunks covering [0, count), on this
// thread and the waiting workers.  When they are busy, the first chunk runs on this thread and
// the others on threads of their own; a chunk whose thread cannot be started runs here instead.
// Every chunk runs with this thread's Progress installed, so the work can count and stop.
template <class Work>
void Parallel_For_Chunks(size_t count, int chunks, const Work& work) {
    auto bound = [&](int chunk) { return Chunk_Begin(count, chunks, chunk); };
    if (chunks <= 1) {
        work(0, 0, count);
        return;
    }
    struct Job {
        size_t count;
        int chunks;
        const Work* work;
        Progress* progress;
    } const job{count, chunks, &work, Current_Progress()};
    const Chunk_Function run = [](const void* context, int chunk) {
        const Job& job = *static_cast<const Job*>(context);
        const Progress_Scope progress(job.progress);
        (*job.work)(chunk, Chunk_Begin(job.count, job.chunks, chunk), Chunk_Begin(job.count, job.chunks, chunk + 1));
    };
    if (Run_On_Workers(chunks, run, &job)) return;
    std::unique_ptr<std::thread[]> threads(new (std::nothrow) std::thread[chunks]);
    if (threads != nullptr) {
        for (int chunk = 1; chunk < chunks; ++chunk) {
            const size_t begin = bound(chunk), end = bound(chunk + 1);
            try {
                threads[chunk] = std::thread([&work, &job, chunk, begin, end]() {
                    const Progress_Scope progress(job.progress);
                    work(chunk, begin, end);
                });
            } catch (...) {
                // left unstarted: run below
            }
        }
    }
    work(0, bound(0), bound(1));
    for (int chunk = 1; chunk < chunks; ++chunk) {
        if (threads != nullptr && threads[chunk].joinable())
            threads[chunk].join();
        else
            work(chunk, bound(chunk), bound(chunk + 1));
    }
}

// Parallel_For_Chunks with Chunk_Count(count, min_items) chunks.
template <class Work>
void Parallel_For(size_t count, size_t min_items, const Work& work) {
    Parallel_For_Chunks(count, Chunk_Count(count, min_items), work);
}

// Rows per chunk so that a thread gets at least 2^16 pixels: below that it costs more than
// it saves.
inline size_t Min_Rows_Per_Chunk(int width) {
    const size_t min_pixels = size_t(1) << 16;
    return width > 0 ? (min_pixels + width - 1) / static_cast<size_t>(width) : 1;
}

// Rows a thread does between two looks at the command's progress: at least 2^19 pixels, so
// that counting and the smaller bands cost nothing measurable, and few enough that a stop
// request is seen within a tenth of a second even by the slowest operation (rotate).
inline size_t Rows_Per_Progress_Step(int width) { return 8 * Min_Rows_Per_Chunk(width); }

// Calls work(first, end) over the rows [first_row, end_row) on this thread: in one call
// without a Progress; under one, in consecutive steps of `step` rows, each counted once done,
// and none once the command is to stop.
template <typename Work>
void For_Row_Steps(size_t first_row, size_t end_row, size_t step, const Work& work) {
    Progress* const progress = Current_Progress();
    if (progress == nullptr) {
        if (first_row < end_row) work(first_row, end_row);
        return;
    }
    for (size_t row = first_row; row < end_row && !progress->Cancelled(); row += step) {
        const size_t stop = end_row - row > step ? row + step : end_row;
        work(row, stop);
        progress->Advance(stop - row);
    }
}

// Runs work(first_row, end_row) over the rows of an image of the given size in contiguous
// bands, one per thread, for work in which every output row depends on nothing the other
// bands write: the result does not depend on the number of threads.  Under a Progress the
// rows are one pass: each band is done in steps, counted as they finish, and the steps left
// are skipped once the command is to stop (the caller then drops what was written).
template <typename Work>
void For_Row_Bands(int width, int height, const Work& work) {
    const size_t rows = static_cast<size_t>(height > 0 ? height : 0);
    Begin_Pass(rows);
    const size_t step = Rows_Per_Progress_Step(width);
    Parallel_For(rows, Min_Rows_Per_Chunk(width), [&work, step](int, size_t first_row, size_t end_row) {
        For_Row_Steps(first_row, end_row, step, work);
    });
}

#endif
