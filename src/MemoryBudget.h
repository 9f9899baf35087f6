// Memory the process can really get before it asks for a large buffer.  Linux grants large
// allocations it cannot back (overcommit) and kills the process when the pages are touched, so
// every large allocation is checked against what is available first, and refused cleanly
// where it would not fit.
#ifndef PIXMILL_MEMORYBUDGET_H
#define PIXMILL_MEMORYBUDGET_H

#include <cstdint>

// Bytes this process can still obtain: the least of the system's available memory, the room
// left under its memory cgroup's limit (v2 or v1), and the address space left under
// RLIMIT_AS and RLIMIT_DATA.  UINT64_MAX where none of them can be read.
uint64_t Obtainable_Memory();

// True when `bytes` more can be allocated and touched with a safety margin to spare.
bool Memory_Fits(uint64_t bytes);

#endif
