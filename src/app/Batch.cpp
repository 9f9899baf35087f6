// Batch mode: the command line's words, the output names and the refusals checked before any
// work, and the run itself: worker threads taking pictures from one list, admitted against
// the memory budget, each with its own current image, messages and random draws.
#include "app/Batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "app/Commands.h"
#include "app/Interrupts.h"
#include "app/ScriptHandler.h"
#include "formats/ImageFormats.h"
#include "formats/SafeOutput.h"
#include "image/TargaImage.h"
#include "ops/RandomDraws.h"
#include "system/MemoryBudget.h"
#include "system/Messages.h"
#include "system/Parallel.h"
#include "system/Progress.h"

namespace {

// A whole number of decimal digits only, at most `most`; false for anything else.
bool Read_Count(const std::string& text, unsigned long most, unsigned long* value) {
    if (text.empty() || text.size() > 10) return false;
    unsigned long result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<unsigned long>(c - '0');
    }
    if (result > most) return false;
    *value = result;
    return true;
}

bool Read_Shard(const std::string& text, Batch_Options* options) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    unsigned long shard = 0, shards = 0;
    if (!Read_Count(text.substr(0, slash), 999999999, &shard) ||
        !Read_Count(text.substr(slash + 1), 999999999, &shards) || shards == 0 || shard >= shards)
        return false;
    options->shard = shard;
    options->shards = shards;
    return true;
}

// A "%" in the pattern must start "%s" or "%%".
bool Pattern_Is_Valid(const std::string& pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 == pattern.size() || (pattern[i + 1] != 's' && pattern[i + 1] != '%')) return false;
        ++i;
    }
    return true;
}

bool Pattern_Has_Name(const std::string& pattern) {
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] == 's') return true;
        ++i;
    }
    return false;
}

}  // namespace

bool Parse_Batch_Arguments(const std::vector<std::string>& words, Batch_Options* options, std::string* error) {
    *options = Batch_Options();
    bool has_script = false, has_pattern = false, has_jobs = false, has_shard = false, only_files = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool is_option = !only_files && word.size() > 1 && word[0] == '-';
        if (!has_script) {
            if (is_option || word.empty()) {
                *error = "-batch needs a script first, not " + (word.empty() ? std::string("an empty word") : word);
                return false;
            }
            options->script = word;
            has_script = true;
            continue;
        }
        if (!is_option) {
            options->inputs.push_back(word);
            continue;
        }
        if (word == "--") {
            only_files = true;
            continue;
        }
        if (word == "-skip-existing") {
            options->skip_existing = true;
            continue;
        }
        const bool takes_value = word == "-out" || word == "-jobs" || word == "-shard" || word == "-from";
        if (!takes_value) {
            *error = "unknown batch option: " + word;
            return false;
        }
        if (i + 1 == words.size()) {
            *error = word + " needs a value";
            return false;
        }
        const std::string& value = words[++i];
        bool& seen = word == "-out" ? has_pattern : word == "-jobs" ? has_jobs : word == "-shard" ? has_shard : options->has_list;
        if (seen) {
            *error = word + " given twice";
            return false;
        }
        seen = true;
        if (word == "-out") {
            if (value.empty() || !Pattern_Is_Valid(value)) {
                *error = "-out needs a path where % is followed by s or %: " + value;
                return false;
            }
            options->pattern = value;
        } else if (word == "-jobs") {
            unsigned long jobs = 0;
            if (!Read_Count(value, c_maxBatchJobs, &jobs) || jobs == 0) {
                *error = "-jobs needs a whole number from 1 to " + std::to_string(c_maxBatchJobs) + ": " + value;
                return false;
            }
            options->jobs = static_cast<int>(jobs);
        } else if (word == "-shard") {
            if (!Read_Shard(value, options)) {
                *error = "-shard needs K/N with 0 <= K < N: " + value;
                return false;
            }
        } else {
            if (value.empty()) {
                *error = "-from needs a file name";
                return false;
            }
            options->list = value;
        }
    }
    if (!has_script) {
        *error = "-batch needs a script";
        return false;
    }
    if (!has_pattern) {
        *error = "-batch needs -out PATTERN";
        return false;
    }
    if (options->script == "-" && options->has_list && options->list == "-") {
        *error = "the script and the list cannot both come from standard input";
        return false;
    }
    if (options->inputs.empty() && !options->has_list) {
        *error = "-batch needs pictures: FILE... or -from LIST";
        return false;
    }
    return true;
}

