// Runs independent pieces of work on the machine's cores: a range is cut into contiguous
// chunks, one per thread, and the result never depends on how many threads ran.
#ifndef PIXMILL_PARALLEL_H
#define PIXMILL_PARALLEL_H

#include <cstddef>
#include <thread>

const int c_maxChunks = 8;

// How many chunks Parallel_For cuts count items into when a chunk should hold at least
// min_items of them (1 .. c_maxChunks).
inline int Chunk_Count(size_t count, size_t min_items) {
    static const size_t cores = std::thread::hardware_concurrency();  // asked once a run
    size_t chunks = cores;
    if (chunks > static_cast<size_t>(c_maxChunks)) chunks = c_maxChunks;
    const size_t most = count / (min_items > 0 ? min_items : 1);
    if (chunks > most) chunks = most;
    return chunks < 1 ? 1 : static_cast<int>(chunks);
}

// Where chunk `chunk` of `chunks` starts when count items are cut into contiguous chunks of
// nearly equal size (chunk == chunks gives count).  Lets a caller prepare per-chunk state.
inline size_t Chunk_Begin(size_t count, int chunks, int chunk) {
    return count / chunks * chunk + count % chunks * chunk / chunks;
}

// Calls work(chunk, begin, end) for `chunks` (1 .. c_maxChunks) contiguous chunks covering
// [0, count), the first on this thread and the others on threads of their own.  A thread that
// cannot be started has its chunk run here instead.
template <class Work>
void Parallel_For_Chunks(size_t count, int chunks, const Work& work) {
    auto bound = [&](int chunk) { return Chunk_Begin(count, chunks, chunk); };
    std::thread threads[c_maxChunks];
    bool started[c_maxChunks] = {};
    for (int chunk = 1; chunk < chunks; ++chunk) {
        const size_t begin = bound(chunk), end = bound(chunk + 1);
        try {
            threads[chunk] = std::thread([&work, chunk, begin, end]() { work(chunk, begin, end); });
            started[chunk] = true;
        } catch (...) {
            started[chunk] = false;
        }
    }
    work(0, bound(0), bound(1));
    for (int chunk = 1; chunk < chunks; ++chunk) {
        if (started[chunk])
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

// Runs work(first_row, end_row) over the rows of an image of the given size in contiguous
// bands, one per thread, for work in which every output row depends on nothing the other
// bands write: the result does not depend on the number of threads.
template <typename Work>
void For_Row_Bands(int width, int height, const Work& work) {
    Parallel_For(static_cast<size_t>(height > 0 ? height : 0), Min_Rows_Per_Chunk(width),
                 [&work](int, size_t first_row, size_t end_row) { work(first_row, end_row); });
}

#endif
