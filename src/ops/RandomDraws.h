// Where the random dither takes its draws.  By default from the process-wide rand() sequence,
// so a run that dithers twice gets two different patterns; a batch instead gives every picture
// a sequence of its own that starts as a fresh process's does, so that a picture comes out the
// same whatever else runs beside it or before it.
#ifndef PIXMILL_RANDOMDRAWS_H
#define PIXMILL_RANDOMDRAWS_H

#include <cstdlib>

// While one lives, the random dither on this thread draws from its own sequence, the one an
// unseeded rand() gives a new process; scopes nest.
class Random_Draw_Scope {
public:
    Random_Draw_Scope();
    ~Random_Draw_Scope();
    Random_Draw_Scope(const Random_Draw_Scope&) = delete;
    Random_Draw_Scope& operator=(const Random_Draw_Scope&) = delete;

    // The next draw, from 0 to RAND_MAX: this thread's innermost scope's sequence, or rand().
    static int Next();

private:
    // The state random_r keeps: the table of the generator rand() uses, and its cursors.
    char table_[128];
    random_data data_;
    Random_Draw_Scope* previous_;
};

#endif
