#include "formats/CodecGlue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats/ImageFormats.h"
#include "system/MemoryBudget.h"
#include "system/Messages.h"
#include "system/Progress.h"
#include "system/StoppableCall.h"

// Libraries' texts can end in a line feed or hold one: the message stays one line.
std::string One_Line(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

namespace {
thread_local std::string t_failure;
}  // namespace

Failed Fail(const std::string& reason) {
    t_failure = One_Line(reason);
    return Failed();
}

Failed Fail(const char* reason) { return Fail(std::string(reason != nullptr ? reason : "image data cannot be read")); }

const std::string& Failure_Reason() { return t_failure; }

Failed Fail_For_File(const char* reason, const char* filename) {
    std::string text = reason;
    if (filename != nullptr && filename[0] != '\0') text += std::string(": ") + filename;
    if (Last_System_Error() != 0) text += std::string(": ") + std::strerror(Last_System_Error());
    return Fail(text);
}

// A cancelled command fails without a word: cancelling is not an error.
unsigned char* Load_Reported(const char* format, const std::function<unsigned char*()>& load) {
    t_failure.clear();
    unsigned char* const pixels = load();
    if (pixels == nullptr && !t_failure.empty() && !Cancel_Requested())
        Report_Error(std::string(format) + " Error: " + t_failure);
    t_failure.clear();
    return pixels;
}

bool Save_Reported(const char* format, const std::function<bool()>& save) {
    t_failure.clear();
    const bool saved = save();
    if (!saved && !t_failure.empty() && !Cancel_Requested())
        Report_Error(std::string(format) + " Save Error: " + t_failure);
    t_failure.clear();
    return saved;
}

const char* Size_Refusal(uint64_t width, uint64_t height, uint64_t max_pixels, uint64_t working_bytes) {
    if (width == 0 || height == 0) return "image has no pixels";
    if (width > uint64_t(c_maxFileSide) || height > uint64_t(c_maxFileSide))
        return "image wider or taller than 65535 pixels";
    if (width * height > max_pixels || !Memory_Fits(working_bytes)) return "image too large to load";
    return nullptr;
}

namespace {

// Bytes read or written between two counts of the progress (and looks at the stop request): a
// few milliseconds' work.
const size_t c_pieceBytes = size_t(8) << 20;

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The file opened for reading, and what it is in *info; -1 after Fail_For_File when it cannot
// be opened.  A folder opens, but has no bytes to give: it is refused as the system refuses to
// write one.
int Open_For_Reading(const char* filename, struct stat* info) {
    const int fd = ::open(filename, O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && ::fstat(fd, info) != 0) error = errno;
    if (error == 0 && S_ISDIR(info->st_mode)) error = EISDIR;
    if (error == 0) return fd;
    Note_System_Error(error);
    if (fd >= 0) ::close(fd);
    Fail_For_File("cannot open file", filename);
    return -1;
}

// The whole file in a malloc'ed buffer, or null after Fail (with no reason when the command was
// cancelled).  A regular file's bytes are one pass of the command's progress.
unsigned char* Read_Whole_File(const char* filename, size_t* size) {
    struct stat info;
    Descriptor file = {Open_For_Reading(filename, &info)};
    if (file.fd < 0) return nullptr;
    // A pipe or device has no size to go by: it is read in growing steps up to what fits.
    const bool regular = S_ISREG(info.st_mode);
    // A regular file's bytes are read into one buffer on large pages: a fresh buffer of small
    // ones costs a page fault every 4 KiB.
    size_t capacity = regular ? size_t(info.st_size) + 1 : size_t(1) << 16;
    unsigned char* bytes = regular ? Budget_Malloc_Pixels(capacity) : static_cast<unsigned char*>(std::malloc(capacity));
    if (regular) Begin_Pass(info.st_size);
    size_t got = 0;
    while (bytes != nullptr) {
        if (got == capacity) {
            unsigned char* larger = Memory_Fits(capacity) ? static_cast<unsigned char*>(std::realloc(bytes, capacity * 2)) : nullptr;
            if (larger == nullptr) {
                std::free(bytes);
                bytes = nullptr;
                break;
            }
            bytes = larger;
            capacity *= 2;
        }
        const size_t piece = capacity - got < c_pieceBytes ? capacity - got : c_pieceBytes;
        const ssize_t read = ::read(file.fd, bytes + got, piece);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) {
            Note_System_Error(errno);
            std::free(bytes);
            return Fail_For_File("cannot read file", filename);
        }
        if (read == 0) break;
        got += size_t(read);
        if (regular ? !Count_Done(uint64_t(read)) : Cancel_Requested()) {
            std::free(bytes);
            return nullptr;
        }
    }
    if (bytes == nullptr) return Fail("image too large to load");
    *size = got;
    return bytes;
}

// The file a decoder on this thread is decoding, while it runs.
thread_local const std::shared_ptr<const unsigned char>* t_fileBytes = nullptr;

struct File_Bytes_Scope {
    explicit File_Bytes_Scope(const std::shared_ptr<const unsigned char>* bytes) { t_fileBytes = bytes; }
    ~File_Bytes_Scope() { t_fileBytes = nullptr; }
};

}  // namespace

