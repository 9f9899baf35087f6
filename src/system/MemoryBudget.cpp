// Reads the kernel's accounting of available memory, the process's cgroup limits and its
// resource limits, and compares a planned allocation with the smallest of them.
#include "system/MemoryBudget.h"

#include "system/HugePages.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint64_t c_unknown = UINT64_MAX;
// Requests below this are allocated without reading the kernel's figures.
const size_t c_checkedBytes = size_t(1) << 20;

std::atomic<uint64_t> g_ceiling(c_unknown);
// Bytes granted by Budget_Malloc in the open scopes of every thread: a picture's buffer just
// granted on one thread is not yet in the kernel's figures when another thread asks.
std::atomic<uint64_t> g_granted(0);
// This thread's share of g_granted, whether it has a scope open, and how often it was refused
// memory (by the budget or by the allocator).
thread_local uint64_t t_granted = 0;
thread_local bool t_scopeActive = false;
thread_local uint64_t t_refusals = 0;

// The first number in a small file, or c_unknown ("max" in a cgroup file means no limit).
uint64_t Read_Number_File(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return c_unknown;
    unsigned long long value = 0;
    const bool read = std::fscanf(file, "%llu", &value) == 1;
    std::fclose(file);
    return read ? static_cast<uint64_t>(value) : c_unknown;
}

// The sum of the values of the named lines ("name value") of a key-value file such as
// /proc/meminfo or a cgroup's memory.stat, times `unit`; c_unknown when none is there.
uint64_t Sum_Of_Lines(const std::string& path, const std::vector<std::string>& names, uint64_t unit) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return c_unknown;
    char line[256];
    uint64_t sum = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        char name[128];
        unsigned long long value = 0;
        if (std::sscanf(line, "%127[^: ]%*[: ]%llu", name, &value) != 2) continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        sum += static_cast<uint64_t>(value) * unit;
        found = true;
    }
    std::fclose(file);
    return found ? sum : c_unknown;
}

uint64_t Room_Under(uint64_t limit, uint64_t used) {
    if (limit == c_unknown) return c_unknown;
    if (used == c_unknown) return limit;
    return limit > used ? limit - used : 0;
}

// A cgroup hierarchy that can limit memory: where it is mounted, which of its cgroups is the
// mount's top, and how it names its files.
struct Memory_Hierarchy {
    std::string mount_point;
    std::string mount_root;
    bool version2;
};

std::vector<Memory_Hierarchy> Memory_Hierarchies() {
    std::vector<Memory_Hierarchy> found;
    FILE* file = std::fopen("/proc/self/mountinfo", "r");
    if (file == nullptr) return found;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        char root[1024], mount_point[1024];
        if (std::sscanf(line, "%*s %*s %*s %1023s %1023s", root, mount_point) != 2) continue;
        const char* separator = std::strstr(line, " - ");
        if (separator == nullptr) continue;
        char type[64], super_options[1024] = "";
        if (std::sscanf(separator + 3, "%63s %*s %1023s", type, super_options) < 1) continue;
        const bool version2 = std::strcmp(type, "cgroup2") == 0;
        const std::string options = std::string(",") + super_options + ",";
        if (version2 || (std::strcmp(type, "cgroup") == 0 && options.find(",memory,") != std::string::npos))
            found.push_back({mount_point, root, version2});
    }
    std::fclose(file);
    return found;
}

// The process's cgroup in the v2 hierarchy ("0::/path") and in the v1 memory hierarchy
// ("N:memory:/path", or with other controllers beside memory).
void Own_Cgroups(std::string* v2_path, std::string* v1_path) {
    FILE* file = std::fopen("/proc/self/cgroup", "r");
    if (file == nullptr) return;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        std::string entry(line);
        while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
        const size_t first = entry.find(':');
        const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = entry.substr(first + 1, second - first - 1);
        const std::string path = entry.substr(second + 1);
        if (controllers.empty() && entry.compare(0, first, "0") == 0) *v2_path = path;
        if (("," + controllers + ",").find(",memory,") != std::string::npos) *v1_path = path;
    }
    std::fclose(file);
}

// Room under the limit of one cgroup directory: the limit less the usage, where the file cache
// that the kernel drops under pressure counts as room.  c_unknown without a limit.
uint64_t Room_In_Cgroup(const std::string& dir, bool version2) {
    const uint64_t limit = Read_Number_File(dir + (version2 ? "/memory.max" : "/memory.limit_in_bytes"));
    // v1 reports "no limit" as a huge number rounded to the page size.
    if (limit == c_unknown || limit >= (uint64_t(1) << 62)) return c_unknown;
    uint64_t used = Read_Number_File(dir + (version2 ? "/memory.current" : "/memory.usage_in_bytes"));
    const uint64_t cache = Sum_Of_Lines(dir + "/memory.stat",
                                        version2 ? std::vector<std::string>{"active_file", "inactive_file"}
                                                 : std::vector<std::string>{"total_active_file", "total_inactive_file"},
                                        1);
    if (used != c_unknown && cache != c_unknown) used -= std::min(used, cache);
    return Room_Under(limit, used);
}

