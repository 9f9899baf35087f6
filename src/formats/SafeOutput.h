// Safe writing of an output file, shared by every format's writer: a regular file is replaced
// only by a complete new file (written beside it, then renamed over it, keeping its permission
// bits and, where allowed, its owner); symbolic links are followed; pipes and devices such as
// /dev/stdout are written in place; "-" and "-.EXT" stand for standard output (StandardStreams.h).
#ifndef PIXMILL_SAFEOUTPUT_H
#define PIXMILL_SAFEOUTPUT_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum Output_Status {
    OUTPUT_OK = 0,
    OUTPUT_CANNOT_OPEN,   // no such directory, no permission, a loop of links, ...
    OUTPUT_CANNOT_WRITE,  // a write, the close or the rename failed (a full disk, say)
    OUTPUT_ENCODER_FAILED,
    OUTPUT_CANCELLED  // the command was cancelled (Progress); the old file is left as it was
};

// The writers' words for a failure: "cannot open file" or "cannot write file".
const char* Output_Status_Text(Output_Status status);

// The system's reason (an errno value) for the last open, read or write of a picture file that
// failed on this thread, so that its message can name it ("No space left on device") and a
// batch can tell a full disk; 0 for none.  Noted by each failure (the outputs' here, the
// readers' where they open their files); Open_Output clears it.
void Note_System_Error(int error);
int Last_System_Error();

// An open output file: either the target itself (a device or pipe, written in place) or a
// temporary file beside a regular target, renamed over it once complete.
struct Output_File {
    int fd = -1;
    std::string target;
    std::string temporary;       // empty when writing the target directly
    bool replaces_file = false;  // a temporary file that will be renamed over an existing one
    bool standard_output = false;  // a file in memory, copied to standard output once complete
};

Output_Status Open_Output(const char* filename, Output_File* file);
// Closes the file and, for a temporary file, puts it in place of the target.  On failure, or
// when the command has been cancelled, the temporary file is removed and the old target is
// left as it was.
Output_Status Finish_Output(Output_File* file);
// Closes and removes an unfinished temporary file; the old target stays as it was.
void Discard_Output(Output_File* file);

// Writes every byte, retrying short and interrupted writes.
bool Write_All(int fd, const unsigned char* bytes, size_t count);

// Collects small writes into large ones for writers that produce their bytes piece by piece.
// After a failed write it keeps failing.
class Buffered_Output {
public:
    explicit Buffered_Output(int fd) : fd_(fd) {}
    Buffered_Output(const Buffered_Output&) = delete;
    Buffered_Output& operator=(const Buffered_Output&) = delete;

    bool Write(const void* bytes, size_t count);
    bool Flush();
    bool Failed() const { return failed_; }

private:
    static const size_t c_bufferBytes = size_t(1) << 18;
    int fd_;
    unsigned char buffer_[c_bufferBytes];
    size_t used_ = 0;
    bool failed_ = false;
};

// Where an encoder's bytes go: an output file (through its buffer) or memory.
struct Byte_Sink {
    Buffered_Output* file = nullptr;
    std::vector<unsigned char>* memory = nullptr;
    bool Put(const void* bytes, size_t count);
};

// Writes a whole file with an encoder: opens it, lets `encode` write through a sink and puts the
// file in place only when the encoder succeeded and every byte was written.  OUTPUT_OK, a
// failure to open or write, or OUTPUT_ENCODER_FAILED (the encoder's own failure; the old file
// is left as it was).
Output_Status Write_Encoded_File(const char* filename, const std::function<bool(Byte_Sink*)>& encode);

#endif
