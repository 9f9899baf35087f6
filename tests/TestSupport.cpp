// Helpers shared by the tests.
#include "TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

TargaImage* Make_Image(int width, int height, const Bytes& pixels) {
    Bytes zeros(TargaImage::Byte_Count(width, height), 0);
    // Empty pixels stand for a zero buffer of the right size; a size that does not match
    // Byte_Count stops the test run, with the sizes on standard error.
    const Bytes& source = pixels.empty() ? zeros : pixels;
    if (source.size() != TargaImage::Byte_Count(width, height)) {
        std::cerr << "Make_Image: " << source.size() << " bytes for " << width << "x" << height << "\n";
        std::abort();
    }
    return new TargaImage(width, height, const_cast<unsigned char*>(source.data()));
}

TargaImage* Make_Uniform(int width, int height, unsigned char r, unsigned char g, unsigned char b,
                         unsigned char a) {
    Bytes pixels;
    // Four bytes per pixel, in r, g, b, a order.
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b, a});
    return Make_Image(width, height, pixels);
}

Bytes Pixels_Of(const TargaImage& image) {
    if (image.pixels == nullptr) return Bytes();
    return Bytes(image.pixels, image.pixels + TargaImage::Byte_Count(image.width, image.height));
}

std::string Capture_Stdout(const std::function<void()>& action) {
    std::ostringstream captured;
    // Only what goes through std::cout is caught; stdout is flushed so that earlier C output is
    // not mixed in.
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    std::fflush(stdout);
    action();
    std::cout.rdbuf(old);
    return captured.str();
}

std::string Make_Temp_Dir() {
    // mkdtemp rewrites the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/pixmill-test-XXXXXX";
    char* dir = mkdtemp(pattern);
    if (dir == nullptr) std::abort();
    return dir;
}

void Remove_Tree(const std::string& path) {
    // The path goes to the shell in single quotes.
    const std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) std::cerr << "could not remove " << path << "\n";
}

void Write_File(const std::string& path, const std::string& contents) {
    std::ofstream file(path, std::ios::binary);
    file << contents;
}

std::string Read_File(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

RunResult Run_Pixmill(const std::vector<std::string>& args, const std::string& directory) {
#ifdef PIXMILL_BINARY
    // The child's output goes to files in a directory of its own, which is removed once both are
    // read.
    const std::string out_path = Make_Temp_Dir();
    const std::string stdout_file = out_path + "/stdout", stderr_file = out_path + "/stderr";
    pid_t child = fork();
    if (child == 0) {
        // _exit with 127 keeps a failed child from running on inside the test program.
        if (chdir(directory.c_str()) != 0) _exit(127);
        std::FILE* out = std::freopen(stdout_file.c_str(), "w", stdout);
        std::FILE* err = std::freopen(stderr_file.c_str(), "w", stderr);
        if (out == nullptr || err == nullptr) _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(PIXMILL_BINARY));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // With DISPLAY unset the program finds no X display, whatever the test's environment.
        unsetenv("DISPLAY");
        execv(PIXMILL_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result;
    // A run ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = Read_File(stdout_file);
    result.err = Read_File(stderr_file);
    Remove_Tree(out_path);
    return result;
#else
    (void)args;
    (void)directory;
    // Without PIXMILL_BINARY every run fails with -1 and this text on standard error.
    return RunResult{-1, "", "pixmill binary not built"};
#endif
}
