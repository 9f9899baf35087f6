// Helpers shared by the tests.
#include "support/TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

// Empty pixels stands for an all-zero picture of the given size; any other count that does not
// match width by height by 4 bytes aborts with the counts on stderr.
TargaImage* Make_Image(int width, int height, const Bytes& pixels) {
    Bytes zeros(TargaImage::Byte_Count(width, height), 0);
    const Bytes& source = pixels.empty() ? zeros : pixels;
    if (source.size() != TargaImage::Byte_Count(width, height)) {
        std::cerr << "Make_Image: " << source.size() << " bytes for " << width << "x" << height << "\n";
        std::abort();
    }
    // The constructor takes a non-const pointer; `source` goes away when this returns.
    return new TargaImage(width, height, const_cast<unsigned char*>(source.data()));
}

TargaImage* Make_Uniform(int width, int height, unsigned char r, unsigned char g, unsigned char b,
                         unsigned char a) {
    Bytes pixels;
    // width * height copies of the RGBA quad; a zero size gives no bytes and ends up on the
    // all-zero path.
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b, a});
    return Make_Image(width, height, pixels);
}

Bytes Pixels_Of(const TargaImage& image) {
    // A picture without pixels yields no bytes, not a crash.
    if (image.pixels == nullptr) return Bytes();
    return Bytes(image.pixels, image.pixels + TargaImage::Byte_Count(image.width, image.height));
}

// Only std::cout is redirected; text written through C stdio is not captured, and the fflush
// pushes out what stdio already held before the action runs.
std::string Capture_Stdout(const std::function<void()>& action) {
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    std::fflush(stdout);
    action();
    std::cout.rdbuf(old);
    return captured.str();
}

std::string Make_Temp_Dir() {
    // mkdtemp replaces the six Xs in place and creates the directory readable only by its owner;
    // the name is copied out of the local buffer on return.
    char pattern[] = "/tmp/pixmill-test-XXXXXX";
    char* dir = mkdtemp(pattern);
    if (dir == nullptr) std::abort();
    return dir;
}

void Remove_Tree(const std::string& path) {
    // Runs through the shell with the path in single quotes; a failure is only reported.
    const std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) std::cerr << "could not remove " << path << "\n";
}

TargaImage* Load_Saying(const std::string& path, std::string* output) {
    TargaImage* image = nullptr;
    *output = Capture_Stdout([&] { image = TargaImage::Load_Image(const_cast<char*>(path.c_str())); });
    return image;
}

bool Save_Saying(TargaImage* image, const std::string& path, std::string* output) {
    bool saved = false;
    *output = Capture_Stdout([&] { saved = image->Save_Image(const_cast<char*>(path.c_str())); });
    return saved;
}

// Both C stdio and std::cout are flushed before fork, so buffered text is written once by the
// parent instead of also sitting in the child's copy; the child leaves by _exit, skipping exit
// handlers.
int Run_In_Child(const std::function<int()>& work) {
    std::fflush(nullptr);
    std::cout.flush();
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) _exit(work());
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    // The child's exit status keeps only its low 8 bits (300 reads as 44); a failed fork or wait
    // and a child killed by a signal all give -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Enter_Own_Mounts() {
    // Private all the way down: nothing mounted here shows in the parent's mounts.
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

std::string Why_No_Own_Mounts() {
    // Probed in a child so the test process keeps its namespace; errno comes back as the exit
    // status, and "" means mounting works.
    const int status = Run_In_Child([] { return Enter_Own_Mounts() ? 0 : errno; });
    if (status == 0) return "";
    return "mounting needs root: " + std::string(status > 0 ? std::strerror(status) : "no child process");
}

