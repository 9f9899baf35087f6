// Fuzzes the batch's command-line parser and its output names: the input is a command line,
// one word a line after "-batch".  Whatever the words, the parser must answer without a crash,
// and what it accepts must hold together.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/Batch.h"
#include "FuzzSupport.h"

namespace {

const char* const c_target = "fuzz_batch_args";

std::vector<std::string> Words_Of(const uint8_t* data, size_t size) {
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> words = Words_Of(data, size);
    Batch_Options options;
    std::string error;
    if (!Parse_Batch_Arguments(words, &options, &error)) {
        Fuzz_Require(!error.empty() && error.find('\n') == std::string::npos, c_target, "a refusal without one line of reason");
        return 0;
    }
    Fuzz_Require(!options.script.empty() && !options.pattern.empty(), c_target, "accepted without a script or pattern");
    Fuzz_Require(options.shards >= 1 && options.shard < options.shards, c_target, "a shard outside its count");
    Fuzz_Require(options.jobs >= 0 && options.jobs <= c_maxBatchJobs, c_target, "jobs out of range");
    Fuzz_Require(!options.inputs.empty() || options.has_list, c_target, "accepted with no pictures");
    // Every position of the list belongs to exactly one shard.
    size_t owners = 0;
    for (unsigned long shard = 0; shard < options.shards && shard < 64; ++shard) {
        Batch_Options other = options;
        other.shard = shard;
        owners += In_Shard(other, 12345) ? 1 : 0;
    }
    Fuzz_Require(options.shards > 64 || owners == 1, c_target, "a position in no shard or in two");
    for (const std::string& input : options.inputs) {
        const std::string path = Batch_Output_Path(options.pattern, input);
        if (options.pattern.find('%') == std::string::npos)
            Fuzz_Require(path == options.pattern, c_target, "a pattern without % changed");
        Fuzz_Require(path.size() <= options.pattern.size() * (input.size() + 1), c_target, "an output name too long");
    }
    return 0;
}