std::string Batch_Output_Path(const std::string& pattern, const std::string& input) {
    const size_t slash = input.rfind('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);  // ".profile" has no extension
    std::string path;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            path += pattern[i + 1] == 's' ? name : pattern.substr(i + 1, 1);
            ++i;
        } else {
            path += pattern[i];
        }
    }
    return path;
}

namespace {

const char* const c_stdinName = "-";

// The whole of a file (or of standard input for "-"); false, with the message, when it cannot
// be opened or read.
bool Read_Whole(const std::string& name, std::string* text, std::string* error) {
    std::FILE* file = name == c_stdinName ? stdin : std::fopen(name.c_str(), "r");
    if (file == nullptr) {
        *error = "Unable to open file:  " + name;
        return false;
    }
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text->append(block, got);
    const bool failed = std::ferror(file) != 0;
    if (file != stdin) std::fclose(file);
    if (failed) *error = "Unable to read file:  " + name;
    return !failed;
}

// The paths of a list, one a line; empty lines are left out and a carriage return before the
// line feed is dropped.
void Split_Lines(const std::string& text, std::vector<std::string>* paths) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        if (stop > start) paths->push_back(text.substr(start, stop - start));
        start = end + 1;
    }
}

// A path made absolute and without "." and ".." steps, for comparing paths that may be
// written differently.
std::string Normal_Path(const std::string& path) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return (failed ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The refusals checked before any picture is touched: every shard of a list checks the whole
// list, so all of them refuse alike.  The reason, or "" when the batch may run.
std::string Refusal(const std::string& pattern, const std::vector<std::string>& inputs,
                    const std::vector<std::string>& outputs) {
    if (inputs.size() > 1 && !Pattern_Has_Name(pattern))
        return "The output pattern has no %s, so " + std::to_string(inputs.size()) +
               " pictures would be written to one file:  " + pattern;
    std::map<std::string, size_t> first_input_of;
    for (size_t i = 0; i < outputs.size(); ++i) {
        const auto placed = first_input_of.emplace(Normal_Path(outputs[i]), i);
        if (!placed.second)
            return "Two pictures would be written to one file:  " + inputs[placed.first->second] + " and " +
                   inputs[i] + " to " + outputs[i];
    }
    std::set<std::string> input_paths;
    std::set<std::pair<dev_t, ino_t>> input_files;
    for (const std::string& input : inputs) {
        input_paths.insert(Normal_Path(input));
        struct stat info;
        if (::stat(input.c_str(), &info) == 0) input_files.emplace(info.st_dev, info.st_ino);
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        struct stat info;
        const bool same_file = ::stat(outputs[i].c_str(), &info) == 0 && input_files.count({info.st_dev, info.st_ino}) > 0;
        if (same_file || input_paths.count(Normal_Path(outputs[i])) > 0)
            return "An output file would overwrite an input:  " + inputs[i] + " to " + outputs[i];
    }
    return "";
}

// The folders above an output path, created where missing; false, with the message and the
// system's reason (noted as a picture file's would be), when one cannot be.
bool Make_Folders_For(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return true;
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (!failed) return true;
    Note_System_Error(failed.category() == std::generic_category() || failed.category() == std::system_category()
                          ? failed.value()
                          : 0);
    Report_Error("Unable to create folder:  " + folder.string() + ": " + failed.message());
    return false;
}

// Asks the kernel to start reading a file in the background; nothing is said when it cannot.
void Read_Ahead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
}

// Stopped: cancelled by Ctrl+C or SIGTERM before it was written, neither done nor failed.
enum class Outcome { Written, Failed, Skipped, Stopped };

