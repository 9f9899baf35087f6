// Helpers shared by the tests: small images built in memory, captured standard output, and
// running the built program on a script.
#ifndef PIXMILL_TEST_SUPPORT_H
#define PIXMILL_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include "TargaImage.h"

typedef std::vector<unsigned char> Bytes;

// A new image of the given size whose bytes are the given pixels (4 bytes each), or, when
// they are empty, all zero.
TargaImage* Make_Image(int width, int height, const Bytes& pixels = Bytes());
// A new image of the given size with every pixel equal to (r, g, b, a).
TargaImage* Make_Uniform(int width, int height, unsigned char r, unsigned char g, unsigned char b,
                         unsigned char a);
// The image's bytes.
Bytes Pixels_Of(const TargaImage& image);

// Runs the action and returns what it wrote to standard output.
std::string Capture_Stdout(const std::function<void()>& action);

// A fresh empty directory for one test, removed by the caller with Remove_Tree if wanted.
std::string Make_Temp_Dir();
void Remove_Tree(const std::string& path);
void Write_File(const std::string& path, const std::string& contents);
std::string Read_File(const std::string& path);

struct RunResult {
    int status;        // exit status, or -1 when the program did not exit normally
    std::string out;   // standard output
    std::string err;   // standard error
};
// Runs the built pixmill binary with the given arguments in the given working directory.
RunResult Run_Pixmill(const std::vector<std::string>& args, const std::string& directory = ".");

#endif
