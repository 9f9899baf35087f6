// Pictures through the standard streams: a load from "-" reads standard input, a save to "-"
// or "-.EXT" writes standard output in the format the extension names (TGA for "-" alone, as
// for any file without a known extension).  The window has no streams to give and a batch
// reads and writes many pictures, so either refuses them; a script read from standard input
// leaves no picture there.
#ifndef PIXMILL_STANDARDSTREAMS_H
#define PIXMILL_STANDARDSTREAMS_H

#include <cstddef>

#include "formats/SafeOutput.h"

bool Names_Standard_Input(const char* filename);
bool Names_Standard_Output(const char* filename);

enum class Standard_Stream { Input, Output };

// While one lives, no picture passes through the stream: a load or save naming it fails with
// `reason`, a whole sentence.  Scopes nest; they hold for every thread of the process (the
// window's commands run on a thread of their own, a batch's pictures on several).
class Standard_Stream_Refusal {
public:
    Standard_Stream_Refusal(Standard_Stream stream, const char* reason);
    ~Standard_Stream_Refusal();
    Standard_Stream_Refusal(const Standard_Stream_Refusal&) = delete;
    Standard_Stream_Refusal& operator=(const Standard_Stream_Refusal&) = delete;

private:
    Standard_Stream stream_;
    const char* previous_;
};

// True when a picture may pass through the stream now; otherwise false after saying why.
bool May_Use_Standard_Stream(Standard_Stream stream);

// The whole of standard input in a malloc'ed buffer (it holds one picture: a second read is
// refused); null after saying why, or silently when the command was cancelled.
unsigned char* Read_Standard_Input(size_t* size);

// Before a save to standard output: false after saying why when it is refused; otherwise the
// run's messages go to standard error from now on (this save's own too), out of the picture's way.
bool Take_Standard_Output();

// For the safe output: a picture to standard output is written whole into memory, and copied
// there only once its encoder has finished, so that a failed save writes nothing to it.
Output_Status Open_Standard_Output(Output_File* file);
Output_Status Finish_Standard_Output(Output_File* file);

#endif
