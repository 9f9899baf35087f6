// Batch mode: its words and output names, and the built program run on small folders of
// pictures (refusals, a bad picture among good ones, jobs and shards giving the same bytes, a
// killed batch finished with -skip-existing, a list on standard input, the progress line on a
// terminal only).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/Batch.h"
#include "support/TestSupport.h"

namespace {

TEST(BatchArguments, WordsAfterBatch) {
    struct Case {
        std::vector<std::string> words;
        std::string error;  // "" when accepted
    } cases[] = {
        {{"s.pix", "-out", "o/%s.png", "a.tga"}, ""},
        {{"s.pix", "a.tga", "-out", "%s.png", "-jobs", "3", "-shard", "2/5", "-skip-existing", "b.tga"}, ""},
        {{"-", "-out", "%s.png", "-from", "list"}, ""},
        {{"s.pix", "-out", "%s.png", "--", "-odd.tga"}, ""},
        {{}, "-batch needs a script"},
        {{"-out", "%s.png", "s.pix", "a.tga"}, "-batch needs a script first, not -out"},
        {{"", "-out", "%s.png", "a.tga"}, "-batch needs a script first, not an empty word"},
        {{"s.pix", "a.tga"}, "-batch needs -out PATTERN"},
        {{"s.pix", "-out", "%s.png"}, "-batch needs pictures: FILE... or -from LIST"},
        {{"s.pix", "-out"}, "-out needs a value"},
        {{"s.pix", "-out", "a.png", "-out", "b.png", "a"}, "-out given twice"},
        {{"s.pix", "-out", "%d.png", "a"}, "-out needs a path where % is followed by s or %: %d.png"},
        {{"s.pix", "-out", "x%", "a"}, "-out needs a path where % is followed by s or %: x%"},
        {{"s.pix", "-out", "%s", "-jobs", "0", "a"}, "-jobs needs a whole number from 1 to 1024: 0"},
        {{"s.pix", "-out", "%s", "-jobs", "1025", "a"}, "-jobs needs a whole number from 1 to 1024: 1025"},
        {{"s.pix", "-out", "%s", "-jobs", "-1", "a"}, "-jobs needs a whole number from 1 to 1024: -1"},
        {{"s.pix", "-out", "%s", "-jobs", "99999999999999999999", "a"},
         "-jobs needs a whole number from 1 to 1024: 99999999999999999999"},
        {{"s.pix", "-out", "%s", "-shard", "3/3", "a"}, "-shard needs K/N with 0 <= K < N: 3/3"},
        {{"s.pix", "-out", "%s", "-shard", "0/0", "a"}, "-shard needs K/N with 0 <= K < N: 0/0"},
        {{"s.pix", "-out", "%s", "-shard", "1", "a"}, "-shard needs K/N with 0 <= K < N: 1"},
        {{"s.pix", "-out", "%s", "-shard", "/2", "a"}, "-shard needs K/N with 0 <= K < N: /2"},
        {{"s.pix", "-out", "%s", "-verbose", "a"}, "unknown batch option: -verbose"},
        {{"-", "-out", "%s", "-from", "-"}, "the script and the list cannot both come from standard input"},
    };
    for (const Case& c : cases) {
        Batch_Options options;
        std::string error;
        const bool accepted = Parse_Batch_Arguments(c.words, &options, &error);
        EXPECT_EQ(accepted, c.error.empty()) << error;
        if (!accepted) {
            EXPECT_EQ(error, c.error);
        }
    }
    Batch_Options options;
    std::string error;
    ASSERT_TRUE(Parse_Batch_Arguments(
        {"s.pix", "a.tga", "-out", "%s.png", "-jobs", "3", "-shard", "2/5", "-skip-existing", "-from", "l", "--", "-b"},
        &options, &error));
    EXPECT_EQ(options.script, "s.pix");
    EXPECT_EQ(options.pattern, "%s.png");
    EXPECT_EQ(options.jobs, 3);
    EXPECT_EQ(options.shard, 2u);
    EXPECT_EQ(options.shards, 5u);
    EXPECT_TRUE(options.skip_existing);
    EXPECT_TRUE(options.has_list);
    EXPECT_EQ(options.list, "l");
    EXPECT_EQ(options.inputs, (std::vector<std::string>{"a.tga", "-b"}));
}

TEST(BatchArguments, OutputPaths) {
    struct Case {
        const char* pattern;
        const char* input;
        const char* path;
    } cases[] = {
        {"out/%s.png", "photos/cat.jpg", "out/cat.png"},
        {"%s-%s.tga", "a.b.c", "a.b-a.b.tga"},
        {"100%%/%s", "/abs/x.png", "100%/x"},
        {"%s.png", ".hidden", ".hidden.png"},
        {"%s.png", "dir.d/noext", "noext.png"},
        {"fixed.png", "a.tga", "fixed.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(Batch_Output_Path(c.pattern, c.input), c.path) << c.pattern << " " << c.input;
}

// A picture of the given size whose pixels depend on `seed`, saved to `path` (format by name).
void Write_Picture(const std::string& path, int width, int height, unsigned seed) {
    Bytes pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>((i * 7 + seed * 31 + (i / 4) * (i / 4) * (seed | 1) / 97) & 0xFF);
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    TargaImage* image = Make_Image(width, height, pixels);
    std::string name = path;
    ASSERT_TRUE(image->Save_Image(&name[0]));
    delete image;
}

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = Make_Temp_Dir(); }
    void TearDown() override { Remove_Tree(dir_); }
    RunResult Run(const std::vector<std::string>& args) { return Run_Pixmill(args, dir_); }
    // `count` pictures p00.tga, p01.png, ... (TGA and PNG in turn) in folder in/.
    std::vector<std::string> Pictures(int count, int width = 40, int height = 30) {
        mkdir((dir_ + "/in").c_str(), 0777);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            const std::string name = "in/p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + (i % 2 ? ".png" : ".tga");
            Write_Picture(dir_ + "/" + name, width, height, static_cast<unsigned>(i));
            names.push_back(name);
        }
        return names;
    }
    // The files of a folder below the test's folder with their contents.
    std::vector<std::pair<std::string, std::string>> Contents(const std::string& folder) {
        std::vector<std::pair<std::string, std::string>> contents;
        for (const std::string& path : Files_In(dir_ + "/" + folder))
            contents.emplace_back(path.substr(path.rfind('/') + 1), Read_File(path));
        return contents;
    }
    std::vector<std::string> Batch_Args(const std::string& script, const std::string& pattern,
                                        const std::vector<std::string>& options, const std::vector<std::string>& inputs) {
        std::vector<std::string> args = {"-batch", script, "-out", pattern};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), inputs.begin(), inputs.end());
        return args;
    }

    std::string dir_;
};

