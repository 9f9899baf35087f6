// The program's entry below the window: the command line's walk, shared by the build with a
// window and the one without.  The window's entry (src/viewer/WindowMain.cpp) lies above this
// layer and is handed in, so nothing here knows the toolkit.
#ifndef PIXMILL_PROGRAM_H
#define PIXMILL_PROGRAM_H

// Opens the interactive window and runs it until it closes; the program's exit status.
typedef int (*Window_Entry)(int argc, char** argv);

// Walks the command line: -headless and -batch run without a display; anything else opens the
// window through `open_window`, or with none (a build without the window) is a usage error.
// The program's exit status.
int Run_Program(int argc, char** argv, Window_Entry open_window);

#endif