bool Mount_Tmpfs(const std::string& path, const std::string& size) {
    // `size` is a tmpfs size option value, e.g. "64k" gives "size=64k".
    return mount("none", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

bool Remount_Read_Only(const std::string& path) {
    return mount("none", path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool Fill_File_System(const std::string& path, int pages_left) {
    // Writes whole pages until write fails; it only counts as full if the failure is ENOSPC.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string page(4096, 'x');
    off_t size = 0;
    ssize_t written;
    while ((written = write(fd, page.data(), page.size())) > 0) size += written;
    const bool full = written < 0 && errno == ENOSPC;
    const off_t pages = size / 4096;  // a last partial write leaves part of a page
    // Truncating to pages minus pages_left frees that many pages: 100 pages written and pages_left
    // 3 leaves 97 pages, so 3 pages (plus any partial tail) are free again.
    const bool ok = full && pages >= pages_left && ftruncate(fd, (pages - pages_left) * 4096) == 0;
    return close(fd) == 0 && ok;
}

const char* Why_No_Memory_Limits() {
#ifdef PIXMILL_ADDRESS_SPACE_RESERVED
    return "limits on the memory a process may map do not work under the address or thread sanitizer";
#else
    // Probed once per process and cached; nullptr means the limits work.
    static const bool dropped = Run_In_Child([] {
        for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
            struct rlimit limit;
            if (getrlimit(resource, &limit) != 0) return 1;
            // Below what is set now, and far above what this process holds.
            const rlim_t wanted = limit.rlim_cur == RLIM_INFINITY ? rlim_t(1) << 44 : limit.rlim_cur / 2;
            limit.rlim_cur = wanted;
            if (setrlimit(resource, &limit) != 0 || getrlimit(resource, &limit) != 0) return 1;
            if (limit.rlim_cur != wanted) return 1;
        }
        return 0;
    }) != 0;
    return dropped ? "limits on the memory a process may map are dropped here (as a user-mode emulator drops them, "
                     "since they would bind its own memory too)"
                   : nullptr;
#endif
}

void Write_File(const std::string& path, const std::string& contents) {
    // Errors opening or writing are not reported.
    std::ofstream file(path, std::ios::binary);
    file << contents;
}

std::string Read_File(const std::string& path) {
    // A file that cannot be opened reads as "".
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void Exec_Program(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> words;
#ifdef PIXMILL_TEST_EMULATOR_SCRIPT
    // The script holds the emulator's command line, which the host's shell runs.
    words = {"/bin/sh", PIXMILL_TEST_EMULATOR_SCRIPT};
#endif
    words.push_back(path);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    // execv only returns on failure, and 127 is the shell's status for a program that cannot run.
    execv(argv[0], argv.data());
    _exit(127);
}

std::string Own_Program() {
    // Under an emulator the link names the emulated program, not the emulator.
    char path[4096];
    // readlink writes no terminating NUL, so the length it returns bounds the string; a failed
    // read falls back to the link itself.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "/proc/self/exe";
    return std::string(path, static_cast<size_t>(length));
}

// Without a built binary, the child exits 127 just as a failed exec would.
void Exec_Pixmill(const std::vector<std::string>& args) {
#ifdef PIXMILL_BINARY
    Exec_Program(PIXMILL_BINARY, args);
#else
    (void)args;
    _exit(127);
#endif
}

RunResult Run_Pixmill(const std::vector<std::string>& args, const std::string& directory,
                      const std::function<bool()>& in_child) {
    const std::string out_path = Make_Temp_Dir();
    const std::string stdout_file = out_path + "/stdout", stderr_file = out_path + "/stderr";
    pid_t child = fork();
    if (child == 0) {
        // In the child, 127 marks a failed chdir or redirection, 126 a hook that returned false;
        // removing DISPLAY keeps the program away from any X server.
        if (chdir(directory.c_str()) != 0) _exit(127);
        std::FILE* out = std::freopen(stdout_file.c_str(), "w", stdout);
        std::FILE* err = std::freopen(stderr_file.c_str(), "w", stderr);
        if (out == nullptr || err == nullptr) _exit(127);
        unsetenv("DISPLAY");
        if (in_child && !in_child()) _exit(126);
        Exec_Pixmill(args);
    }
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result;
    // A child ended by a signal reports -1; the output files are read before the temporary
    // directory is removed.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = Read_File(stdout_file);
    result.err = Read_File(stderr_file);
    Remove_Tree(out_path);
    return result;
}

namespace {

// The process's cgroup directory in the v2 hierarchy when it has the memory controller, else
// in the v1 memory hierarchy, at their usual mount points; "" when neither is there.
std::string Own_Memory_Cgroup(bool* version2) {
    // Lines of /proc/self/cgroup are id:controllers:path; "0::" starts the unified v2 entry, and a
    // v1 line such as "4:cpu,memory:/a" gives "/a".
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line, v2_path, v1_path;
    while (std::getline(cgroups, line)) {
        if (line.compare(0, 3, "0::") == 0) v2_path = line.substr(3);
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        // Wrapping the controller list in commas matches "memory" as a whole name, not as part of
        // a longer one.
        if (("," + line.substr(first + 1, second - first - 1) + ",").find(",memory,") != std::string::npos)
            v1_path = line.substr(second + 1);
    }
    const std::string v2_root = "/sys/fs/cgroup";
    // The v2 path is used only when the root lists the memory controller; the root path "/" adds
    // nothing, avoiding a double slash.
    if (!v2_path.empty() && Read_File(v2_root + "/cgroup.controllers").find("memory") != std::string::npos) {
        *version2 = true;
        return v2_root + (v2_path == "/" ? "" : v2_path);
    }
    *version2 = false;
    const std::string v1_root = "/sys/fs/cgroup/memory";
    if (v1_path.empty() || access((v1_root + "/memory.limit_in_bytes").c_str(), F_OK) != 0) return "";
    return v1_root + (v1_path == "/" ? "" : v1_path);
}

bool Write_Control(const std::string& path, const std::string& value) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    // fclose is checked too, since a refused write to a control file can first show when the
    // buffer is flushed.
    const bool written = std::fputs(value.c_str(), file) >= 0;
    return std::fclose(file) == 0 && written;
}

}  // namespace

// On any failure why_not_ holds the reason and directory_ stays empty, so Enter returns false; the
// pid in the name keeps concurrent test processes apart.
Memory_Cgroup::Memory_Cgroup(uint64_t limit) {
    bool version2 = false;
    const std::string parent = Own_Memory_Cgroup(&version2);
    if (parent.empty()) {
        why_not_ = "no memory cgroup hierarchy mounted";
        return;
    }
    const std::string directory = parent + "/pixmill-test-" + std::to_string(getpid());
    if (mkdir(directory.c_str(), 0755) != 0) {
        why_not_ = "cannot create " + directory + ": " + std::strerror(errno);
        return;
    }
    directory_ = directory;
    const std::string limit_file = version2 ? "/memory.max" : "/memory.limit_in_bytes";
    if (!Write_Control(directory + limit_file, std::to_string(limit))) {
        why_not_ = "cannot set " + directory + limit_file;
        // The new directory is removed again when its limit cannot be set.
        rmdir(directory.c_str());
        directory_.clear();
    }
}

Memory_Cgroup::~Memory_Cgroup() {
    // rmdir fails while a process is still in the cgroup; that failure is ignored.
    if (!directory_.empty()) rmdir(directory_.c_str());
}

bool Memory_Cgroup::Enter() const {
    // Writing the caller's pid to cgroup.procs moves the calling process, under the limit, into
    // the cgroup.
    return !directory_.empty() && Write_Control(directory_ + "/cgroup.procs", std::to_string(getpid()));
}

// Bare names, sorted, including hidden ones other than . and ..; a directory that cannot be opened
// gives none.
std::vector<std::string> All_Names_In(const std::string& dir) {
    std::vector<std::string> names;
    DIR* handle = opendir(dir.c_str());
    if (handle == nullptr) return names;
    while (dirent* entry = readdir(handle)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(handle);
    std::sort(names.begin(), names.end());
    return names;
}

// Full paths, sorted; every name starting with a dot is skipped, hidden files included.
std::vector<std::string> Files_In(const std::string& dir) {
    std::vector<std::string> paths;
    DIR* handle = opendir(dir.c_str());
    if (handle == nullptr) return paths;
    while (dirent* entry = readdir(handle))
        if (entry->d_name[0] != '.') paths.push_back(dir + "/" + entry->d_name);
    closedir(handle);
    std::sort(paths.begin(), paths.end());
    return paths;
}
