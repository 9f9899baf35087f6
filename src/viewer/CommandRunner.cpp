// The window's command thread: one command at a time, under a Progress the window watches.
#include "viewer/CommandRunner.h"

#include "app/Commands.h"
#include "app/ScriptHandler.h"
#include "image/TargaImage.h"

// A running command is cancelled before the join so that the wait ends soon. `result_` is deleted
// only after the join, because the worker may still be writing it; a result no Finish took is
// dropped here.
CommandRunner::~CommandRunner() {
    if (thread_.joinable()) {
        Cancel();
        thread_.join();
    }
    delete result_;
}

bool CommandRunner::Start(const Command_Line& line, const TargaImage* image, Message_Sink sink,
                          std::function<void()> ended) {
    // exchange sets busy_ and returns its old value, so a second Start while busy returns false
    // without touching result_ or the thread.
    if (busy_.exchange(true)) return false;
    done_.store(false);
    result_ = nullptr;
    succeeded_ = false;
    // The scopes close before done_ is set and `ended` runs, so the progress watch and the message
    // sink are released first. `image` is borrowed, not copied.
    auto work = [this, line, image, sink, ended]() {
        {
            const Progress_Scope watched(&progress_);
            const Message_Sink_Scope messages(
                sink ? sink : [](Message_Kind, const std::string& text) { Print_Message_Line(text); });
            succeeded_ = CScriptHandler::Run_Keeping(line, image, result_);
        }
        done_.store(true);
        if (ended) ended();
    };
    try {
        thread_ = std::thread(work);
    } catch (...) {
        work();
    }
    return true;
}

bool CommandRunner::Finish(std::unique_ptr<TargaImage>& changed) {
    changed.reset();
    if (!busy_.load()) return false;
    // The join comes before result_ and succeeded_ are read, so the worker's writes to them are
    // seen; `changed` was emptied first, so a false return leaves it null.
    if (thread_.joinable()) thread_.join();
    changed.reset(result_);
    result_ = nullptr;
    done_.store(false);
    busy_.store(false);
    return succeeded_;
}
