// Batch mode: one script run on many pictures, each loaded into a current image of its own,
// changed by the script and saved under a name made from a pattern.  A picture that fails is
// reported and the others go on; several pictures run at once, on threads of their own.
#ifndef PIXMILL_BATCH_H
#define PIXMILL_BATCH_H

#include <cstddef>
#include <string>
#include <vector>

struct Batch_Options {
    std::string script;          // "-": standard input
    std::string pattern;         // the output path, "%s" standing for the input's name
    int jobs = 0;                // pictures in flight at once; 0: one per core
    unsigned long shard = 0;     // this process takes the inputs at positions shard mod shards
    unsigned long shards = 1;
    bool skip_existing = false;  // an input whose output exists is left alone
    bool has_list = false;       // -from was given
    std::string list;            // -from's file of paths, one a line; "-": standard input
    std::vector<std::string> inputs;
};

// The most pictures a batch keeps in flight at once.
const int c_maxBatchJobs = 1024;

// Reads the words that follow "-batch" on the command line.  False, with a one-line reason in
// *error, when they are not a batch's: nothing is opened or read here, so any words may be
// handed to it.
bool Parse_Batch_Arguments(const std::vector<std::string>& words, Batch_Options* options, std::string* error);

// The output path of one input: the pattern with every "%s" replaced by the input's file name
// without its folder and extension, and every "%%" by "%".
std::string Batch_Output_Path(const std::string& pattern, const std::string& input);

// Whether position `index` of the whole list belongs to the options' shard.
inline bool In_Shard(const Batch_Options& options, size_t index) { return index % options.shards == options.shard; }

// Runs the batch and returns the exit status: 0 when every picture was written or skipped, 1
// when any failed, 2 when the batch was refused before any work began (the reason is written
// to standard error).  Picture messages go to standard output, each line prefixed with
// "INPUT: "; the summary goes to standard error, and so does a progress line when standard
// error is a terminal.  Once a write finds no space left on the device, no further picture is
// started, and the summary says so.
int Run_Batch(const Batch_Options& options);

#endif