TEST_F(BatchTest, KeepsGoingPastABadPictureAndSaysSo) {
    std::vector<std::string> inputs = Pictures(2);
    Write_File(dir_ + "/in/broken.tga", "not a picture");
    inputs.insert(inputs.begin() + 1, "in/broken.tga");
    Write_File(dir_ + "/half.pix", "# every picture at half size\nhalf\n");
    const RunResult result = Run(Batch_Args("half.pix", "out/new/%s-small.png", {}, inputs));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Files_In(dir_ + "/out/new"),
              (std::vector<std::string>{dir_ + "/out/new/p00-small.png", dir_ + "/out/new/p01-small.png"}))
        << "missing folders are made";
    ASSERT_FALSE(result.out.empty());
    for (size_t start = 0; start < result.out.size(); start = result.out.find('\n', start) + 1)
        EXPECT_EQ(result.out.compare(start, 15, "in/broken.tga: "), 0) << result.out;
    EXPECT_EQ(result.err, "failed: in/broken.tga\n3 pictures: 2 written, 1 failed, 0 skipped\n");

    // Half of 40 x 30, as PNG.
    const std::string png = Read_File(dir_ + "/out/new/p00-small.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
    EXPECT_EQ(static_cast<unsigned char>(png[19]), 20);
    EXPECT_EQ(static_cast<unsigned char>(png[23]), 15);

    // A command that fails fails the picture; the script's messages carry its name.
    Write_File(dir_ + "/bad.pix", "half\nscale 0\n");
    const RunResult failing = Run(Batch_Args("bad.pix", "out/bad/%s.png", {}, {inputs[0]}));
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.out, "in/p00.tga: Invalid scaling factor.\nin/p00.tga:   at bad.pix line 2\n");
    EXPECT_EQ(failing.err, "failed: in/p00.tga\n1 pictures: 0 written, 1 failed, 0 skipped\n");
    EXPECT_TRUE(Files_In(dir_ + "/out/bad").empty());
}

