// Safe writing of an output file: temporary file and rename for regular files, links followed,
// pipes and devices written in place.
#include "formats/SafeOutput.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "formats/StandardStreams.h"
#include "system/Progress.h"

namespace {

thread_local int t_systemError = 0;

// What went wrong at a failed system call: errno, saved before anything else can change it.
Output_Status Cannot(Output_Status status) {
    t_systemError = errno;
    return status;
}

std::string Directory_Of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string Base_Name_Of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that a write really goes to: symbolic links are followed to the file they name,
// which need not exist yet.  False, with errno saying why, for a loop of links or one that
// cannot be read.
bool Resolve_Links(const char* filename, std::string* target) {
    std::string path = filename;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *target = path;
            return true;
        }
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), &link[0], link.size());
        if (length < 0) return false;
        if (static_cast<size_t>(length) >= link.size()) {
            errno = 0;  // the link changed while it was read: no reason to give
            return false;
        }
        link.resize(static_cast<size_t>(length));
        path = (!link.empty() && link[0] == '/') ? link : Directory_Of(path) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

Output_Status Create_Temporary(const std::string& target, Output_File* file) {
    // Threads saving at once each take a name of their own.
    static std::atomic<unsigned> counter(0);
    // Short enough to stay within a file-name limit whatever the target's name.
    const std::string base = Base_Name_Of(target).substr(0, 64);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = Directory_Of(target) + "/." + base + ".tmp" +
                                 std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // 0666 less the umask: the bits a newly created target would get.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file->fd = fd;
            file->temporary = name;
            return OUTPUT_OK;
        }
        if (errno != EEXIST) return Cannot(OUTPUT_CANNOT_OPEN);
    }
    return Cannot(OUTPUT_CANNOT_OPEN);
}

}  // namespace

void Note_System_Error(int error) { t_systemError = error; }

int Last_System_Error() { return t_systemError; }

bool Write_All(int fd, const unsigned char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of nothing is a full disk.
            t_systemError = written == 0 ? ENOSPC : errno;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

Output_Status Open_Output(const char* filename, Output_File* file) {
    // Every failure below notes its own reason, or none.
    Note_System_Error(0);
    if (filename == nullptr || filename[0] == '\0') {
        Note_System_Error(ENOENT);  // as the system says of an empty path
        return OUTPUT_CANNOT_OPEN;
    }
    if (Names_Standard_Output(filename)) return Open_Standard_Output(file);
    struct stat info;
    const bool exists = ::stat(filename, &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        file->fd = ::open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return file->fd >= 0 ? OUTPUT_OK : Cannot(OUTPUT_CANNOT_OPEN);
    }
    if (!Resolve_Links(filename, &file->target)) return Cannot(OUTPUT_CANNOT_OPEN);
    if (exists) {
        // The name found must be the file's own (not so for a link into /proc to a deleted
        // file), and a regular file that could not be opened for writing is not replaced.
        struct stat found;
        if (::stat(file->target.c_str(), &found) != 0 || found.st_dev != info.st_dev || found.st_ino != info.st_ino)
            return OUTPUT_CANNOT_OPEN;
        if (::faccessat(AT_FDCWD, file->target.c_str(), W_OK, AT_EACCESS) != 0) return Cannot(OUTPUT_CANNOT_OPEN);
    }
    const Output_Status status = Create_Temporary(file->target, file);
    if (status != OUTPUT_OK || !exists) return status;
    file->replaces_file = true;
    // Keep the old file's owner where allowed, and its permission bits.
    if (::fchown(file->fd, info.st_uid, info.st_gid) != 0) {
        // Not permitted for another owner: the file becomes the writer's own.
    }
    ::fchmod(file->fd, info.st_mode & 07777);
    return OUTPUT_OK;
}

void Discard_Output(Output_File* file) {
    if (file->fd >= 0) ::close(file->fd);
    file->fd = -1;
    if (!file->temporary.empty()) ::unlink(file->temporary.c_str());
}

Output_Status Finish_Output(Output_File* file) {
    if (file->standard_output) return Finish_Standard_Output(file);
    // The last moment a cancel can still keep the old file.
    if (Cancel_Requested()) {
        Discard_Output(file);
        return OUTPUT_CANCELLED;
    }
    const int fd = file->fd;
    file->fd = -1;
    if (::close(fd) != 0) {
        const Output_Status status = Cannot(OUTPUT_CANNOT_WRITE);
        Discard_Output(file);
        return status;
    }
    if (!file->temporary.empty() && ::rename(file->temporary.c_str(), file->target.c_str()) != 0) {
        const Output_Status status = Cannot(OUTPUT_CANNOT_WRITE);
        Discard_Output(file);
        return status;
    }
    return OUTPUT_OK;
}

const char* Output_Status_Text(Output_Status status) {
    return status == OUTPUT_CANNOT_OPEN ? "cannot open file" : "cannot write file";
}

bool Buffered_Output::Write(const void* bytes, size_t count) {
    const unsigned char* from = static_cast<const unsigned char*>(bytes);
    if (used_ + count > c_bufferBytes) {
        if (!Flush()) return false;
        if (count >= c_bufferBytes) {
            failed_ = !Write_All(fd_, from, count);
            return !failed_;
        }
    }
    if (failed_) return false;
    std::memcpy(buffer_ + used_, from, count);
    used_ += count;
    return true;
}

bool Buffered_Output::Flush() {
    if (!failed_ && used_ > 0) failed_ = !Write_All(fd_, buffer_, used_);
    used_ = 0;
    return !failed_;
}

bool Byte_Sink::Put(const void* bytes, size_t count) {
    if (memory == nullptr) return file->Write(bytes, count);
    const unsigned char* from = static_cast<const unsigned char*>(bytes);
    memory->insert(memory->end(), from, from + count);
    return true;
}

Output_Status Write_Encoded_File(const char* filename, const std::function<bool(Byte_Sink*)>& encode) {
    Output_File file;
    const Output_Status status = Open_Output(filename, &file);
    if (status != OUTPUT_OK) return status;
    std::unique_ptr<Buffered_Output> output(new (std::nothrow) Buffered_Output(file.fd));
    Byte_Sink sink;
    sink.file = output.get();
    const bool encoded = output && encode(&sink);
    if (!encoded || !output->Flush()) {
        Discard_Output(&file);
        if (Cancel_Requested()) return OUTPUT_CANCELLED;
        return output && output->Failed() ? OUTPUT_CANNOT_WRITE : OUTPUT_ENCODER_FAILED;
    }
    return Finish_Output(&file);
}
