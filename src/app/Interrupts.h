// Ctrl+C (SIGINT), and SIGTERM as a scheduler or `kill` sends it, in a run without a window: the
// run stops as a cancel stops a command (a save keeps the old file and leaves no temporary
// file), and its exit status is 128 + the signal, as a shell reports a process the signal ended.
// A second signal ends the program at once.
#ifndef PIXMILL_INTERRUPTS_H
#define PIXMILL_INTERRUPTS_H

class Progress;

// Installs the handler of both signals.  With `progress` (the headless run's), the first signal
// cancels the command it runs, or with none running ends the program at once.  Without (a batch,
// whose threads look at Interrupt_Signal themselves), the first signal is only noted.
void Catch_Interrupts(Progress* progress);
// The handler no longer touches the progress given (before it goes); a signal then ends the
// program at once.
void Release_Interrupted_Progress();
// 0, or the first signal that came.
int Interrupt_Signal();

#endif
