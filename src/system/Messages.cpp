// The one place that writes a message line, unless a sink takes it.
#include "system/Messages.h"

#include <atomic>
#include <iostream>

namespace {
// This thread's sink, or null when none is installed; each Message_Sink_Scope points it at its own
// sink_.
thread_local Message_Sink* t_sink = nullptr;
// Set once and never cleared; atomic because every thread reads it.
std::atomic<bool> g_messagesOnStandardError(false);
}  // namespace

void Print_Message_Line(const std::string& line) {
    if (g_messagesOnStandardError.load())
        std::cerr << line << std::endl;
    else
        std::cout << line << std::endl;
}

void Send_Messages_To_Standard_Error() { g_messagesOnStandardError.store(true); }

void Print_Diagnostic_Line(const std::string& line) { std::cerr << line << std::endl; }

void Report(Message_Kind kind, const std::string& line) {
    // A sink takes every kind, Diagnostic included; without one, Diagnostic always goes to
    // standard error.
    if (t_sink != nullptr)
        (*t_sink)(kind, line);
    else if (kind == Message_Kind::Diagnostic)
        Print_Diagnostic_Line(line);
    else
        Print_Message_Line(line);
}

Message_Sink_Scope::Message_Sink_Scope(Message_Sink sink) : sink_(std::move(sink)), previous_(t_sink) {
    t_sink = &sink_;
}

// Restores the enclosing scope's sink, so scopes must end in reverse order of opening.
Message_Sink_Scope::~Message_Sink_Scope() { t_sink = previous_; }