// What the running batch shares between its threads: the list, the counts, the memory
// admission and the terminal.
class Batch_Run {
public:
    Batch_Run(const Batch_Options& options, std::string script, std::vector<std::string> inputs,
              std::vector<std::string> outputs, std::vector<size_t> mine, int jobs)
        : options_(options),
          script_(std::move(script)),
          inputs_(std::move(inputs)),
          outputs_(std::move(outputs)),
          mine_(std::move(mine)),
          jobs_(jobs),
          progress_(::isatty(STDERR_FILENO) == 1),
          start_(std::chrono::steady_clock::now()) {}

    int Run() {
        Show_Progress(true);
        // With one picture at a time, that picture has every core; with more, they share.
        const int cap = jobs_ > 1 ? std::max<int>(1, static_cast<int>(Machine_Cores()) / jobs_) : 0;
        std::vector<std::thread> threads;
        for (int job = 0; job < jobs_; ++job) {
            try {
                threads.emplace_back([this, cap]() { Work(cap); });
            } catch (...) {
                break;  // fewer threads: those started take every picture
            }
        }
        if (threads.empty()) {
            Work(0);  // an interrupt is seen between pictures only
        } else {
            Pass_On_Interrupts(threads.size());
        }
        for (std::thread& thread : threads) thread.join();

        std::lock_guard<std::mutex> lock(output_mutex_);
        Show_Progress(true);
        if (progress_) Draw("\n");  // the progress line stays above the summary
        for (const std::string& input : failed_names_) Report(Message_Kind::Diagnostic, "failed: " + input);
        Report(Message_Kind::Diagnostic, std::to_string(mine_.size()) + " pictures: " + std::to_string(written_) +
                                             " written, " + std::to_string(failed_names_.size()) + " failed, " +
                                             std::to_string(skipped_) + " skipped");
        const size_t not_done = mine_.size() - written_ - failed_names_.size() - skipped_;
        if (disk_full_)
            Report(Message_Kind::Diagnostic,
                   "Stopped, no space left on device: " + std::to_string(not_done) + " pictures not done.");
        if (Interrupt_Signal() != 0) {
            Report(Message_Kind::Diagnostic, "Interrupted: " + std::to_string(not_done) + " pictures not done.");
            return 128 + Interrupt_Signal();
        }
        return failed_names_.empty() ? 0 : 1;
    }

private:
    void Work(int cap) {
        Thread_Chunk_Cap() = cap;
        // The picture's commands, load and save run under a Progress of this thread's, so that
        // an interrupt can cancel them; the batch ends then, so nothing is kept for the image.
        Progress progress;
        progress.keep_image_on_cancel = false;
        const Progress_Scope scope(&progress);
        {
            std::lock_guard<std::mutex> lock(jobs_mutex_);
            job_progress_.push_back(&progress);
        }
        for (;;) {
            const size_t next = next_++;
            if (next >= mine_.size() || Interrupt_Signal() != 0 || disk_full_) break;
            // The picture taken after the ones in flight now is read into the page cache while
            // they are worked on.
            if (next + static_cast<size_t>(jobs_) < mine_.size()) Read_Ahead(inputs_[mine_[next + jobs_]]);
            Finish(mine_[next], Picture(mine_[next]));
        }
        std::lock_guard<std::mutex> lock(jobs_mutex_);
        job_progress_.erase(std::find(job_progress_.begin(), job_progress_.end(), &progress));
        ++jobs_ended_;
        jobs_changed_.notify_all();
    }

    // Until the workers end: once Ctrl+C or SIGTERM came, cancels what each one runs, again and
    // again, as a command that begins after a cancel starts afresh.  (A signal handler cannot
    // take the lock the workers' list needs.)
    void Pass_On_Interrupts(size_t workers) {
        std::unique_lock<std::mutex> lock(jobs_mutex_);
        while (jobs_ended_ < workers) {
            jobs_changed_.wait_for(lock, std::chrono::milliseconds(20));
            if (Interrupt_Signal() != 0)
                for (Progress* progress : job_progress_) progress->Cancel();
        }
    }

