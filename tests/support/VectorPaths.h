// Runs a test's check on every vector path the engines may take, from the widest the processor
// has down to the plain one, so that each path is compared with the same expected bytes.
#ifndef PIXMILL_VECTOR_PATHS_H
#define PIXMILL_VECTOR_PATHS_H

#include <string>

#include "system/Cpu.h"

// Runs a check once on every vector path the processor has, the plain one last, with the
// path's name after a space; the limit is then set back to what it was.
template <class Check>
void For_Every_Vector_Path(const Check& check) {
    const VectorPath starting = Vector_Path_Limit();
    for (VectorPath path : {VectorPath::Avx512, VectorPath::Avx2, VectorPath::Avx, VectorPath::Sse2, VectorPath::Plain}) {
        Set_Vector_Path_Limit(path);
        // A path the processor lacks would run a narrower one a second time.
        if (Vector_Path_In_Use() != path) continue;
        check(std::string(" ") + Vector_Path_Name(path));
    }
    Set_Vector_Path_Limit(starting);
}

#endif