TEST_F(BatchTest, RefusesBeforeAnyWork) {
    const std::vector<std::string> inputs = Pictures(2);
    mkdir((dir_ + "/other").c_str(), 0777);
    Write_Picture(dir_ + "/other/p00.png", 4, 4, 9);
    Write_File(dir_ + "/s.pix", "gray\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {Batch_Args("s.pix", "out/one.png", {}, inputs),
         "The output pattern has no %s, so 2 pictures would be written to one file:  out/one.png\n"},
        {Batch_Args("s.pix", "out/%s.png", {"-shard", "1/2"}, {inputs[0], "other/p00.png"}),
         "Two pictures would be written to one file:  in/p00.tga and other/p00.png to out/p00.png\n"},
        {Batch_Args("s.pix", "in/%s.png", {}, inputs),
         "An output file would overwrite an input:  in/p01.png to in/p01.png\n"},
        {Batch_Args("s.pix", "./in/../in/%s.tga", {}, {inputs[0]}),
         "An output file would overwrite an input:  in/p00.tga to ./in/../in/p00.tga\n"},
        {Batch_Args("missing.pix", "out/%s.png", {}, inputs), "Unable to open file:  missing.pix\n"},
        {Batch_Args("s.pix", "out/%s.png", {"-from", "missing.txt"}, {}), "Unable to open file:  missing.txt\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = Run(c.args);
        EXPECT_EQ(result.status, 2) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(Files_In(dir_ + "/out").empty()) << c.err;
    }
    // One picture may go to a fixed name.
    EXPECT_EQ(Run(Batch_Args("s.pix", "out/one.png", {}, {inputs[0]})).status, 0);
    EXPECT_EQ(Files_In(dir_ + "/out").size(), 1u);
}

// Work that cuts pictures into bands, and random draws: each picture comes out as it does
// when it runs alone in a new process, whatever runs beside it.
TEST_F(BatchTest, JobsAndShardsGiveTheSameBytes) {
    const std::vector<std::string> inputs = Pictures(7, 300, 260);
    Write_File(dir_ + "/work.pix", "filter-gauss\nrotate 30\ndither-rand\n");
    ASSERT_EQ(Run(Batch_Args("work.pix", "one/%s.tga", {"-jobs", "1"}, inputs)).status, 0);
    ASSERT_EQ(Run(Batch_Args("work.pix", "three/%s.tga", {"-jobs", "3"}, inputs)).status, 0);
    const auto whole = Contents("one");
    ASSERT_EQ(whole.size(), inputs.size());
    EXPECT_EQ(Contents("three"), whole);

    Write_File(dir_ + "/alone.pix", "load in/p03.png\nrun work.pix\nsave alone.tga\n");
    ASSERT_EQ(Run({"-headless", "alone.pix"}).status, 0);
    EXPECT_EQ(Read_File(dir_ + "/alone.tga"), Read_File(dir_ + "/one/p03.tga"));

    size_t total = 0;
    for (int shard = 0; shard < 3; ++shard) {
        const RunResult result =
            Run(Batch_Args("work.pix", "shards/%s.tga", {"-shard", std::to_string(shard) + "/3", "-jobs", "2"}, inputs));
        ASSERT_EQ(result.status, 0) << result.out;
        const size_t count = shard == 0 ? 3 : 2;  // positions 0 3 6, 1 4, 2 5
        EXPECT_EQ(result.err, std::to_string(count) + " pictures: " + std::to_string(count) + " written, 0 failed, 0 skipped\n");
        total += count;
    }
    EXPECT_EQ(total, inputs.size()) << "no overlap";
    EXPECT_EQ(Contents("shards"), whole) << "no gap";
}

