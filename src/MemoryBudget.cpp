// Reads the kernel's accounting of available memory, the process's cgroup limit and its
// resource limits, and compares a planned allocation with the smallest of them.
#include "MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const uint64_t c_unknown = UINT64_MAX;

// The first number in a small file, or c_unknown ("max" in a cgroup file means no limit).
uint64_t Read_Number_File(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return c_unknown;
    unsigned long long value = 0;
    const bool read = std::fscanf(file, "%llu", &value) == 1;
    std::fclose(file);
    return read ? static_cast<uint64_t>(value) : c_unknown;
}

// MemAvailable from /proc/meminfo, in bytes.
uint64_t System_Available() {
    FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) return c_unknown;
    char line[256];
    uint64_t available = c_unknown;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            available = static_cast<uint64_t>(kib) * 1024;
            break;
        }
    }
    std::fclose(file);
    return available;
}

uint64_t Room_Under(uint64_t limit, uint64_t used) {
    if (limit == c_unknown) return c_unknown;
    if (used == c_unknown) return limit;
    return limit > used ? limit - used : 0;
}

// Room under the memory limit of the process's cgroup and of every cgroup above it (a limit
// set on a parent binds as well).  cgroup v2 lines read "0::/path"; v1 memory lines
// "N:memory:/path" (or "N:...,memory,...:/path").
uint64_t Cgroup_Room() {
    FILE* file = std::fopen("/proc/self/cgroup", "r");
    if (file == nullptr) return c_unknown;
    std::string v2_path, v1_path;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        std::string entry(line);
        while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
        const size_t first = entry.find(':');
        const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = entry.substr(first + 1, second - first - 1);
        const std::string path = entry.substr(second + 1);
        if (controllers.empty() && entry.compare(0, first, "0") == 0) v2_path = path;
        if (("," + controllers + ",").find(",memory,") != std::string::npos) v1_path = path;
    }
    std::fclose(file);

    uint64_t room = c_unknown;
    auto walk = [&room](const std::string& root, std::string path, const char* limit_file,
                        const char* usage_file) {
        for (;;) {
            const std::string dir = root + (path == "/" ? "" : path);
            const uint64_t limit = Read_Number_File(dir + "/" + limit_file);
            // v1 reports "no limit" as a huge number rounded to the page size.
            if (limit != c_unknown && limit < (uint64_t(1) << 62))
                room = std::min(room, Room_Under(limit, Read_Number_File(dir + "/" + usage_file)));
            if (path.empty() || path == "/") break;
            const size_t slash = path.rfind('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    };
    if (!v2_path.empty()) walk("/sys/fs/cgroup", v2_path, "memory.max", "memory.current");
    if (!v1_path.empty())
        walk("/sys/fs/cgroup/memory", v1_path, "memory.limit_in_bytes", "memory.usage_in_bytes");
    return room;
}

// Address space this process holds now (virtual size), and its data segment, in bytes.
void Process_Sizes(uint64_t& virtual_bytes, uint64_t& data_bytes) {
    virtual_bytes = c_unknown;
    data_bytes = c_unknown;
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return;
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    if (std::fscanf(file, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib,
                    &data) == 6) {
        const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        virtual_bytes = size * page;
        data_bytes = data * page;
    }
    std::fclose(file);
}

uint64_t Room_Under_Rlimit(int resource, uint64_t used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return c_unknown;
    return Room_Under(static_cast<uint64_t>(limit.rlim_cur), used);
}

}  // namespace

uint64_t Obtainable_Memory() {
    uint64_t virtual_bytes, data_bytes;
    Process_Sizes(virtual_bytes, data_bytes);
    uint64_t room = System_Available();
    room = std::min(room, Cgroup_Room());
    room = std::min(room, Room_Under_Rlimit(RLIMIT_AS, virtual_bytes));
    room = std::min(room, Room_Under_Rlimit(RLIMIT_DATA, data_bytes));
    return room;
}

bool Memory_Fits(uint64_t bytes) {
    const uint64_t room = Obtainable_Memory();
    if (room == c_unknown) return true;
    // Keep an eighth of what is left, and at least 64 MiB, for everything else the process
    // and the system need meanwhile.
    const uint64_t margin = std::max<uint64_t>(room / 8, uint64_t(64) << 20);
    return room > margin && bytes <= room - margin;
}
