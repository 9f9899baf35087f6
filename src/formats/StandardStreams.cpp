// The standard streams as a picture's file: the names that stand for them, the refusals of the
// window and of a batch, standard input read whole, and standard output written from memory.
#include "formats/StandardStreams.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "formats/CodecGlue.h"
#include "system/Messages.h"
#include "system/Progress.h"

namespace {

std::atomic<const char*> g_refusals[2] = {{nullptr}, {nullptr}};
// Standard input holds one picture: once read, it is empty.
std::atomic<bool> g_inputRead(false);
// Two pictures written at once would interleave their bytes.
std::mutex g_outputMutex;

std::atomic<const char*>& Refusal_Of(Standard_Stream stream) {
    return g_refusals[stream == Standard_Stream::Input ? 0 : 1];
}

const size_t c_copyPiece = size_t(1) << 20;

}  // namespace

bool Names_Standard_Input(const char* filename) { return filename != nullptr && std::strcmp(filename, "-") == 0; }

// "-.EXT" with no folder in it: "-.d/x.png" is a file in the folder "-.d".
bool Names_Standard_Output(const char* filename) {
    if (filename == nullptr || filename[0] != '-') return false;
    return filename[1] == '\0' || (filename[1] == '.' && filename[2] != '\0' && std::strchr(filename, '/') == nullptr);
}

Standard_Stream_Refusal::Standard_Stream_Refusal(Standard_Stream stream, const char* reason)
    : stream_(stream), previous_(Refusal_Of(stream).exchange(reason)) {}

Standard_Stream_Refusal::~Standard_Stream_Refusal() { Refusal_Of(stream_).store(previous_); }

bool May_Use_Standard_Stream(Standard_Stream stream) {
    const char* const refusal = Refusal_Of(stream).load();
    if (refusal == nullptr) return true;
    Report_Error(refusal);
    return false;
}

unsigned char* Read_Standard_Input(size_t* size) {
    // A picture typed at a terminal never ends: the read would wait for ever.
    if (isatty(STDIN_FILENO) == 1) {
        Report_Error("Standard input is a terminal: pipe a picture in to load it from there.");
        return nullptr;
    }
    if (g_inputRead.exchange(true)) {
        Report_Error("Standard input has been read already: it holds one picture.");
        return nullptr;
    }
    // Read as any file is read (a pipe in growing steps), through the name that opens it again.
    size_t got = 0;
    unsigned char* const bytes = Read_Whole_Unreported("/dev/stdin", &got);
    if (bytes == nullptr) {
        if (!Cancel_Requested()) Report_Error("Unable to read standard input: " + Failure_Reason());
        return nullptr;
    }
    if (got == 0) {
        std::free(bytes);
        Report_Error("Standard input is empty: no picture to load.");
        return nullptr;
    }
    *size = got;
    return bytes;
}

bool Take_Standard_Output() {
    if (!May_Use_Standard_Stream(Standard_Stream::Output)) return false;
    // A picture's bytes would garble the screen, and could set the terminal's modes.
    if (isatty(STDOUT_FILENO) == 1) {
        Report_Error("Standard output is a terminal: send it to a file or a pipe to save a picture there.");
        return false;
    }
    // The lines said so far are out before the picture; from here on, the save's own (a GIF's
    // note on its colours, a refusal) and every later one go elsewhere.
    std::cout.flush();
    std::fflush(stdout);
    Send_Messages_To_Standard_Error();
    return true;
}

Output_Status Open_Standard_Output(Output_File* file) {
    file->fd = ::memfd_create("pixmill-output", MFD_CLOEXEC);
    if (file->fd < 0) {
        Note_System_Error(errno);
        return OUTPUT_CANNOT_OPEN;
    }
    file->target = "-";
    file->standard_output = true;
    return OUTPUT_OK;
}

Output_Status Finish_Standard_Output(Output_File* file) {
    if (Cancel_Requested()) {
        Discard_Output(file);
        return OUTPUT_CANCELLED;
    }
    unsigned char* const piece = static_cast<unsigned char*>(std::malloc(c_copyPiece));
    if (piece == nullptr) {
        Discard_Output(file);
        return OUTPUT_CANNOT_WRITE;
    }
    const std::lock_guard<std::mutex> lock(g_outputMutex);
    bool written = true;
    for (off_t at = 0; written;) {
        const ssize_t got = ::pread(file->fd, piece, c_copyPiece, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            written = got == 0;
            break;
        }
        written = Write_All(STDOUT_FILENO, piece, size_t(got));
        at += got;
    }
    std::free(piece);
    Discard_Output(file);
    return written ? OUTPUT_OK : OUTPUT_CANNOT_WRITE;
}