// Four pictures that each need about 200 MB at their peak, in a memory cgroup with room for
// two at once: all four are written, whatever runs beside them; a picture too large for the
// cgroup even alone fails with the memory message, and the batch is not killed.
TEST_F(BatchTest, PicturesInFlightShareTheMemory) {
#ifdef PIXMILL_ADDRESS_SPACE_RESERVED
    // The sanitizer's shadow memory (and the address sanitizer's quarantine of freed blocks)
    // count in the cgroup too.
    GTEST_SKIP() << "the cgroup would measure the sanitizer's own memory";
#endif
#ifdef PIXMILL_UNDER_EMULATOR
    // Its translated code and its tables of the emulated process's pages: the program's budget
    // leaves them no room, and the kernel kills the emulator at the cgroup's limit.
    GTEST_SKIP() << "the cgroup would measure the emulator's own memory";
#endif
    Memory_Cgroup cgroup(uint64_t(640) << 20);
    if (!cgroup.Made()) GTEST_SKIP() << cgroup.Why_Not();
    const std::vector<std::string> inputs = Pictures(4, 1024, 768);
    Write_File(dir_ + "/grow.pix", "scale 8\nscale 0.125\n");
    const auto in_cgroup = [&cgroup]() { return cgroup.Enter(); };
    const RunResult shared =
        Run_Pixmill(Batch_Args("grow.pix", "out/%s.tga", {"-jobs", "4"}, inputs), dir_, in_cgroup);
    EXPECT_EQ(shared.status, 0) << shared.out;
    EXPECT_EQ(shared.err, "4 pictures: 4 written, 0 failed, 0 skipped\n");

    Write_File(dir_ + "/huge.pix", "scale 20\n");  // 1.2 GB
    const RunResult alone =
        Run_Pixmill(Batch_Args("huge.pix", "huge/%s.tga", {"-jobs", "2"}, {inputs[0], inputs[1]}), dir_, in_cgroup);
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out.size(), std::string("in/p00.tga: Not enough memory for this operation.\n"
                                            "in/p00.tga:   at huge.pix line 1\n").size() * 2);
    EXPECT_NE(alone.out.find("in/p00.tga: Not enough memory for this operation.\n"), std::string::npos) << alone.out;
    EXPECT_NE(alone.out.find("in/p01.png: Not enough memory for this operation.\n"), std::string::npos) << alone.out;
}

// Without -skip-existing a batch run again into the same folder writes every output anew: what
// was there (another script's outputs, a stale file) is replaced, none is left as it was.
TEST_F(BatchTest, ARunAgainWithoutSkipExistingWritesEveryOutputAnew) {
    const std::vector<std::string> inputs = Pictures(4);
    Write_File(dir_ + "/gray.pix", "gray\n");
    Write_File(dir_ + "/half.pix", "half\n");
    ASSERT_EQ(Run(Batch_Args("half.pix", "halves/%s.png", {}, inputs)).status, 0);

    ASSERT_EQ(Run(Batch_Args("gray.pix", "out/%s.png", {}, inputs)).status, 0);
    const auto grays = Contents("out");
    ASSERT_EQ(grays.size(), inputs.size());
    Write_File(dir_ + "/out/p03.png", "stale");
    const RunResult again = Run(Batch_Args("half.pix", "out/%s.png", {"-jobs", "2"}, inputs));
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.err, "4 pictures: 4 written, 0 failed, 0 skipped\n");
    const auto halves = Contents("halves");
    EXPECT_EQ(Contents("out"), halves) << "every output is the second run's";
    for (size_t i = 0; i < grays.size(); ++i) EXPECT_NE(grays[i].second, halves[i].second) << grays[i].first;
}

// Starts the program with standard output and error in files; its process id.
pid_t Start_Pixmill(const std::vector<std::string>& args, const std::string& directory) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) != 0 || !std::freopen("killed.out", "w", stdout) ||
            !std::freopen("killed.err", "w", stderr))
            _exit(127);
        Exec_Pixmill(args);
    }
    return child;
}

