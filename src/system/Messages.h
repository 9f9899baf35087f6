// Every line Pixmill has to say to its user (errors, warnings, notes, the program's own words
// about its run) goes through Report.  Operations and codecs report; where the lines end up is
// the caller's choice: standard output by default (standard error for the program's own words),
// or a sink that the interpreter, the batch runner or the window installs for the commands run
// on this thread (a batch prefixes each line with its picture's name, the window
// shows the last command's lines in its status line).
#ifndef PIXMILL_MESSAGES_H
#define PIXMILL_MESSAGES_H

#include <functional>
#include <string>

// Error, Warning and Note are what commands and codecs say; Diagnostic is what the program says
// about its run rather than about a picture (a usage error, a batch's summary), which by default
// goes to standard error so that it stays apart from a script's output.
enum class Message_Kind { Error, Warning, Note, Diagnostic };

// One message, without its final line feed.
void Report(Message_Kind kind, const std::string& line);
inline void Report_Error(const std::string& line) { Report(Message_Kind::Error, line); }

using Message_Sink = std::function<void(Message_Kind, const std::string&)>;

// Writes a line to standard output and flushes it: what happens when no sink is installed.
void Print_Message_Line(const std::string& line);
// The same on standard error: a Diagnostic when no sink is installed.
void Print_Diagnostic_Line(const std::string& line);
// From now on, for the rest of the process, Print_Message_Line writes to standard error: standard
// output has been given a picture, and a later line must not land inside its bytes.
void Send_Messages_To_Standard_Error();

// Sends this thread's messages to `sink` for the scope's lifetime (scopes nest; the previous
// sink is restored).  Lines reported on other threads are not caught: operations report from
// the thread that called them, never from a worker.
class Message_Sink_Scope {
public:
    explicit Message_Sink_Scope(Message_Sink sink);
    ~Message_Sink_Scope();
    Message_Sink_Scope(const Message_Sink_Scope&) = delete;
    Message_Sink_Scope& operator=(const Message_Sink_Scope&) = delete;

private:
    Message_Sink sink_;
    Message_Sink* previous_;
};

#endif
