// PLACEHOLDER: replaced by the codec implementation.
#include "vexelkit.h"
// Shared by the functions below; only the load and the two writes set it, and nothing clears it.
static int TargaError = 0;
int tga_get_last_error() { return TargaError; }
const char* tga_error_string(int) { return "unknown error"; }
unsigned char* tga_create(int, int, unsigned int) { return nullptr; }
// Loads and writes fail every time, recording TGA_ERR_OPEN.
unsigned char* tga_load(const char*, int*, int*, unsigned int) { TargaError = TGA_ERR_OPEN; return nullptr; }
int tga_write_raw(const char*, int, int, const unsigned char*, unsigned int) { TargaError = TGA_ERR_OPEN; return 0; }
int tga_write_rle(const char*, int, int, const unsigned char*, unsigned int) { TargaError = TGA_ERR_OPEN; return 0; }
