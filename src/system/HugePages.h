// Large pages for large image buffers.
#ifndef PIXMILL_HUGEPAGES_H
#define PIXMILL_HUGEPAGES_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The large page size of x86-64 and the smallest buffer worth one.
const size_t c_hugePageBytes = size_t(2) << 20;
const size_t c_hugeBufferBytes = size_t(4) << 20;

// Asks for large pages behind a big buffer: far fewer page faults when it is first written, and
// fewer translation misses for every later operation.  Only a hint; nothing depends on it.
inline void Prefer_Huge_Pages(unsigned char* buffer, size_t bytes) {
    const uintptr_t c_page = 4096;
    if (bytes < c_hugeBufferBytes) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + c_page - 1) & ~(c_page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(c_page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A buffer of `bytes` (freed with free()) for data written whole soon after: a big one starts
// on a large page boundary and asks for large pages, so that no part of it is left to small
// pages (each of which costs a page fault of its own).  Null when memory runs out.
inline unsigned char* Malloc_Huge(size_t bytes) {
    if (bytes < c_hugeBufferBytes) return static_cast<unsigned char*>(std::malloc(bytes > 0 ? bytes : 1));
    void* block = nullptr;
    if (posix_memalign(&block, c_hugePageBytes, bytes) != 0) return nullptr;
    unsigned char* buffer = static_cast<unsigned char*>(block);
    Prefer_Huge_Pages(buffer, bytes);
    return buffer;
}

#endif
