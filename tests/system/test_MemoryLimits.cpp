// Commands that cannot get their memory: each says so, leaves the image as it was and fails,
// so the script ends and later scripts still run on the same image.  In this process under a
// ceiling, and through the program under an address-space limit and in a memory cgroup.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <memory>
#include <string>

#include "support/CommandCheck.h"
#include "support/SlotFixture.h"

namespace {

const uint64_t GiB = uint64_t(1) << 30;
const std::string c_noMemory = "Not enough memory for this operation.\n";
const std::string c_tooLarge = "TGA Error: image too large to load\n";

Bytes Opaque_Pattern(int width, int height) {
    Bytes pixels(TargaImage::Byte_Count(width, height));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 4 == 3) ? 255 : static_cast<unsigned char>(i * 131 % 251);
    return pixels;
}

// 58 bytes whose header claims 32768 x 32768 pixels (4 GiB in memory): all but the first ten
// pixels are missing, which a load forgives where the memory is there.
std::string Claiming_File() {
    std::string file = Tga_Of(10, 1, Opaque_Pattern(10, 1));
    file[12] = 0;
    file[13] = static_cast<char>(0x80);
    file[14] = 0;
    file[15] = static_cast<char>(0x80);
    return file;
}

// The pixels of a TGA file as loaded, or empty when it does not load.
Bytes Loaded_Pixels(const std::string& path) {
    std::string name = path;
    std::unique_ptr<TargaImage> image;
    Capture_Stdout([&] { image.reset(TargaImage::Load_Image(&name[0])); });
    return image != nullptr ? Pixels_Of(*image) : Bytes();
}

// Runs one command line on the slot with no memory to spare beyond the budget's margin.
Outcome Run_Without_Memory(const std::string& line, TargaImage*& slot) {
    const Memory_Ceiling nothing_to_spare(64 << 20);
    return Run_Command(line, slot);
}

class MemoryLimits : public Slot_Test {
protected:

    // Runs, in the program, a script of "load picture.tga", the command and a save that must
    // not happen, then a second script that saves the image; checks the messages and that the
    // image was saved as it was loaded.  in_child sets the memory limit.
    void Check_Refusals_Through_Program(const std::function<bool()>& in_child) {
        const int width = 1024, height = 1024;
        const Bytes picture = Opaque_Pattern(width, height);
        Write_File(Path("picture.tga"), Tga_Of(width, height, picture));
        Write_File(Path("claim.tga"), Claiming_File());
        const std::string not_loaded = c_tooLarge + "Unable to load image:  claim.tga\n";
        const struct {
            std::string first_lines, message;
        } cases[] = {
            {"load picture.tga\nscale 40\n", c_noMemory + "  at first.pix line 2\n"},
            {"load picture.tga\ncomp-over claim.tga\n", not_loaded + "  at first.pix line 2\n"},
            {"load picture.tga\ndiff claim.tga\n", not_loaded + "  at first.pix line 2\n"},
            {"load claim.tga\n", not_loaded + "  at first.pix line 1\n"},
        };
        for (const auto& c : cases) {
            Write_File(Path("first.pix"), c.first_lines + "save never.tga\n");
            Write_File(Path("second.pix"), "load picture.tga\nsave out.tga\n");
            if (c.first_lines.find("load picture.tga") == 0) Write_File(Path("second.pix"), "save out.tga\n");
            const RunResult run = Run_Pixmill({"-headless", "first.pix", "second.pix"}, dir_, in_child);
            EXPECT_EQ(run.status, 1) << c.first_lines << ": the first script failed";
            EXPECT_EQ(run.out, c.message) << c.first_lines;
            EXPECT_EQ(Read_File(Path("never.tga")), "") << c.first_lines << ": the script went on";
            EXPECT_TRUE(Loaded_Pixels(Path("out.tga")) == picture) << c.first_lines << ": image changed";
            std::remove(Path("out.tga").c_str());
        }
    }
};

}  // namespace

