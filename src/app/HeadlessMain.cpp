// The entry of the build without a window: scripts and batches only.
#include "app/Program.h"

int main(int argc, char** argv) { return Run_Program(argc, argv, nullptr); }