TEST_F(BatchTest, SkipExistingFinishesAKilledBatch) {
    const std::vector<std::string> inputs = Pictures(24, 500, 400);
    Write_File(dir_ + "/work.pix", "filter-gauss\nfilter-gauss\nrotate 10\n");
    ASSERT_EQ(Run(Batch_Args("work.pix", "whole/%s.png", {}, inputs)).status, 0);

    const pid_t batch = Start_Pixmill(Batch_Args("work.pix", "out/%s.png", {"-jobs", "1"}, inputs), dir_);
    ASSERT_GT(batch, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Files_In(dir_ + "/out").size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(batch, SIGKILL);
    int status = 0;
    waitpid(batch, &status, 0);
    const size_t before = Files_In(dir_ + "/out").size();
    ASSERT_GE(before, 3u);
    if (before == inputs.size()) GTEST_SKIP() << "the batch ended before it could be killed";

    const RunResult rest = Run(Batch_Args("work.pix", "out/%s.png", {"-skip-existing"}, inputs));
    EXPECT_EQ(rest.status, 0);
    EXPECT_EQ(rest.err, "24 pictures: " + std::to_string(inputs.size() - before) + " written, 0 failed, " +
                            std::to_string(before) + " skipped\n");
    EXPECT_EQ(Contents("out"), Contents("whole")) << "every output whole, none lost";
}

// Ctrl+C, or SIGTERM as a scheduler sends it at a time limit, while saves are in flight: they are
// stopped with no temporary file left, what was written is whole, the batch ends with 128 + the
// signal, and -skip-existing finishes the rest.
TEST_F(BatchTest, AnInterruptedBatchLeavesWholeFilesOnlyAndSaysWhatIsNotDone) {
    const std::vector<std::string> inputs = Pictures(24, 500, 400);
    Write_File(dir_ + "/work.pix", "filter-gauss\nrotate 10\n");
    ASSERT_EQ(Run(Batch_Args("work.pix", "whole/%s.png", {}, inputs)).status, 0);
    for (const int signal_number : {SIGINT, SIGTERM}) {
        Remove_Tree(dir_ + "/out");
        const pid_t batch = Start_Pixmill(Batch_Args("work.pix", "out/%s.png", {"-jobs", "2"}, inputs), dir_);
        ASSERT_GT(batch, 0);
        // Once two pictures are written and a third is being saved.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool saving = false;
        while (!saving && std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> names = All_Names_In(dir_ + "/out");
            const size_t hidden = std::count_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; });
            saving = hidden > 0 && names.size() - hidden >= 2;
            if (!saving) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(saving) << "no save was seen in flight";
        kill(batch, signal_number);
        int status = 0;
        waitpid(batch, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
        const std::vector<std::string> names = All_Names_In(dir_ + "/out");
        for (const std::string& name : names) EXPECT_NE(name[0], '.') << name << " left behind";
        const std::string err = Read_File(dir_ + "/killed.err");
        EXPECT_NE(err.find("24 pictures: " + std::to_string(names.size()) + " written, 0 failed, 0 skipped\nInterrupted: " +
                           std::to_string(inputs.size() - names.size()) + " pictures not done.\n"),
                  std::string::npos)
            << err;
        if (names.size() == inputs.size()) GTEST_SKIP() << "the batch ended before the signal came";
        const RunResult rest = Run(Batch_Args("work.pix", "out/%s.png", {"-skip-existing"}, inputs));
        EXPECT_EQ(rest.status, 0);
        EXPECT_EQ(Contents("out"), Contents("whole")) << "every output whole";
    }
}

// Every picture after a full disk would fail alike: none is started, and the summary says so.
TEST_F(BatchTest, AFullDiskStopsNewPicturesAndSaysSo) {
    const std::string refusal = Why_No_Own_Mounts();
    if (!refusal.empty()) GTEST_SKIP() << refusal;
    const std::vector<std::string> inputs = Pictures(5, 4, 4);
    Write_File(dir_ + "/gray.pix", "gray\n");
    ASSERT_EQ(mkdir((dir_ + "/out").c_str(), 0755), 0);
    // A disk with room for two small pictures (a page each), seen by the batch alone.
    const std::string out = dir_ + "/out";
    const RunResult result =
        Run_Pixmill(Batch_Args("gray.pix", "out/%s.png", {"-jobs", "1"}, inputs), dir_, [&out] {
            return Enter_Own_Mounts() && Mount_Tmpfs(out, "64k") && Fill_File_System(out + "/filler", 2);
        });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "in/p02.tga: PNG Save Error: cannot write file: out/p02.png: No space left on device\n");
    EXPECT_EQ(result.err,
              "failed: in/p02.tga\n5 pictures: 2 written, 1 failed, 0 skipped\n"
              "Stopped, no space left on device: 2 pictures not done.\n");
}

