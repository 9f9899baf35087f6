// Colour reductions that cannot get their working memory fail with a message and leave the
// image as it was.  A file of its own: the process must not have run threads before, since
// the allocator would then fall back on their reserved arenas when the cap bites.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/TestSupport.h"

namespace {

typedef bool (TargaImage::*Operation)();

// In a child process whose address space is then capped just above what it holds, runs the
// operation on a wide image; the exit status says whether it succeeded (1) and whether the
// pixels are as they were (2).  Its standard output goes to message_file.
int Run_Without_Memory(Operation operation, const std::string& message_file) {
    return Run_In_Child([&]() -> int {
        const int width = 1 << 20, height = 2;  // working rows and tables of several MiB
        if (std::freopen(message_file.c_str(), "w", stdout) == nullptr) return 100;
        // Large blocks from fresh mappings, and no free heap kept, so that the cap bites.
        mallopt(M_MMAP_THRESHOLD, 64 * 1024);
        mallopt(M_TRIM_THRESHOLD, 0);
        Bytes pixels(TargaImage::Byte_Count(width, height));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 % 251);
        TargaImage* image = Make_Image(width, height, pixels);
        malloc_trim(0);
        long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return 101;
        std::fclose(statm);
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (1 << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 102;
        const bool succeeded = ((*image).*operation)();
        const bool unchanged = std::memcmp(image->pixels, pixels.data(), pixels.size()) == 0;
        std::fflush(stdout);
        return (succeeded ? 1 : 0) | (unchanged ? 2 : 0);
    });
}

TEST(ColourCommands, WithoutWorkingMemoryTheyFailAndLeaveTheImage) {
    if (const char* why = Why_No_Memory_Limits()) GTEST_SKIP() << why;
    const struct {
        const char* name;
        Operation operation;
    } cases[] = {{"quant-pop", &TargaImage::Quant_Populosity}, {"quant-med", &TargaImage::Quant_Median},
                 {"dither-fs", &TargaImage::Dither_FS}, {"dither-bright", &TargaImage::Dither_Bright}};
    const std::string dir = Make_Temp_Dir();
    for (const auto& c : cases) {
        EXPECT_EQ(2, Run_Without_Memory(c.operation, dir + "/out.txt")) << c.name;
        EXPECT_EQ("Not enough memory for this operation.\n", Read_File(dir + "/out.txt")) << c.name;
    }
    Remove_Tree(dir);
}

}  // namespace
