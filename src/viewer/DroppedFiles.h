// What a file dropped on the window names: the text a file manager hands over (a URI list,
// one "file://" address a line, CRLF between them, unsafe bytes as %XX) read back into a path.
// No toolkit here.
#ifndef PIXMILL_DROPPEDFILES_H
#define PIXMILL_DROPPEDFILES_H

#include <string>

// The path of the first local file the dropped text names, or "" when it names none.  Lines
// that are comments (#), other schemes, other hosts, or whose escapes would put a zero byte
// in the path are passed over; a line that is a plain absolute path is taken as it is.
std::string First_Dropped_File(const std::string& dropped);

#endif