// Room under the memory limit of the process's cgroup and of every cgroup above it that the
// mount shows (a limit set on a parent binds as well).
uint64_t Room_In_Hierarchy(const Memory_Hierarchy& hierarchy, const std::string& own_path) {
    const std::string& root = hierarchy.mount_root;
    std::string relative;  // the process's cgroup below the mount's top ("" for the top itself)
    if (root == "/")
        relative = own_path == "/" ? "" : own_path;
    else if (own_path.compare(0, root.size(), root) == 0 &&
             (own_path.size() == root.size() || own_path[root.size()] == '/'))
        relative = own_path.substr(root.size());
    uint64_t room = c_unknown;
    for (;;) {
        room = std::min(room, Room_In_Cgroup(hierarchy.mount_point + relative, hierarchy.version2));
        if (relative.empty()) break;
        const size_t slash = relative.rfind('/');
        relative.resize(slash == std::string::npos ? 0 : slash);
    }
    return room;
}

uint64_t Cgroup_Room() {
    std::string v2_path, v1_path;
    Own_Cgroups(&v2_path, &v1_path);
    uint64_t room = c_unknown;
    for (const Memory_Hierarchy& hierarchy : Memory_Hierarchies()) {
        const std::string& path = hierarchy.version2 ? v2_path : v1_path;
        if (!path.empty()) room = std::min(room, Room_In_Hierarchy(hierarchy, path));
    }
    return room;
}

// Memory the kernel can still hand out to this process: pages granted but not yet written are
// not in these figures.
uint64_t Kernel_Room() {
    const uint64_t available = Sum_Of_Lines("/proc/meminfo", {"MemAvailable"}, 1024);
    return std::min({available, Cgroup_Room(), g_ceiling.load()});
}

uint64_t Room_Under_Rlimit(int resource, uint64_t used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return c_unknown;
    return Room_Under(static_cast<uint64_t>(limit.rlim_cur), used);
}

// Address space left under the resource limits; every mapping counts there from the start.
uint64_t Address_Room() {
    uint64_t virtual_bytes = c_unknown, data_bytes = c_unknown;
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file != nullptr) {
        unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
        if (std::fscanf(file, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib,
                        &data) == 6) {
            const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
            virtual_bytes = size * page;
            data_bytes = data * page;
        }
        std::fclose(file);
    }
    return std::min(Room_Under_Rlimit(RLIMIT_AS, virtual_bytes), Room_Under_Rlimit(RLIMIT_DATA, data_bytes));
}

// Whether `bytes` fit into `room` with a margin for everything else the process and the
// system need meanwhile: an eighth of the room, at least 64 MiB.
bool Fits_With_Margin(uint64_t bytes, uint64_t room) {
    if (room == c_unknown) return true;
    const uint64_t margin = std::max<uint64_t>(room / 8, uint64_t(64) << 20);
    return room > margin && bytes <= room - margin;
}

uint64_t Saturating_Sum(uint64_t a, uint64_t b) { return a > c_unknown - b ? c_unknown : a + b; }

}  // namespace

uint64_t Obtainable_Memory() { return std::min(Kernel_Room(), Address_Room()); }

bool Memory_Fits(uint64_t bytes) {
    const bool fits = Fits_With_Margin(Saturating_Sum(bytes, g_granted.load()), Kernel_Room()) &&
                      Fits_With_Margin(bytes, Address_Room());
    if (!fits) ++t_refusals;
    return fits;
}

uint64_t Memory_Refusals() { return t_refusals; }

namespace {

// Checks `bytes` against the budget, takes them with allocate(bytes) and counts them in the
// open scope.
template <class Allocate>
auto Budgeted(size_t bytes, const Allocate& allocate) -> decltype(allocate(bytes)) {
    if (bytes >= c_checkedBytes && !Memory_Fits(bytes)) return nullptr;
    auto block = allocate(bytes);
    // Threads that checked at once may each have seen room for themselves alone.
    if (block == nullptr) ++t_refusals;
    if (block != nullptr && t_scopeActive) {
        t_granted += bytes;
        g_granted += bytes;
    }
    return block;
}

}  // namespace

void* Budget_Malloc(size_t bytes) {
    return Budgeted(bytes, [](size_t n) { return std::malloc(n > 0 ? n : 1); });
}

unsigned char* Budget_Malloc_Pixels(size_t bytes) { return Budgeted(bytes, Malloc_Huge); }

void* Budget_Calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return Budgeted(count * size, [](size_t n) { return std::calloc(n > 0 ? n : 1, 1); });
}

Memory_Scope::Memory_Scope() : saved_granted_(t_granted), saved_active_(t_scopeActive) { t_scopeActive = true; }

Memory_Scope::~Memory_Scope() {
    g_granted -= t_granted - saved_granted_;
    t_granted = saved_granted_;
    t_scopeActive = saved_active_;
}

void Set_Memory_Ceiling(uint64_t bytes) { g_ceiling = bytes; }
