# Cross build for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# libraries' :arm64 packages installed beside the host's through multiarch (scripts/cross-check
# installs both).  Programs built here run under qemu-aarch64: ctest, and the listing of the
# test cases at build time, go through it as the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Multiarch: the arm64 libraries and their CMake and pkg-config files sit under
# /usr/lib/aarch64-linux-gnu, which find_package and find_library search with this set.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# The arm64 C library of multiarch (libc6:arm64, which the libraries depend on) provides the
# dynamic loader under /lib, where qemu-aarch64 finds it; the cross compiler's own copy under
# /usr/aarch64-linux-gnu is the fallback for what multiarch lacks.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