bool Run_Stoppable_Over(const unsigned char* data, std::function<void()> call) {
    if (t_fileBytes == nullptr || t_fileBytes->get() != data) return Run_Stoppable(std::move(call), false);
    const std::shared_ptr<const unsigned char> bytes = *t_fileBytes;
    return Run_Stoppable([bytes, call] { call(); });
}

unsigned char* Load_Through_Memory(const char* format, const char* filename, Memory_Decoder decode, int* width,
                                   int* height) {
    return Load_Reported(format, [&]() -> unsigned char* {
        size_t size = 0;
        // Reading the file, then the decoder's passes (Plan_Decoding_Passes).
        Plan_Passes(2);
        unsigned char* file = Read_Whole_File(filename, &size);
        if (file == nullptr) return nullptr;
        const std::shared_ptr<const unsigned char> shared(file, std::free);
        unsigned char* pixels;
        {
            const File_Bytes_Scope decoding(&shared);
            pixels = decode(file, size, width, height, c_maxLoadPixels);
        }
        // A decoder's last pass may end on a cancel: what it made is dropped here, for every format.
        if (pixels != nullptr && Cancel_Requested()) {
            std::free(pixels);
            return nullptr;
        }
        return pixels;
    });
}

Stdio_File Open_Picture_File(const char* filename) {
    struct stat info;
    const int fd = Open_For_Reading(filename, &info);
    if (fd < 0) return nullptr;
    Stdio_File file(::fdopen(fd, "rb"));
    if (!file) {
        Note_System_Error(errno);
        ::close(fd);
        Fail_For_File("cannot open file", filename);
    }
    return file;
}

std::shared_ptr<const unsigned char> Read_File_Bytes(const char* format, const char* filename, size_t* size) {
    unsigned char* file = Load_Reported(format, [&]() -> unsigned char* { return Read_Whole_File(filename, size); });
    if (file == nullptr) return nullptr;
    return std::shared_ptr<const unsigned char>(file, std::free);
}

void Plan_Decoding_Passes(int passes) { Plan_Passes(1 + passes); }

bool Save_Through_Sink(const char* format, const char* filename, int width, int height,
                       const unsigned char* pixels, int max_side, const Sink_Encoder& encode,
                       const Save_Preparation& prepare) {
    return Save_Reported(format, [&]() -> bool {
        if (pixels == nullptr || width <= 0 || height <= 0) return Fail("image has no pixels");
        if (width > max_side || height > max_side)
            return Fail("image wider or taller than " + std::to_string(max_side) + " pixels");
        // Working memory comes first, so that running out of it touches no file.
        if (prepare && !prepare()) return false;
        const Output_Status status = Write_Encoded_File(filename, [&](Byte_Sink* sink) {
            return encode(width, height, pixels, sink);
        });
        if (status == OUTPUT_OK) return true;
        if (status == OUTPUT_ENCODER_FAILED && !Failure_Reason().empty()) return false;
        return Fail_For_File(Output_Status_Text(status), filename);
    });
}

bool Put_Counted(Byte_Sink* sink, const unsigned char* bytes, size_t size) {
    Begin_Pass(size);
    for (size_t done = 0; done < size; done += c_pieceBytes) {
        const size_t piece = std::min(c_pieceBytes, size - done);
        if (!sink->Put(bytes + done, piece) || !Count_Done(piece)) return false;
    }
    return true;
}

bool Encode_Into_Memory(const Sink_Encoder& encode, int width, int height, const unsigned char* pixels, int max_side,
                        std::vector<unsigned char>* file, const Save_Preparation& prepare) {
    if (pixels == nullptr || width <= 0 || height <= 0 || width > max_side || height > max_side) return false;
    if (prepare && !prepare()) return false;
    Byte_Sink sink;
    sink.memory = file;
    return encode(width, height, pixels, &sink);
}

unsigned char* Read_Whole_Unreported(const char* filename, size_t* size) { return Read_Whole_File(filename, size); }
