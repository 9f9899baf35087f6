// Runs the window's commands on a thread of their own, so that the window stays alive while
// one runs.  The command works on a borrower of the shown image (operations that write in
// place copy it first, the others make new buffers), so the window keeps drawing the image as
// it was until the command has ended and its outcome is taken; a cancelled command's outcome
// is dropped.  No toolkit here: the window passes what wakes its event loop.
#ifndef PIXMILL_COMMANDRUNNER_H
#define PIXMILL_COMMANDRUNNER_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "system/Messages.h"
#include "system/Progress.h"

class TargaImage;
struct Command_Line;

class CommandRunner {
public:
    CommandRunner() = default;
    // Cancels a running command and waits for it.
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // Starts `line` on a thread of its own, on `image` (null for none), which the command
    // leaves as it is and which must stay until Finish.  The command's messages go to `sink` on that thread (to
    // standard output when it is empty); `ended` is called on that thread once the command
    // has ended.  False, with nothing started, while a command is running (until Finish).
    // When no thread can be started the command runs on the caller's thread.
    bool Start(const Command_Line& line, const TargaImage* image, Message_Sink sink, std::function<void()> ended);
    // From Start until Finish.
    bool Busy() const { return busy_.load(); }
    // The command has ended and waits for Finish.
    bool Done() const { return done_.load(); }
    // Asks the running command to stop; it then ends with the image as it was.
    void Cancel() { progress_.Cancel(); }
    const Progress& Watch() const { return progress_; }

    // After `ended` (or to wait for the end): waits for the thread.  `image` is the one given
    // to Start, which stays as it was and the caller's; `changed` gets the picture the command
    // made in its place, or null when it made none (it failed, was cancelled or changed
    // nothing).  Returns whether the command succeeded; a cancelled command did not.
    bool Finish(std::unique_ptr<TargaImage>& changed);

private:
    Progress progress_;
    std::thread thread_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> done_{false};
    TargaImage* result_ = nullptr;
    bool succeeded_ = false;
};

#endif