    // Runs one picture to its end: admitted, run, and when it failed for memory beside other
    // pictures, run again alone (a picture fails for memory only if it would fail alone).
    std::pair<Outcome, std::vector<std::string>> Picture(size_t index) {
        if (options_.skip_existing && Exists(outputs_[index])) return {Outcome::Skipped, {}};
        Admit(false);
        const uint64_t refusals = Memory_Refusals();
        std::vector<std::string> lines;
        bool written = Interrupt_Signal() == 0 && Run_Picture(index, &lines);
        const bool retry = !written && jobs_ > 1 && Memory_Refusals() != refusals && Interrupt_Signal() == 0;
        Leave(false);
        if (retry) {
            Admit(true);
            lines.clear();
            written = Interrupt_Signal() == 0 && Run_Picture(index, &lines);
            Leave(true);
        }
        // A picture an interrupt stopped is not done: what it said is left out with it.
        if (!written && Interrupt_Signal() != 0) return {Outcome::Stopped, {}};
        return {written ? Outcome::Written : Outcome::Failed, std::move(lines)};
    }

    // Loads the input into a current image of this picture's own, runs the script on it and
    // saves it; its messages are collected in *lines with the input's name before each.
    bool Run_Picture(size_t index, std::vector<std::string>* lines) {
        const std::string& input = inputs_[index];
        const std::string prefix = input + ": ";
        const Message_Sink_Scope sink([lines, &prefix](Message_Kind, const std::string& line) {
            lines->push_back(prefix + line);
        });
        const Random_Draw_Scope draws;
        // Each picture starts at the default quality; its script may set another.
        const Lossy_Quality_Scope quality;
        Note_System_Error(0);
        TargaImage* image = nullptr;
        std::string load_name = input, save_name = outputs_[index];
        bool ok;
        {
            const Memory_Scope memory;
            ok = Load_Current_Image(&load_name[0], image);
        }
        if (ok) Note_Picture_Size(*image);
        ok = ok && CScriptHandler::HandleScriptText(options_.script.c_str(), script_, image);
        {
            // The script ends with the pixels decoded, unless it is empty.
            const Memory_Scope memory;
            ok = ok && Decode_Pending_Picture(image);
        }
        if (ok && image == nullptr) {
            Report_Error("No image to operate on.  Use \"load\" command to load image.");
            ok = false;
        }
        if (ok) {
            const Memory_Scope memory;
            ok = Make_Folders_For(save_name) && image->Save_Image(&save_name[0]);
        }
        delete image;
        // Every picture after a full disk would fail the same way, so none is started; those
        // in flight end as they will.
        if (!ok && Last_System_Error() == ENOSPC) disk_full_ = true;
        return ok;
    }

