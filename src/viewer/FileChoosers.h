// The window's file choosers: the toolkit's own chooser (the same on every desktop, and under
// a bare X server), opened in the folder of the picture's name or the working directory, and
// for saving, a question before an existing file is replaced.
#ifndef PIXMILL_FILECHOOSERS_H
#define PIXMILL_FILECHOOSERS_H

#include <string>

class Fl_Window;

// The file the user picks to open, relative to the working directory where it lies within
// it; "" when the chooser was cancelled.  `picture_name` is the current picture's name ("" for
// none): its folder is where the chooser starts.
std::string Choose_File_To_Open(const std::string& picture_name);

// The name the user picks to save under, with the picture's name offered; an existing file is
// only returned once the user has said to replace it (otherwise the chooser comes back).  ""
// when cancelled.
std::string Choose_File_To_Save(Fl_Window* owner, const std::string& picture_name);

#endif
