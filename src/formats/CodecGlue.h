// What the glue of the formats read through memory and written through a byte sink have in
// common: their messages, the reading of a whole file, the size checks before a decode and the
// safe save around an encoder.
#ifndef PIXMILL_CODECGLUE_H
#define PIXMILL_CODECGLUE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/SafeOutput.h"

// Print "FORMAT Error: REASON" / "FORMAT Save Error: REASON"; null and false.  A library that
// gives no text for its failure (a null reason) is reported as damaged data.  A failure of a
// cancelled command prints nothing: cancelling is not an error.
unsigned char* Fail_Load_As(const char* format, const std::string& reason);
unsigned char* Fail_Load_As(const char* format, const char* reason);
bool Fail_Save_As(const char* format, const std::string& reason);

// Null, or why an image of this size cannot be loaded: a side beyond every format's limit, more
// pixels than the caller allows or working memory (`working_bytes`) that is not there.
const char* Size_Refusal(uint64_t width, uint64_t height, uint64_t max_pixels, uint64_t working_bytes);

// A decoder of a whole file held in memory, as Decode_Png is.
typedef unsigned char* (*Memory_Decoder)(const unsigned char* data, size_t size, int* width, int* height,
                                         uint64_t max_pixels);
// Reads the whole file (its size checked against the memory first) and decodes it: the file
// and memory entries of a format then cannot disagree.  Reading the file is a pass of the
// command's progress, counted and stopped on a cancel piece by piece.
unsigned char* Load_Through_Memory(const char* format, const char* filename, Memory_Decoder decode, int* width,
                                   int* height);
// The whole file, read and counted as Load_Through_Memory reads it; null after the format's
// message (silently after a cancel).
std::shared_ptr<const unsigned char> Read_File_Bytes(const char* format, const char* filename, size_t* size);
// A decoder's library call that cannot stop part-way, over the bytes `data` it was handed, run as
// Run_Stoppable runs it: when they are the file's bytes Load_Through_Memory holds, the call
// shares them and a cancel leaves it behind; bytes from anywhere else it must not outlive, so it
// then runs to its end.  True when the call ended, false when the command was cancelled first.
bool Run_Stoppable_Over(const unsigned char* data, std::function<void()> call);
// For a decoder once it knows how many passes of progress it makes (decoding, premultiplying,
// turning upright ...): plans them after the file's reading.
void Plan_Decoding_Passes(int passes);

// An encoder writing a whole file through a sink; false with the reason (empty when the sink
// failed, the sink's own failure then being the reason).
typedef bool (*Sink_Encoder)(int width, int height, const unsigned char* pixels, Byte_Sink* sink,
                             std::string* reason);
// The save: no pixels or a side beyond `max_side` is refused before the file is touched, and
// the file is put in place only when complete.
bool Save_Through_Sink(const char* format, const char* filename, int width, int height,
                       const unsigned char* pixels, int max_side, Sink_Encoder encode);
// Hands an encoded file held in memory to the sink piece by piece, a pass of the command's
// progress; false when the sink fails or the command is cancelled.
bool Put_Counted(Byte_Sink* sink, const unsigned char* bytes, size_t size);
// The same encoder appending to memory; false (printing nothing) when it fails.
bool Encode_Into_Memory(Sink_Encoder encode, int width, int height, const unsigned char* pixels, int max_side,
                        std::vector<unsigned char>* file);

#endif