    // The largest picture loaded so far, for guessing what the next one will need.
    void Note_Picture_Size(const TargaImage& image) {
        const uint64_t bytes = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height) * 4;
        std::lock_guard<std::mutex> lock(admission_mutex_);
        largest_picture_ = std::max(largest_picture_, bytes);
    }

    // Waits for a picture's turn.  Beside others, a picture starts only when what the largest
    // picture so far needed (the loaded picture, a result as large again, and room to work)
    // fits; alone, it always starts.  One that runs again alone waits until nothing else runs,
    // and holds back every other start until then.
    void Admit(bool alone) {
        std::unique_lock<std::mutex> lock(admission_mutex_);
        if (alone) {
            ++waiting_alone_;
            admitted_.wait(lock, [this]() { return in_flight_ == 0 && !running_alone_; });
            --waiting_alone_;
            running_alone_ = true;
        } else {
            admitted_.wait(lock, [this]() {
                return waiting_alone_ == 0 && !running_alone_ && (in_flight_ == 0 || Memory_Fits(3 * largest_picture_));
            });
        }
        ++in_flight_;
    }

    void Leave(bool alone) {
        {
            std::lock_guard<std::mutex> lock(admission_mutex_);
            --in_flight_;
            if (alone) running_alone_ = false;
        }
        admitted_.notify_all();
    }

    // Writes a picture's lines whole, counts it and redraws the progress line.
    void Finish(size_t index, const std::pair<Outcome, std::vector<std::string>>& result) {
        std::lock_guard<std::mutex> lock(output_mutex_);
        if (!result.second.empty()) {
            if (progress_) Draw("\r\033[K");
            for (const std::string& line : result.second) Print_Message_Line(line);
        }
        if (result.first == Outcome::Written) ++written_;
        if (result.first == Outcome::Skipped) ++skipped_;
        if (result.first == Outcome::Failed) failed_names_.push_back(inputs_[index]);
        Show_Progress(!result.second.empty());
    }

    // The progress line, redrawn in place at most ten times a second unless `now`.  Called
    // with output_mutex_ held, or before the threads start.
    void Show_Progress(bool now) {
        if (!progress_) return;
        const auto time = std::chrono::steady_clock::now();
        if (!now && time - last_shown_ < std::chrono::milliseconds(100)) return;
        last_shown_ = time;
        const size_t done = written_ + skipped_ + failed_names_.size();
        const double seconds = std::chrono::duration<double>(time - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        char line[160];
        if (rate > 0)
            std::snprintf(line, sizeof line, "\r%zu of %zu pictures, %zu failed, %.1f pictures/s, %.0f s left\033[K",
                          done, mine_.size(), failed_names_.size(), rate,
                          static_cast<double>(mine_.size() - done) / rate);
        else
            std::snprintf(line, sizeof line, "\r%zu of %zu pictures, %zu failed\033[K", done, mine_.size(),
                          failed_names_.size());
        Draw(line);
    }

    // The progress line is drawn on the terminal in place (carriage returns and line erasures,
    // no line feeds): it is no message, so it does not go through Report.
    static void Draw(const char* text) { std::cerr << text << std::flush; }

    const Batch_Options& options_;
    const std::string script_;
    const std::vector<std::string> inputs_, outputs_;
    const std::vector<size_t> mine_;  // positions of this shard's pictures in the list
    const int jobs_;
    const bool progress_;
    const std::chrono::steady_clock::time_point start_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> disk_full_{false};  // a write found no space left on the device

    std::mutex admission_mutex_;
    std::condition_variable admitted_;
    int in_flight_ = 0;
    int waiting_alone_ = 0;
    bool running_alone_ = false;
    uint64_t largest_picture_ = 0;

    std::mutex jobs_mutex_;
    std::condition_variable jobs_changed_;
    std::vector<Progress*> job_progress_;  // the workers' own, while they run
    size_t jobs_ended_ = 0;

    std::mutex output_mutex_;
    size_t written_ = 0, skipped_ = 0;
    std::vector<std::string> failed_names_;
    std::chrono::steady_clock::time_point last_shown_;
};

}  // namespace

int Run_Batch(const Batch_Options& options) {
    std::string script, error;
    std::vector<std::string> inputs = options.inputs;
    if (!Read_Whole(options.script, &script, &error)) {
        Report(Message_Kind::Diagnostic, error);
        return 2;
    }
    if (options.has_list) {
        std::string list;
        if (!Read_Whole(options.list, &list, &error)) {
            Report(Message_Kind::Diagnostic, error);
            return 2;
        }
        Split_Lines(list, &inputs);
    }
    std::vector<std::string> outputs;
    outputs.reserve(inputs.size());
    for (const std::string& input : inputs) outputs.push_back(Batch_Output_Path(options.pattern, input));
    const std::string refusal = Refusal(options.pattern, inputs, outputs);
    if (!refusal.empty()) {
        Report(Message_Kind::Diagnostic, refusal);
        return 2;
    }
    std::vector<size_t> mine;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (In_Shard(options, i)) mine.push_back(i);
    size_t jobs = options.jobs > 0 ? static_cast<size_t>(options.jobs) : Machine_Cores();
    jobs = std::max<size_t>(1, std::min(jobs, mine.size()));
    Batch_Run run(options, std::move(script), std::move(inputs), std::move(outputs), std::move(mine),
                  static_cast<int>(jobs));
    return run.Run();
}
