// What the glue of the formats read through memory and written through a byte sink have in
// common: their messages, the reading of a whole file, the size checks before a decode and the
// safe save around an encoder.
#ifndef PIXMILL_CODECGLUE_H
#define PIXMILL_CODECGLUE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/SafeOutput.h"

// Every reader and writer fails one way: it returns its result (null pixels, false) and leaves
// why in its thread's one failure reason through Fail.  The entries the program and the tests
// call (a file's load and save, the memory decoders) then report it once, through
// Reported_Load / Reported_Save, as "FORMAT Error: REASON" / "FORMAT Save Error: REASON".  A
// failure of a cancelled command is reported as nothing: cancelling is not an error.  A library's
// own way of failing (libjpeg's jump, the TGA codec's error code, a reason carried back from a
// decoding thread) ends in Fail on the thread that called the reader or writer.

// What a failing reader or writer returns: null pixels or false.
struct Failed {
    template <typename T>
    operator T*() const { return nullptr; }
    operator bool() const { return false; }
};
// Remembers why: a library that gives no text (a null reason) is taken as damaged data, "image
// data cannot be read"; an empty reason says nothing (a reader stopped by a cancel, a writer
// whose output failed, which the save then names).
Failed Fail(const std::string& reason);
Failed Fail(const char* reason);
// The reason the last Fail left on this thread ("" for none).
const std::string& Failure_Reason();

// Runs a reader from a cleared reason and returns its pixels; when they are null and a reason
// was left (and the command was not cancelled), reports "FORMAT Error: REASON".
unsigned char* Load_Reported(const char* format, const std::function<unsigned char*()>& load);
// The same for a writer: "FORMAT Save Error: REASON".
bool Save_Reported(const char* format, const std::function<bool()>& save);

// A file that could not be opened, read or written: "REASON: NAME: WHY", WHY being the system's
// text for the error the failure noted (Note_System_Error), so that a missing folder, a
// permission, a read-only disk and a full one each say what they are.  Without a noted error
// the name alone follows the reason; an empty name is left out.
Failed Fail_For_File(const char* reason, const char* filename);

// A stdio file closed when it goes, for the readers that stream from one.
struct File_Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
typedef std::unique_ptr<std::FILE, File_Closer> Stdio_File;
// The file opened for such a reader; null after Fail_For_File when it cannot be, as for a folder.
Stdio_File Open_Picture_File(const char* filename);

// Null, or why an image of this size cannot be loaded: a side beyond every format's limit, more
// pixels than the caller allows or working memory (`working_bytes`) that is not there.
const char* Size_Refusal(uint64_t width, uint64_t height, uint64_t max_pixels, uint64_t working_bytes);

// A decoder of a whole file held in memory, failing through Fail (the format's Decode_X entry
// is it, reported).
typedef unsigned char* (*Memory_Decoder)(const unsigned char* data, size_t size, int* width, int* height,
                                         uint64_t max_pixels);
// Reads the whole file (its size checked against the memory first) and decodes it: the file
// and memory entries of a format then cannot disagree.  Reading the file is a pass of the
// command's progress, counted and stopped on a cancel piece by piece.  Reported as the format.
unsigned char* Load_Through_Memory(const char* format, const char* filename, Memory_Decoder decode, int* width,
                                   int* height);
// The whole file, read and counted as Load_Through_Memory reads it; null after the format's
// message (silently after a cancel).
std::shared_ptr<const unsigned char> Read_File_Bytes(const char* format, const char* filename, size_t* size);
// The same read unreported: a malloc'ed buffer, or null after Fail (with no reason when the
// command was cancelled).
unsigned char* Read_Whole_Unreported(const char* filename, size_t* size);
// A decoder's library call that cannot stop part-way, over the bytes `data` it was handed, run as
// Run_Stoppable runs it: when they are the file's bytes Load_Through_Memory holds, the call
// shares them and a cancel leaves it behind; bytes from anywhere else it must not outlive, so it
// then runs to its end.  True when the call ended, false when the command was cancelled first.
bool Run_Stoppable_Over(const unsigned char* data, std::function<void()> call);
// For a decoder once it knows how many passes of progress it makes (decoding, premultiplying,
// turning upright ...): plans them after the file's reading.
void Plan_Decoding_Passes(int passes);

// An encoder writing a whole file through a sink; false after Fail, or with no reason when the
// sink failed (the output's own failure then being the reason).
typedef std::function<bool(int width, int height, const unsigned char* pixels, Byte_Sink* sink)> Sink_Encoder;
// What an encoder needs before the file is touched (its working memory), so that running out
// of it leaves the output alone; false after Fail.
typedef std::function<bool()> Save_Preparation;
// The save: no pixels or a side beyond `max_side` is refused before the file is touched, then
// `prepare` runs, and the file is put in place only when complete.  Reported as the format.
bool Save_Through_Sink(const char* format, const char* filename, int width, int height,
                       const unsigned char* pixels, int max_side, const Sink_Encoder& encode,
                       const Save_Preparation& prepare = nullptr);
// Hands an encoded file held in memory to the sink piece by piece, a pass of the command's
// progress; false when the sink fails or the command is cancelled.
bool Put_Counted(Byte_Sink* sink, const unsigned char* bytes, size_t size);
// The same encoder appending to memory; false (printing nothing) when it fails.
bool Encode_Into_Memory(const Sink_Encoder& encode, int width, int height, const unsigned char* pixels, int max_side,
                        std::vector<unsigned char>* file, const Save_Preparation& prepare = nullptr);

#endif
