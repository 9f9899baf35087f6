// The memory budget: what the process can obtain under address-space limits, a memory cgroup
// and a ceiling, the margin it keeps, and grants adding up within a scope.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "system/MemoryBudget.h"
#include "support/TestSupport.h"

namespace {

const uint64_t MiB = uint64_t(1) << 20;

// Pages of the process's address space (0) or data segment (5) in /proc/self/statm, in bytes.
uint64_t Statm_Bytes(int field) {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    unsigned long long values[6] = {};
    const bool read = file != nullptr && std::fscanf(file, "%llu %llu %llu %llu %llu %llu", &values[0], &values[1],
                                                     &values[2], &values[3], &values[4], &values[5]) == 6;
    if (file != nullptr) std::fclose(file);
    return read ? values[field] * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Under a limit that leaves `room` bytes, what the budget reports and grants: a bit for each
// expectation that fails.
int Check_Under_Limit(uint64_t room) {
    int failures = 0;
    const uint64_t obtainable = Obtainable_Memory();
    if (obtainable > room || obtainable < room - 64 * MiB) failures |= 1;
    if (Memory_Fits(room - 32 * MiB)) failures |= 2;      // inside the margin
    if (!Memory_Fits(room / 2)) failures |= 4;
    void* refused = Budget_Malloc(static_cast<size_t>(room + 64 * MiB));
    if (refused != nullptr) failures |= 8;
    void* granted = Budget_Malloc(static_cast<size_t>(room / 2));
    if (granted == nullptr) failures |= 16;
    std::free(refused);
    std::free(granted);
    return failures;
}

}  // namespace

TEST(MemoryBudget, ReadsTheRoomLeftUnderAddressSpaceLimits) {
    if (const char* why = Why_No_Memory_Limits()) GTEST_SKIP() << why;
    const struct {
        const char* name;
        int resource;
        int statm_field;
    } cases[] = {{"RLIMIT_AS", RLIMIT_AS, 0}, {"RLIMIT_DATA", RLIMIT_DATA, 5}};
    const uint64_t room = 512 * MiB;
    for (const auto& c : cases) {
        const int status = Run_In_Child([&] {
            struct rlimit limit;
            getrlimit(c.resource, &limit);
            limit.rlim_cur = static_cast<rlim_t>(Statm_Bytes(c.statm_field) + room);
            if (setrlimit(c.resource, &limit) != 0) return 100;
            // What the process held when the limit was set is what statm now reports, give or
            // take the pages that reading it took.
            return Check_Under_Limit(room);
        });
        EXPECT_EQ(status, 0) << c.name;
    }
}

TEST(MemoryBudget, ACeilingStandsForASmallerMachineAndTheMarginIsKept) {
    if (Obtainable_Memory() < 512 * MiB) GTEST_SKIP() << "less than 512 MiB to spare";
    const Memory_Ceiling ceiling(256 * MiB);
    EXPECT_LE(Obtainable_Memory(), 256 * MiB);
    EXPECT_TRUE(Memory_Fits(190 * MiB));
    EXPECT_FALSE(Memory_Fits(193 * MiB));  // at least 64 MiB stay free
    EXPECT_FALSE(Memory_Fits(UINT64_MAX));
}

// A granted buffer that is not yet written is not in the kernel's figures: within a scope it
// counts all the same, and the count ends with the scope.
TEST(MemoryBudget, GrantsAddUpWithinAScope) {
    if (Obtainable_Memory() < 512 * MiB) GTEST_SKIP() << "less than 512 MiB to spare";
    const Memory_Ceiling ceiling(256 * MiB);  // 192 MiB usable
    const size_t part = static_cast<size_t>(120 * MiB);
    {
        void* first = Budget_Malloc(part);
        void* second = Budget_Malloc(part);
        EXPECT_NE(first, nullptr);
        EXPECT_NE(second, nullptr) << "outside a scope every request stands alone";
        std::free(first);
        std::free(second);
    }
    {
        Memory_Scope command;
        void* first = Budget_Calloc(part, 1);
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(Budget_Malloc(part), nullptr);
        {
            Memory_Scope nested;
            EXPECT_EQ(Budget_Malloc(part), nullptr) << "a nested scope sees the outer grants";
            void* small = Budget_Malloc(1);
            EXPECT_NE(small, nullptr);  // small requests are never refused
            std::free(small);
        }
        EXPECT_TRUE(Memory_Fits(60 * MiB));
        EXPECT_FALSE(Memory_Fits(80 * MiB));
        std::free(first);
    }
    void* after = Budget_Malloc(part);
    EXPECT_NE(after, nullptr) << "the count ends with the scope";
    std::free(after);
}

TEST(MemoryBudget, ReadsTheRoomLeftInAMemoryCgroup) {
    const uint64_t limit = 512 * MiB;
    Memory_Cgroup cgroup(limit);
    if (!cgroup.Made()) GTEST_SKIP() << cgroup.Why_Not();
    const std::string dir = Make_Temp_Dir();
    const int status = Run_In_Child([&] {
        if (!cgroup.Enter()) return 100;
        int failures = Check_Under_Limit(limit) & ~1;
        if (Obtainable_Memory() > limit) failures |= 1;
        // File cache that the kernel can drop counts as room: after 128 MiB written (and
        // charged to the cgroup), nearly all of the limit is still there.
        const int fd = open((dir + "/cache").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> block(MiB, 'x');
        for (int i = 0; i < 128; ++i)
            if (fd < 0 || write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) return 101;
        fdatasync(fd);
        close(fd);
        if (Obtainable_Memory() < limit - 64 * MiB) failures |= 32;
        return failures;
    });
    Remove_Tree(dir);
    EXPECT_EQ(status, 0);
}
