// Helpers shared by the tests: small images built in memory, captured standard output, and
// running the built program on a script.
#ifndef PIXMILL_TEST_SUPPORT_H
#define PIXMILL_TEST_SUPPORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "system/MemoryBudget.h"
#include "system/Parallel.h"
#include "image/TargaImage.h"

typedef std::vector<unsigned char> Bytes;

// Defined where the address or thread sanitizer reserves its shadow memory, which defeats a
// limit on the address space (RLIMIT_AS): tests that set one skip there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PIXMILL_ADDRESS_SPACE_RESERVED 1  // the sanitizer's shadow memory defeats an address-space limit
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PIXMILL_ADDRESS_SPACE_RESERVED 1
#endif
#endif
// Defined under the thread sanitizer, which cannot follow a child forked from a process with
// threads that then starts threads of its own: tests that need one skip there.
#if defined(__SANITIZE_THREAD__)
#define PIXMILL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PIXMILL_THREAD_SANITIZER 1
#endif
#endif

// Defined in a cross build: ctest runs each of its tests through the emulator
// (CMAKE_CROSSCOMPILING_EMULATOR) and Exec_Program starts each of its programs through it
// (tests/CMakeLists.txt), so its programs never run any other way.
#ifdef PIXMILL_TEST_EMULATOR_SCRIPT
#define PIXMILL_UNDER_EMULATOR 1
#endif

// Why limits on the memory a process may map (RLIMIT_AS, RLIMIT_DATA) do not hold here, or null
// where they do; tests of what happens under such a limit skip with this reason.  The address
// and thread sanitizers reserve shadow memory that defeats them.  A user-mode emulator, which
// runs the tests of a cross build, takes such a limit and drops it, since it would bind the
// emulator's own mappings as well: the limit then does not show when read back, which a child
// process tries once a test program.
const char* Why_No_Memory_Limits();

// A new image of the given size whose bytes are the given pixels (4 bytes each), or, when
// they are empty, all zero.
TargaImage* Make_Image(int width, int height, const Bytes& pixels = Bytes());
// A new image of the given size with every pixel equal to (r, g, b, a).
TargaImage* Make_Uniform(int width, int height, unsigned char r, unsigned char g, unsigned char b,
                         unsigned char a);
// The image's bytes.
Bytes Pixels_Of(const TargaImage& image);

// Runs the action and returns what it wrote to standard output.
std::string Capture_Stdout(const std::function<void()>& action);
// The image loaded from `path` by the dispatcher (null when it fails) and what it said.
TargaImage* Load_Saying(const std::string& path, std::string* output);
// Whether the image was saved to `path` by the dispatcher, and what it said.
bool Save_Saying(TargaImage* image, const std::string& path, std::string* output);

// A fresh empty directory for one test, removed by the caller with Remove_Tree if wanted.
std::string Make_Temp_Dir();
void Remove_Tree(const std::string& path);
// A fresh empty directory removed with everything in it when the object goes.
struct Temp_Dir {
    std::string path = Make_Temp_Dir();
    Temp_Dir() = default;
    ~Temp_Dir() { Remove_Tree(path); }
    Temp_Dir(const Temp_Dir&) = delete;
    Temp_Dir& operator=(const Temp_Dir&) = delete;
};
void Write_File(const std::string& path, const std::string& contents);
// The paths of the files in a directory (not those starting with a dot), sorted; empty when
// the directory cannot be read.
std::vector<std::string> Files_In(const std::string& dir);
// Every name in a directory, the hidden ones (temporary files) too, sorted.
std::vector<std::string> All_Names_In(const std::string& dir);
std::string Read_File(const std::string& path);

// Runs `work` in a forked child process that ends with _exit(work()) (standard output and error
// are flushed first, so that nothing buffered is written twice): the child's exit status, or
// -1 when it did not exit normally (a signal, or no fork to be had).  For what would change the
// test process for good: a resource limit, an ignored signal, an allocator setting.
int Run_In_Child(const std::function<int()>& work);

// For a cause of failure only a privileged process can make (a full or read-only disk): ""
// when a child process can have mounts of its own, else why it cannot (the test then skips).
std::string Why_No_Own_Mounts();
// In a child process (Run_In_Child): mounts of its own, seen by it and the programs it starts
// only, so that it may mount what it likes and leaves nothing behind.  False when refused.
bool Enter_Own_Mounts();
// Mounts a tmpfs of the given size ("64k") over the folder `path`; false when it cannot.
bool Mount_Tmpfs(const std::string& path, const std::string& size);
// Makes the file system mounted at `path` read-only; false when it cannot.
bool Remount_Read_Only(const std::string& path);
// Fills the file system that holds `path` with a new file of that name until no space is left,
// then frees `pages_left` pages of it (4096 bytes each); false when it cannot.
bool Fill_File_System(const std::string& path, int pages_left);

struct RunResult {
    int status;        // exit status, or -1 when the program did not exit normally
    std::string out;   // standard output
    std::string err;   // standard error
};
// In a child process: becomes the program at `path` with the given arguments, directly, or in a
// cross build through the emulator that runs the tests, since the kernel cannot run the
// target's programs (ends with status 127 when it cannot).
[[noreturn]] void Exec_Program(const std::string& path, const std::vector<std::string>& args);
// The path of this test program, to start it afresh with Exec_Program.
std::string Own_Program();
// In a child process: becomes the built pixmill binary with the given arguments (ends with
// status 127 when it cannot).
[[noreturn]] void Exec_Pixmill(const std::vector<std::string>& args);
// Runs the built pixmill binary with the given arguments in the given working directory;
// in_child, when given, runs in the child process just before the program starts (to set a
// resource limit, say) and must return true, or the child ends with status 126.
RunResult Run_Pixmill(const std::vector<std::string>& args, const std::string& directory = ".",
                      const std::function<bool()>& in_child = nullptr);

// While one lives, the memory budget takes the process for one with at most `bytes` to spare.
class Memory_Ceiling {
public:
    explicit Memory_Ceiling(uint64_t bytes) { Set_Memory_Ceiling(bytes); }
    ~Memory_Ceiling() { Set_Memory_Ceiling(UINT64_MAX); }
    Memory_Ceiling(const Memory_Ceiling&) = delete;
    Memory_Ceiling& operator=(const Memory_Ceiling&) = delete;
};

// Forces the worker count for one scope, so that splits into bands are exercised on any
// machine; the machine's count comes back at its end.
class Forced_Workers {
public:
    explicit Forced_Workers(int count) { Forced_Worker_Count() = count; }
    ~Forced_Workers() { Forced_Worker_Count() = 0; }
    Forced_Workers(const Forced_Workers&) = delete;
    Forced_Workers& operator=(const Forced_Workers&) = delete;
};

// A memory cgroup of its own below this process's cgroup (v2, or the v1 memory hierarchy),
// limited to the given bytes; removed again when the object goes.  Needs the right to create
// cgroups there (root): Made() says whether it worked, Why_Not() why not.
class Memory_Cgroup {
public:
    explicit Memory_Cgroup(uint64_t limit);
    ~Memory_Cgroup();
    Memory_Cgroup(const Memory_Cgroup&) = delete;
    Memory_Cgroup& operator=(const Memory_Cgroup&) = delete;

    bool Made() const { return !directory_.empty(); }
    const std::string& Why_Not() const { return why_not_; }
    // Moves the calling process into the cgroup (for a child, before it starts its work).
    bool Enter() const;

private:
    std::string directory_;
    std::string why_not_;
};

#endif
