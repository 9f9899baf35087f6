// A library call that cannot be stopped part-way (a decoder or encoder that runs as one call for
// seconds on a big picture), run so that its command can still be cancelled at once.
//
// The call runs on a thread of its own, under a Progress of its own; the calling thread waits,
// passes the call's progress on to its command as one pass, and looks at the stop request every
// few milliseconds.  On a cancel it returns at once and asks the call to stop at its next check,
// if it has one; the call then runs on unseen, and its thread destroys it (with all it captured)
// when it ends.  So a call owns or shares everything it touches, and prints nothing: it hands
// its results and reasons back through what it captured, for the caller to report.
#ifndef PIXMILL_STOPPABLECALL_H
#define PIXMILL_STOPPABLECALL_H

#include <functional>

// Runs `call` as above; true when it ended, false when the command was cancelled first.  Without
// a Progress on this thread (nobody can cancel), or when `may_leave_running` is false (the call
// touches something it does not own), the call runs here and true is returned.
bool Run_Stoppable(std::function<void()> call, bool may_leave_running = true);

// How many calls a cancel left running have not ended yet.  A program that ends meanwhile must
// end without running the destructors of the libraries they are inside (End_Program).
int Calls_Left_Running();
// Waits until every call a cancel left running has ended (tests, to start the next one clean).
void Wait_For_Calls_Left_Running();

// The program's end with `status`: an ordinary return from main, except that while a call a
// cancel left running has not ended, the output is flushed and the process ends at once.
int End_Program(int status);

// For tests: run on the call's thread before each call that runs on a thread of its own (a test
// holds a call there, cancels, and sees the command end while the call has not).  Empty: none.
void Set_Stoppable_Call_Hook(std::function<void()> hook);

#endif
