// Memory the process can really get before it asks for a large buffer.  Linux grants large
// allocations it cannot back (overcommit) and kills the process when the pages are touched, so
// every large allocation is checked against what is available first, and refused cleanly
// where it would not fit.
#ifndef PIXMILL_MEMORYBUDGET_H
#define PIXMILL_MEMORYBUDGET_H

#include <cstddef>
#include <cstdint>

// Bytes this process can still obtain: the least of the system's available memory, the room
// left under its memory cgroup's limit (v2 or v1, reclaimable file cache counted as room), the
// address space left under RLIMIT_AS and RLIMIT_DATA, and the ceiling set for tests.
// UINT64_MAX where none of them can be read.
uint64_t Obtainable_Memory();

// True when `bytes` more can be allocated and touched with a safety margin to spare.  Inside a
// Memory_Scope, what Budget_Malloc granted earlier in the scope counts as taken as well: the
// kernel counts a page only once it is written, so a buffer just granted is not yet in its
// figures.
bool Memory_Fits(uint64_t bytes);

// How many times memory was refused on this thread so far (Memory_Fits said no, or a budgeted
// allocation failed): a batch compares it before and after a picture to tell a failure for
// memory from any other.
uint64_t Memory_Refusals();

// malloc and calloc for buffers that can be large: null, with nothing allocated, when the
// memory is not there (Memory_Fits) or the allocation fails.  Free with std::free.  Requests
// below a megabyte are not checked (the margin covers them) but count towards the scope.
void* Budget_Malloc(size_t bytes);
void* Budget_Calloc(size_t count, size_t size);
// Budget_Malloc for an image buffer written whole soon after: a big one lies on large pages
// (Malloc_Huge).
unsigned char* Budget_Malloc_Pixels(size_t bytes);

// While one lives, the bytes that Budget_Malloc grants on its thread add up, so that each check
// sees what the operation already holds without having written it (and what the commands
// running on other threads hold).  The interpreter opens one per command; scopes nest, and the
// count returns to its old value when a scope ends.  A scope belongs to the thread that opened
// it: grants made on worker threads inside a chunk are checked but not added.
class Memory_Scope {
public:
    Memory_Scope();
    ~Memory_Scope();
    Memory_Scope(const Memory_Scope&) = delete;
    Memory_Scope& operator=(const Memory_Scope&) = delete;

private:
    uint64_t saved_granted_;
    bool saved_active_;
};

// An upper bound on Obtainable_Memory (UINT64_MAX: none, the default).  Tests and the fuzzers
// use it to stand for a machine with less memory; the program never sets it.
void Set_Memory_Ceiling(uint64_t bytes);

#endif