// With no memory to spare, every command that needs a large buffer refuses before it changes
// anything; the picture is wide enough for every working row cache to be a large buffer, and
// narrow enough to double within the side limit.
TEST_F(MemoryLimits, CommandsRefuseWithoutChangingTheImage) {
    const int width = 32767, height = 16;
    const Bytes picture = Opaque_Pattern(width, height);
    Write_File(Path("second.tga"), Tga_Of(width, height, picture));
    const std::string second = Path("second.tga");
    const std::string not_loaded = c_tooLarge + "Unable to load image:  " + second + "\n";
    const struct {
        std::string line, message;
    } cases[] = {
        {"quant-pop", c_noMemory},
        {"quant-med", c_noMemory},
        {"dither-bright", c_noMemory},
        {"filter-box", c_noMemory},
        {"filter-bartlett", c_noMemory},
        {"filter-gauss", c_noMemory},
        {"filter-edge", c_noMemory},
        {"filter-enhance", c_noMemory},
        {"half", c_noMemory},
        {"double", c_noMemory},
        {"scale 1.5", c_noMemory},
        {"scale 0.5", c_noMemory},
        {"rotate 30", c_noMemory},
        {"comp-over " + second, not_loaded},
        {"comp-xor " + second, not_loaded},
        {"diff " + second, not_loaded},
    };
    slot_ = Make_Image(width, height, picture);
    for (const auto& c : cases) {
        const Outcome outcome = Run_Without_Memory(c.line, slot_);
        EXPECT_FALSE(outcome.result) << c.line;
        EXPECT_EQ(outcome.out, c.message) << c.line;
        ASSERT_NE(slot_, nullptr) << c.line;
        EXPECT_EQ(slot_->width, width) << c.line;
        EXPECT_EQ(slot_->height, height) << c.line;
        EXPECT_TRUE(Pixels_Of(*slot_) == picture) << c.line;
    }
    // The writer's few fixed buffers fit in the margin: the work can still be saved.
    const Outcome saved = Run_Without_Memory("save " + Path("out.tga"), slot_);
    EXPECT_TRUE(saved.result);
    EXPECT_EQ(saved.out, "");
    EXPECT_TRUE(Loaded_Pixels(Path("out.tga")) == picture);
    // With the memory back, the same commands work.
    EXPECT_TRUE(CScriptHandler::HandleCommand("rotate 30", slot_));
}

TEST_F(MemoryLimits, LoadRefusesAndTheNextLoadWorks) {
    const Bytes picture = Opaque_Pattern(600, 600);
    Write_File(Path("picture.tga"), Tga_Of(600, 600, picture));
    const std::string line = "load " + Path("picture.tga");
    const Outcome outcome = Run_Without_Memory(line, slot_);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, c_tooLarge + "Unable to load image:  " + Path("picture.tga") + "\n");
    EXPECT_EQ(slot_, nullptr);  // a failed load leaves the slot as it was: empty
    EXPECT_TRUE(CScriptHandler::HandleCommand(line.c_str(), slot_));
    ASSERT_NE(slot_, nullptr);
    EXPECT_TRUE(Pixels_Of(*slot_) == picture);
}

// The program under an address-space limit of 3 GiB: "scale 40" of a 1024 x 1024 picture
// needs 6.4 GiB, the claiming file 4 GiB.
TEST_F(MemoryLimits, ProgramUnderAnAddressSpaceLimit) {
    if (const char* why = Why_No_Memory_Limits()) GTEST_SKIP() << why;
    Check_Refusals_Through_Program([] {
        const struct rlimit limit = {3 * GiB, 3 * GiB};
        return setrlimit(RLIMIT_AS, &limit) == 0;
    });
}

// The program in a memory cgroup of 3 GiB, where the kernel would kill it for touching more
// than it may hold.
TEST_F(MemoryLimits, ProgramInAMemoryCgroup) {
    Memory_Cgroup cgroup(3 * GiB);
    if (!cgroup.Made()) GTEST_SKIP() << cgroup.Why_Not();
    Check_Refusals_Through_Program([&cgroup] { return cgroup.Enter(); });
}