TEST_F(BatchTest, ListFromStandardInput) {
    const std::vector<std::string> inputs = Pictures(3);
    Write_File(dir_ + "/s.pix", "gray\n");
    const std::string list = dir_ + "/list";
    Write_File(list, inputs[0] + "\r\n\n" + inputs[1] + "\n" + inputs[2]);
    const RunResult result = Run_Pixmill({"-batch", "s.pix", "-out", "out/%s.png", "-from", "-"}, dir_,
                                         [list]() { return std::freopen(list.c_str(), "r", stdin) != nullptr; });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "3 pictures: 3 written, 0 failed, 0 skipped\n");
    EXPECT_EQ(Files_In(dir_ + "/out").size(), 3u);

    // And the script from standard input, with files named on the command line.
    const std::string script = dir_ + "/script";
    Write_File(script, "half\n");
    const RunResult piped = Run_Pixmill({"-batch", "-", "-out", "piped/%s.png", inputs[1]}, dir_,
                                        [script]() { return std::freopen(script.c_str(), "r", stdin) != nullptr; });
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(Files_In(dir_ + "/piped").size(), 1u);
}

// Runs the program with its standard error on a new pseudo-terminal; what the terminal got.
std::string Run_On_Terminal(const std::vector<std::string>& args, const std::string& directory, int* status) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pseudo-terminal";
    const std::string slave_name = ptsname(master);
    // Held open here too, so that the terminal keeps what was written after the program ends.
    const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        if (chdir(directory.c_str()) != 0 || dup2(slave, STDERR_FILENO) < 0 || !std::freopen("/dev/null", "w", stdout))
            _exit(127);
        Exec_Pixmill(args);
    }
    waitpid(child, status, 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::string terminal;
    char block[4096];
    ssize_t got;
    while ((got = read(master, block, sizeof block)) > 0) terminal.append(block, static_cast<size_t>(got));
    close(slave);
    close(master);
    return terminal;
}

TEST_F(BatchTest, ProgressOnlyOnATerminal) {
    const std::vector<std::string> inputs = Pictures(3);
    Write_File(dir_ + "/s.pix", "gray\n");
    int status = -1;
    const std::string terminal = Run_On_Terminal(Batch_Args("s.pix", "tty/%s.png", {}, inputs), dir_, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal;
    EXPECT_NE(terminal.find("\r0 of 3 pictures, 0 failed"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\r3 of 3 pictures, 0 failed, "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" pictures/s, 0 s left"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("3 pictures: 3 written, 0 failed, 0 skipped"), std::string::npos) << terminal;

    const RunResult piped = Run(Batch_Args("s.pix", "file/%s.png", {}, inputs));
    EXPECT_EQ(piped.err, "3 pictures: 3 written, 0 failed, 0 skipped\n");
}

}  // namespace

namespace {

// The first entry of a JPEG file's first quantisation table: 16 scaled by libjpeg's quality.
int First_Quantiser(const std::string& jpeg) {
    for (size_t at = 2; at + 5 < jpeg.size(); at += 2 + ((unsigned char)jpeg[at + 2] << 8 | (unsigned char)jpeg[at + 3]))
        if ((unsigned char)jpeg[at + 1] == 0xDB) return (unsigned char)jpeg[at + 5];
    return -1;
}

}  // namespace

TEST_F(BatchTest, EveryPictureStartsAtTheDefaultQuality) {
    // The script saves before it sets the quality: were the setting of the first picture kept,
    // the second picture's first save would be at 20 too.
    const std::vector<std::string> inputs = Pictures(2);
    Write_File(dir_ + "/quality.pix", "save before.jpg\nquality 20\n");
    const RunResult result = Run(Batch_Args("quality.pix", "out/%s.jpg", {"-jobs", "1"}, inputs));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(First_Quantiser(Read_File(dir_ + "/before.jpg")), 3);  // quality 90: 16 x 20 %
    for (const std::string& path : Files_In(dir_ + "/out")) EXPECT_EQ(First_Quantiser(Read_File(path)), 40) << path;
}
