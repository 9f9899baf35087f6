// The window's command thread: one command at a time, under a Progress the window watches.
#include "viewer/CommandRunner.h"

#include "app/ScriptHandler.h"
#include "image/TargaImage.h"

CommandRunner::~CommandRunner() {
    if (!thread_.joinable()) return;
    Cancel();
    thread_.join();
    delete result_;
}

bool CommandRunner::Start(const std::string& line, const TargaImage* image, Message_Sink sink,
                          std::function<void()> ended) {
    if (busy_.exchange(true)) return false;
    result_ = image != nullptr ? image->Borrow() : nullptr;
    succeeded_ = false;
    try {
        thread_ = std::thread([this, line, sink, ended]() {
            const Progress_Scope watched(&progress_);
            const Message_Sink_Scope messages(
                sink ? sink : [](Message_Kind, const std::string& text) { Print_Message_Line(text); });
            succeeded_ = CScriptHandler::HandleCommand(line.c_str(), result_);
            if (ended) ended();
        });
    } catch (...) {
        delete result_;
        result_ = nullptr;
        busy_.store(false);
        return false;
    }
    return true;
}

bool CommandRunner::Finish(TargaImage*& image) {
    if (!busy_.load()) return false;
    if (thread_.joinable()) thread_.join();
    TargaImage::Take_Result(image, result_);
    result_ = nullptr;
    busy_.store(false);
    return succeeded_;
}
