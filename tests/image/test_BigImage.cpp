// The largest pictures: a 40000 x 30000 file (what "scale 10" makes of a 4000 x 3000 photo, 4.8 GB
// of pixels) loads and saves back byte for byte where the machine has the memory and the disk.
// The input is a sparse file, so it costs little disk; ctest never runs this beside another test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "system/MemoryBudget.h"
#include "support/TestSupport.h"
#include "support/TgaBytes.h"

namespace {

const unsigned c_width = 40000, c_height = 30000;
const uint64_t c_pixelBytes = uint64_t(c_width) * c_height * 4;
const char c_imageId[] = "written with vexelkit";
const size_t c_dataStart = 18 + sizeof(c_imageId) - 1;
const long c_tmpfsMagic = 0x01021994;

// The header and ID that the program's writer puts before the pixels.
std::string Writer_Header() {
    Tga_File header;
    header.id_length = sizeof(c_imageId) - 1;
    header.width = c_width;
    header.height = c_height;
    header.depth = 32;
    header.descriptor = 8;
    header.body.assign(c_imageId, c_imageId + header.id_length);
    return As_String(header.Build());
}

// One file row of opaque pixels (blue, green, red, alpha 255) that differs from row to row.
std::string Opaque_Row(unsigned seed) {
    std::string row(size_t(c_width) * 4, '\0');
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<char>(i % 4 == 3 ? 255 : (i * 7 + seed * 13) % 256);
    return row;
}

// The file: zero (transparent) pixels, left as holes, except a few opaque rows at the bottom,
// in the middle and at the top, so that a turned or shifted row would show.
bool Write_Sparse_Picture(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, static_cast<off_t>(c_dataStart + c_pixelBytes)) == 0;
    const std::string header = Writer_Header();
    ok = ok && pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    for (unsigned file_row : {0u, 1u, c_height / 2, c_height - 1}) {
        const std::string row = Opaque_Row(file_row);
        const off_t at = static_cast<off_t>(c_dataStart + uint64_t(file_row) * row.size());
        ok = ok && pwrite(fd, row.data(), row.size(), at) == static_cast<ssize_t>(row.size());
    }
    return close(fd) == 0 && ok;
}

// Whether two files hold the same bytes, read a block at a time.
bool Same_Contents(const std::string& a, const std::string& b) {
    std::FILE* first = std::fopen(a.c_str(), "rb");
    std::FILE* second = std::fopen(b.c_str(), "rb");
    bool same = first != nullptr && second != nullptr;
    std::vector<char> block_a(size_t(16) << 20), block_b(block_a.size());
    while (same) {
        const size_t got_a = std::fread(block_a.data(), 1, block_a.size(), first);
        const size_t got_b = std::fread(block_b.data(), 1, block_b.size(), second);
        same = got_a == got_b && std::memcmp(block_a.data(), block_b.data(), got_a) == 0;
        if (got_a < block_a.size()) break;
    }
    if (first != nullptr) std::fclose(first);
    if (second != nullptr) std::fclose(second);
    return same;
}

}  // namespace

TEST(BigImage, FortyThousandByThirtyThousandLoadsAndSavesBackIdentically) {
    // The program holds the picture once; a little more for its own needs.
    if (!Memory_Fits(c_pixelBytes + (uint64_t(512) << 20)))
        GTEST_SKIP() << "not enough memory to hold 4.8 GB of pixels";
    const std::string dir = Make_Temp_Dir();
    struct statfs kind;
    struct statvfs space;
    if (statfs(dir.c_str(), &kind) != 0 || kind.f_type == c_tmpfsMagic || statvfs(dir.c_str(), &space) != 0 ||
        uint64_t(space.f_bavail) * space.f_frsize < c_pixelBytes + (uint64_t(4) << 30)) {
        Remove_Tree(dir);
        GTEST_SKIP() << "no disk with room for a 4.8 GB file under " << dir;
    }
    ASSERT_TRUE(Write_Sparse_Picture(dir + "/big.tga"));
    Write_File(dir + "/round.pix", "load big.tga\nsave out.tga\n");
    const RunResult run = Run_Pixmill({"-headless", "round.pix"}, dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Same_Contents(dir + "/big.tga", dir + "/out.tga"));
    Remove_Tree(dir);
}
