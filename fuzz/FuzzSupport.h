// Shared by the fuzz targets: stopping loudly when a check fails, and a scratch file through
// which the file readers see the same bytes as the memory readers.
#ifndef PIXMILL_FUZZ_SUPPORT_H
#define PIXMILL_FUZZ_SUPPORT_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Ends the run with the target's name and what failed, so that libFuzzer keeps the input.
inline void Fuzz_Require(bool condition, const char* target, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

// A writer must write any picture its format can hold and refuse, never crash on, a longer side.
// Returns whether it wrote.
template <typename Encoder>
bool Fuzz_Encode(Encoder encode, int max_side, int width, int height, const unsigned char* pixels,
                 std::vector<unsigned char>* file, const char* target, const char* what) {
    const bool fits = width <= max_side && height <= max_side;
    Fuzz_Require(encode(width, height, pixels, file) == fits, target, what);
    return fits;
}

// A file of this process in memory-backed /dev/shm where there is one: rewriting a file on a
// disk file system can wait for the disk on every run.
inline std::string Fuzz_Scratch_Path(const char* target, const char* extension) {
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/" + target + "." +
           std::to_string(getpid()) + extension;
}

inline void Fuzz_Write_Scratch(const std::string& path, const unsigned char* data, size_t size, const char* target) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Fuzz_Require(file != nullptr, target, "cannot create the scratch file");
    Fuzz_Require(std::fwrite(data, 1, size, file) == size, target, "cannot write the scratch file");
    std::fclose(file);
}

#endif
