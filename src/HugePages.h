// Large pages for large image buffers.
#ifndef PIXMILL_HUGEPAGES_H
#define PIXMILL_HUGEPAGES_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

// Asks for large pages behind a big buffer: far fewer page faults when it is first written, and
// fewer translation misses for every later operation.  Only a hint; nothing depends on it.
inline void Prefer_Huge_Pages(unsigned char* buffer, size_t bytes) {
    const uintptr_t c_page = 4096;
    if (bytes < (size_t(4) << 20)) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + c_page - 1) & ~(c_page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(c_page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

#endif
